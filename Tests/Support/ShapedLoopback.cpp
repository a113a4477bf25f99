#include "Support/ShapedLoopback.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace fernlatch::testing {

namespace {

void run(const std::string& command) {
    if (std::system((command + " 2>&1").c_str()) != 0) throw std::runtime_error("ShapedLoopback: failed: " + command);
}

}  // namespace

ShapedLoopback::ShapedLoopback() {
    run("ip link set lo mtu 1500 up");
}

ShapedLoopback::~ShapedLoopback() {
    [[maybe_unused]] const int ignored =
        std::system("tc qdisc del dev lo root 2>/dev/null; ip link set lo mtu 65536 up");
}

void ShapedLoopback::pace(std::int64_t bytesPerSecond, std::chrono::milliseconds queue) {
    run("tc qdisc replace dev lo root tbf rate " + std::to_string(bytesPerSecond * 8) + "bit burst 3000 latency " +
        std::to_string(queue.count()) + "ms");
}

void ShapedLoopback::cut() {
    // Packets then find no way out: none arrives, as over a link whose far end has gone.
    run("ip link set lo down");
}

}  // namespace fernlatch::testing
