// The interface through which a phone on the same network reaches this desktop, and its host name: what
// the pairing payload and advertisement tell the phone.
//
//     DeviceInfo info = DeviceInfo::current();   // DeviceInfoError when no interface qualifies
//     std::string name = DeviceInfo::hostnameString();
//
// current() reads the system's interface list (getifaddrs) into InterfaceEntry values and hands them
// to choose(), which holds the whole rule and touches nothing else. The rule takes the first IPv4 entry,
// in the system's order, that is up and running, neither loopback nor point-to-point, and not link-local
// (169.254.0.0/16); its hardware address is the first link-level entry of exactly the same name with a
// 6-byte address. When that entry is missing the choice fails; it never falls back to another interface.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Bytes.h"
#include "Platform/Error.h"

namespace fernlatch {

enum class DeviceInfoErrorCase { getifaddrsFailed, macNotFound, noActiveInterface };

class DeviceInfoError : public CaseError<DeviceInfoErrorCase> {
public:
    using CaseError::CaseError;

    static DeviceInfoError getifaddrsFailed(std::int32_t errnoValue);
    static DeviceInfoError macNotFound(std::string_view interfaceName);
    static DeviceInfoError noActiveInterface();
};

// One entry of the interface list, reduced to what the choice looks at. An IPv4 (AF_INET) entry has
// `ipv4`, and `netmask` when the system gives one; a link-level (AF_PACKET) entry has `linkAddress`, of
// whatever length the link uses. Entries of other families are not listed.
struct InterfaceEntry {
    using Ipv4Address = std::array<std::uint8_t, 4>;  // in network order: {192, 168, 1, 23}

    std::string name;
    unsigned int flags = 0;  // IFF_* of <net/if.h>
    std::optional<Ipv4Address> ipv4 = std::nullopt;
    std::optional<Ipv4Address> netmask = std::nullopt;
    std::optional<Bytes> linkAddress = std::nullopt;

    bool operator==(const InterfaceEntry&) const = default;
};

struct DeviceInfo {
    std::string interface;   // "eth0"
    std::string ipv4;        // "192.168.1.23"
    std::string subnetCIDR;  // "192.168.1.0/24": address AND mask, then the number of one bits in the mask
    std::string macAddress;  // "3c:22:fb:0a:11:5e"
    std::string hostname;

    bool operator==(const DeviceInfo&) const = default;

    // choose(interfaceEntries(), hostnameString()).
    static DeviceInfo current();

    // The system's list in its own order; throws getifaddrsFailed when the call fails or lists nothing.
    static std::vector<InterfaceEntry> interfaceEntries();

    // The rule above over `entries`; throws noActiveInterface or macNotFound.
    static DeviceInfo choose(std::span<const InterfaceEntry> entries, std::string hostname);

    // platform::hostName(): gethostname(), with invalid UTF-8 replaced by U+FFFD; empty when the call
    // fails. Never throws.
    static std::string hostnameString();
};

}  // namespace fernlatch
