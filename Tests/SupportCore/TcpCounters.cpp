#include "SupportCore/TcpCounters.h"

#include <fstream>
#include <sstream>

namespace fernlatch::testing {

// /proc/self/net/netstat holds a line of names and a line of values for each group.
long long tcpExtCounter(const std::string& name) {
    std::ifstream netstat("/proc/self/net/netstat");
    for (std::string names, values; std::getline(netstat, names) && std::getline(netstat, values);) {
        if (!names.starts_with("TcpExt:")) continue;
        std::istringstream eachName(names);
        std::istringstream eachValue(values);
        std::string field;
        eachName >> field;  // the group's name, on both lines
        eachValue >> field;
        long long value = 0;
        while (eachName >> field && eachValue >> value) {
            if (field == name) return value;
        }
    }
    return -1;
}

}  // namespace fernlatch::testing
