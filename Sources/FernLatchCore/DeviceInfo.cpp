/*
 * Turns the system's interface list into the name, dotted address, network/prefix, colon-separated
 * hardware address and host name that a DeviceInfo carries. interfaceEntries walks the getifaddrs
 * list once and copies each AF_INET or AF_PACKET item into an InterfaceEntry; a unique_ptr frees
 * the list on every path. choose filters the entries with qualifies, then pairs the chosen IPv4
 * entry with a same-named link entry in a second scan. The text helpers format only the chosen
 * values.
 */
#include "FernLatchCore/DeviceInfo.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>

#include "Platform/HostName.h"

namespace fernlatch {

namespace {

using Ipv4Address = InterfaceEntry::Ipv4Address;

// Only these four bits are compared, and the masked result must be exactly up and running. An
// entry that is down, not running, loopback or point-to-point fails; other flags such as
// IFF_BROADCAST play no part.
constexpr unsigned int consideredFlags = IFF_UP | IFF_LOOPBACK | IFF_POINTOPOINT | IFF_RUNNING;
constexpr unsigned int wantedFlags = IFF_UP | IFF_RUNNING;
constexpr std::size_t macLength = 6;

bool isLinkLocal(const Ipv4Address& address) {
    return address[0] == 169 && address[1] == 254;
}

bool qualifies(const InterfaceEntry& entry) {
    // Link-level entries have no ipv4, so only AF_INET entries can qualify.
    return (entry.flags & consideredFlags) == wantedFlags && entry.ipv4 && !isLinkLocal(*entry.ipv4);
}

std::string dotted(const Ipv4Address& address) {
    std::string text;
    for (std::uint8_t part : address) {
        if (!text.empty()) text += '.';
        text += std::to_string(part);
    }
    return text;
}

// A mask with holes is counted, not refused: 255.0.255.0 gives /16.
std::string cidrString(const Ipv4Address& address, const Ipv4Address& netmask) {
    Ipv4Address network{};
    int prefixLength = 0;
    for (std::size_t i = 0; i < address.size(); ++i) {
        network[i] = address[i] & netmask[i];
        prefixLength += std::popcount(netmask[i]);
    }
    return dotted(network) + "/" + std::to_string(prefixLength);
}

std::string macText(ByteView address) {
    std::string text;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (i > 0) text += ':';
        // Each byte is converted on its own and the results are joined by colons.
        text += toHex(address.subspan(i, 1));
    }
    return text;
}

Ipv4Address ipv4Of(const sockaddr* address) {
    sockaddr_in inet{};
    // The sockaddr is copied into a sockaddr_in rather than read through a cast pointer; sin_addr
    // is in network order, so the first byte copied is the first dotted part.
    std::memcpy(&inet, address, sizeof inet);
    Ipv4Address bytes;
    std::memcpy(bytes.data(), &inet.sin_addr, bytes.size());
    return bytes;
}

Bytes linkAddressOf(const sockaddr* address) {
    sockaddr_ll link{};
    std::memcpy(&link, address, sizeof link);
    // The reported length is clipped to the array's size, so a larger sll_halen never reads past
    // sll_addr.
    std::size_t length = std::min<std::size_t>(link.sll_halen, sizeof link.sll_addr);
    return Bytes(link.sll_addr, link.sll_addr + length);
}

struct FreeInterfaceList {
    void operator()(ifaddrs* list) const { ::freeifaddrs(list); }
};

}  // namespace

DeviceInfoError DeviceInfoError::getifaddrsFailed(std::int32_t errnoValue) {
    return {Case::getifaddrsFailed, "getifaddrs failed (errno " + std::to_string(errnoValue) + ")"};
}

DeviceInfoError DeviceInfoError::macNotFound(std::string_view interfaceName) {
    return {Case::macNotFound, "MAC address not found for " + std::string(interfaceName)};
}

DeviceInfoError DeviceInfoError::noActiveInterface() {
    return {Case::noActiveInterface, "no active non-loopback IPv4 interface"};
}

DeviceInfo DeviceInfo::current() {
    return choose(interfaceEntries(), hostnameString());
}

std::vector<InterfaceEntry> DeviceInfo::interfaceEntries() {
    ifaddrs* head = nullptr;
    int result = ::getifaddrs(&head);
    // errno is captured at once, before the unique_ptr or the throw can run code that changes it.
    int error = errno;
    std::unique_ptr<ifaddrs, FreeInterfaceList> list(head);
    // A null head means an empty list, and it is reported as a failure too.
    if (result != 0 || !list) throw DeviceInfoError::getifaddrsFailed(error);

    std::vector<InterfaceEntry> entries;
    for (const ifaddrs* item = list.get(); item; item = item->ifa_next) {
        // An item with no address has no family to switch on, so it is skipped.
        if (!item->ifa_addr) continue;
        InterfaceEntry entry{.name = item->ifa_name, .flags = item->ifa_flags};
        switch (item->ifa_addr->sa_family) {
        case AF_INET:
            entry.ipv4 = ipv4Of(item->ifa_addr);
            if (item->ifa_netmask) entry.netmask = ipv4Of(item->ifa_netmask);
            break;
        case AF_PACKET:
            entry.linkAddress = linkAddressOf(item->ifa_addr);
            break;
        default:
            // continue skips the push_back, so items of other families never become entries.
            continue;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

DeviceInfo DeviceInfo::choose(std::span<const InterfaceEntry> entries, std::string hostname) {
    // The first qualifying entry wins, in the order getifaddrs returned.
    auto chosen = std::find_if(entries.begin(), entries.end(), qualifies);
    if (chosen == entries.end()) throw DeviceInfoError::noActiveInterface();
    // This scan covers the whole list, not just the part after the chosen entry, and it needs an
    // exact name match with a 6-byte address.
    auto link = std::find_if(entries.begin(), entries.end(), [&](const InterfaceEntry& entry) {
        return entry.linkAddress && entry.linkAddress->size() == macLength && entry.name == chosen->name;
    });
    if (link == entries.end()) throw DeviceInfoError::macNotFound(chosen->name);
    return DeviceInfo{
        .interface = chosen->name,
        .ipv4 = dotted(*chosen->ipv4),
        .subnetCIDR = cidrString(*chosen->ipv4, chosen->netmask.value_or(Ipv4Address{})),
        .macAddress = macText(*link->linkAddress),
        .hostname = std::move(hostname),
    };
}

std::string DeviceInfo::hostnameString() {
    return platform::hostName();
}

}  // namespace fernlatch
