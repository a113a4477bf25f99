/*
 * Checks DeviceInfo::choose against a table of cases. Each ChoiceCase pairs a list of
 * InterfaceEntry records, built with inet and link, with either the DeviceInfo expected back or
 * the error case and text of the DeviceInfoError expected instead. The one test walks every case,
 * calls choose with the fixed hostname, and reports a wrong pick, an unexpected throw or a
 * mismatched error under the case's title. As the cases show, the first IPv4 entry that is up and
 * running and is not loopback, point-to-point or link-local wins. If its MAC lookup then fails,
 * choose does not fall back to a later candidate.
 */
#include <gtest/gtest.h>
#include <net/if.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "FernLatchCore/DeviceInfo.h"

namespace fernlatch {

// gtest calls this overload to print DeviceInfo values in failure messages, both for EXPECT_EQ and
// for PrintToString in the test. It sits in namespace fernlatch so argument-dependent lookup finds
// it.
void PrintTo(const DeviceInfo& info, std::ostream* out) {
    *out << "{" << info.interface << ", " << info.ipv4 << ", " << info.subnetCIDR << ", " << info.macAddress << ", "
         << info.hostname << "}";
}

namespace {

using Ipv4Address = InterfaceEntry::Ipv4Address;

// Flags of an ordinary usable interface, and the default for link entries.
constexpr unsigned int upRunning = IFF_UP | IFF_BROADCAST | IFF_RUNNING | IFF_MULTICAST;
// Up and running like upRunning, so only the IFF_LOOPBACK bit is what keeps such entries from
// being chosen.
constexpr unsigned int loopback = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
// expected() formats this MAC by default. Interfaces that must lose carry otherMac, so a wrong
// pick also shows up as a wrong MAC.
const Bytes mac{0x3c, 0x22, 0xfb, 0x0a, 0x11, 0x5e};
const Bytes otherMac{0x02, 0x00, 0x5e, 0x10, 0x00, 0x01};
// Passed to choose and copied into every expected DeviceInfo, so the hostname never varies between
// cases.
const std::string hostname = "studio";

// An IPv4 entry whose netmask defaults to a /24. Passing nullopt models an entry that has no
// netmask.
InterfaceEntry inet(std::string name, unsigned int flags, Ipv4Address address,
                    std::optional<Ipv4Address> netmask = Ipv4Address{255, 255, 255, 0}) {
    return {.name = std::move(name), .flags = flags, .ipv4 = address, .netmask = netmask};
}

// A link-level entry that carries only a hardware address. This is where the chosen interface's
// MAC is looked up, matched by name.
InterfaceEntry link(std::string name, Bytes address, unsigned int flags = upRunning) {
    return {.name = std::move(name), .flags = flags, .linkAddress = std::move(address)};
}

// The fields in order are interface, address, subnet in CIDR form and MAC text.
DeviceInfo expected(std::string interface, std::string ipv4, std::string subnet,
                    std::string macAddress = "3c:22:fb:0a:11:5e") {
    return {std::move(interface), std::move(ipv4), std::move(subnet), std::move(macAddress), hostname};
}

// One table row. A set chosen means success is expected; an empty one means errorCase and
// errorText describe the throw.
struct ChoiceCase {
    std::string title;
    std::vector<InterfaceEntry> entries;
    std::optional<DeviceInfo> chosen;  // when the choice succeeds
    DeviceInfoErrorCase errorCase{};   // otherwise
    std::string errorText;
};

ChoiceCase chosen(std::string title, std::vector<InterfaceEntry> entries, DeviceInfo info) {
    return {std::move(title), std::move(entries), std::move(info), {}, {}};
}

// Leaves chosen empty, which the test reads as "choose must throw".
ChoiceCase refused(std::string title, std::vector<InterfaceEntry> entries, DeviceInfoErrorCase errorCase,
                   std::string errorText) {
    return {std::move(title), std::move(entries), std::nullopt, errorCase, std::move(errorText)};
}

// Every case without a usable candidate expects exactly this text.
const std::string noInterface = "no active non-loopback IPv4 interface";

std::vector<ChoiceCase> choiceCases() {
    using enum DeviceInfoErrorCase;
    return {
        chosen("Linux order: link-level entries first, loopback passed over",
               {link("lo", Bytes(6, 0), loopback), link("eth0", mac),
                inet("lo", loopback, {127, 0, 0, 1}, Ipv4Address{255, 0, 0, 0}),
                inet("eth0", upRunning, {192, 168, 1, 23})},
               expected("eth0", "192.168.1.23", "192.168.1.0/24")),
        chosen("an /8 mask", {inet("eth0", upRunning, {10, 1, 2, 3}, Ipv4Address{255, 0, 0, 0}), link("eth0", mac)},
               expected("eth0", "10.1.2.3", "10.0.0.0/8")),
        chosen("no netmask counts as 0", {inet("eth0", upRunning, {10, 1, 2, 3}, std::nullopt), link("eth0", mac)},
               expected("eth0", "10.1.2.3", "0.0.0.0/0")),
        chosen("a mask with holes is counted bit by bit",
               {inet("eth0", upRunning, {10, 1, 2, 3}, Ipv4Address{255, 0, 255, 0}), link("eth0", mac)},
               expected("eth0", "10.1.2.3", "10.0.2.0/16")),
        chosen("up but not running is passed over, even first",
               {inet("eth0", IFF_UP | IFF_BROADCAST, {192, 168, 1, 5}), inet("wlan0", upRunning, {192, 168, 1, 23}),
                link("eth0", otherMac), link("wlan0", mac)},
               expected("wlan0", "192.168.1.23", "192.168.1.0/24")),
        chosen("running but not up is passed over",
               {inet("eth0", IFF_RUNNING, {192, 168, 1, 5}), inet("wlan0", upRunning, {192, 168, 1, 23}),
                link("eth0", otherMac), link("wlan0", mac)},
               expected("wlan0", "192.168.1.23", "192.168.1.0/24")),
        chosen("a loopback interface with an ordinary address is passed over",
               {inet("lo", loopback, {10, 9, 9, 9}), inet("wlan0", upRunning, {192, 168, 1, 23}),
                link("lo", Bytes(6, 0), loopback), link("wlan0", mac)},
               expected("wlan0", "192.168.1.23", "192.168.1.0/24")),
        chosen("a point-to-point interface is passed over",
               {inet("tun0", IFF_UP | IFF_POINTOPOINT | IFF_RUNNING, {10, 8, 0, 2}),
                inet("wlan0", upRunning, {192, 168, 1, 23}), link("wlan0", mac)},
               expected("wlan0", "192.168.1.23", "192.168.1.0/24")),
        chosen("a link-local address is passed over and the walk goes on, to the same interface's next address",
               {inet("eth0", upRunning, {169, 254, 7, 7}, Ipv4Address{255, 255, 0, 0}),
                inet("eth0", upRunning, {172, 16, 4, 1}, Ipv4Address{255, 240, 0, 0}), link("eth0", mac)},
               expected("eth0", "172.16.4.1", "172.16.0.0/12")),
        chosen("leading zeros of the hardware address are kept",
               {inet("eth0", upRunning, {192, 168, 1, 23}), link("eth0", {0x02, 0x0a, 0x00, 0xb0, 0x0c, 0xff})},
               expected("eth0", "192.168.1.23", "192.168.1.0/24", "02:0a:00:b0:0c:ff")),
        refused("only a link-local address", {inet("eth0", upRunning, {169, 254, 1, 2}), link("eth0", mac)},
                noActiveInterface, noInterface),
        refused("only loopback", {inet("lo", loopback, {127, 0, 0, 1}), link("lo", Bytes(6, 0), loopback)},
                noActiveInterface, noInterface),
        refused("link-level entries alone are never chosen", {link("eth0", mac)}, noActiveInterface, noInterface),
        refused("an empty list", {}, noActiveInterface, noInterface),
        refused("no link entry for the chosen interface, though another would qualify",
                {inet("eth0", upRunning, {192, 168, 1, 5}), inet("wlan0", upRunning, {192, 168, 1, 23}),
                 link("wlan0", mac)},
                macNotFound, "MAC address not found for eth0"),
        refused("a link address that is not 6 bytes long",
                {inet("ib0", upRunning, {192, 168, 1, 5}), link("ib0", Bytes(20, 0x11))}, macNotFound,
                "MAC address not found for ib0"),
        refused("the link entry's name must match exactly",
                {inet("eth0", upRunning, {192, 168, 1, 5}), link("eth0.5", mac), link("eth", mac)}, macNotFound,
                "MAC address not found for eth0"),
    };
}

// One test walks all the rows, so a failing row is identified only by the trace.
TEST(DeviceInfoTests, ChoosesTheInterfaceByTheRule) {
    for (const ChoiceCase& choice : choiceCases()) {
        // Attaches the row's title to every failure raised inside this iteration.
        SCOPED_TRACE(choice.title);
        try {
            // choose either returns or throws DeviceInfoError. Any other exception escapes the
            // loop and fails the whole test.
            DeviceInfo info = DeviceInfo::choose(choice.entries, hostname);
            if (choice.chosen) {
                EXPECT_EQ(info, *choice.chosen);
            } else {
                // A row that expected a refusal got a result instead, and the result is printed
                // through PrintTo.
                ADD_FAILURE() << "chose " << ::testing::PrintToString(info) << "; expected: " << choice.errorText;
            }
        } catch (const DeviceInfoError& error) {
            if (choice.chosen) {
                ADD_FAILURE() << "failed with " << error.what();
            } else {
                // Both the enum case and the exact message must match.
                EXPECT_EQ(error.errorCase(), choice.errorCase);
                EXPECT_EQ(std::string(error.what()), choice.errorText);
            }
        }
    }
}

}  // namespace
}  // namespace fernlatch
