// An mDNS world of the test's own: a network namespace whose only interface is the loopback (with
// multicast on), a D-Bus system bus of its own, and an avahi-daemon that sees only that loopback. Nothing
// it announces leaves the machine, and the machine's own mDNS daemon (if any) is never touched.
//
//     TEST(PairAdvertiserIntegrationTests, Publishes) {
//         fernlatch::testing::AvahiNamespace mdns;            // DBUS_SYSTEM_BUS_ADDRESS now points at it
//         PairAdvertiser advertiser(payload, code);
//         {
//             AvahiNamespace::Entered inside(mdns);            // this thread, and threads it starts, inside
//             advertiser.start();
//         }
//         auto seen = mdns.waitFor("_fernlatch-pair._tcp", [](const auto& services) { return !services.empty(); });
//         ...
//     }
//
// The constructor needs root (namespaces and a mount), dbus-daemon and avahi-daemon; without them it
// throws std::runtime_error saying what is missing, which fails the test rather than skipping it. The
// daemon runs with a configuration of ours (IPv4, the loopback only, no wide-area, no reflector) in a
// private mount namespace with an empty /run, so its pid file and socket clash with nothing. browse()
// runs avahi-browse (avahi-utils) inside the namespace. The destructor stops both daemons, restores
// DBUS_SYSTEM_BUS_ADDRESS and removes the namespace and the temporary folder. The environment is
// process-wide: one at a time.
//
// The D-Bus library reads DBUS_SYSTEM_BUS_ADDRESS once per process, at the first avahi client, and keeps
// it. So every fixture of a process listens at the same address, processBusAddress(), and a test that
// wants an avahi client to find no daemon points the variable there while no fixture lives, never
// elsewhere.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Support/ChildProcess.h"
#include "Support/LoopbackNamespace.h"

namespace fernlatch::testing {

// Sets DBUS_SYSTEM_BUS_ADDRESS for its lifetime; the destructor restores the previous value or absence.
// A test whose code makes avahi clients without a namespace points the variable at
// AvahiNamespace::processBusAddress() first, so that a namespace of a later test is still found.
class SystemBusScope {
public:
    explicit SystemBusScope(const std::string& address);
    ~SystemBusScope();
    SystemBusScope(const SystemBusScope&) = delete;
    SystemBusScope& operator=(const SystemBusScope&) = delete;

private:
    std::optional<std::string> saved_;
};

class AvahiNamespace {
public:
    // One resolved service as a browser on the loopback sees it.
    struct Service {
        std::string name;
        std::string type;
        std::string host;     // "<host name>.local"
        std::string address;  // "127.0.0.1"
        int port = 0;
        std::map<std::string, std::string> txt;  // key → value bytes
    };

    using Services = std::vector<Service>;

    AvahiNamespace();
    ~AvahiNamespace();
    AvahiNamespace(const AvahiNamespace&) = delete;
    AvahiNamespace& operator=(const AvahiNamespace&) = delete;

    // The system bus address of every fixture in this process.
    static std::string processBusAddress();

    const std::string& busAddress() const { return busAddress_; }

    // Puts the calling thread into the namespace for its lifetime and then back where it was. Threads
    // started meanwhile stay inside for good, so start there only threads that end before the namespace.
    class Entered : public LoopbackNamespace::Entered {
    public:
        explicit Entered(const AvahiNamespace& where) : LoopbackNamespace::Entered(*where.network_) {}
    };

    // The services of `type` ("_http._tcp") resolved now. Throws std::runtime_error when the browser
    // fails.
    Services browse(std::string_view type) const;

    // Browses until `done` holds for what is seen, or until the tests' wait limit; returns the last look
    // either way.
    Services waitFor(std::string_view type, const std::function<bool(const Services&)>& done) const;

    // What the daemon has written to its log so far, for failure messages.
    std::string daemonLog() const;

private:
    void startAvahi();
    void stopAvahi();
    void tearDown();

    std::filesystem::path folder_;
    std::optional<LoopbackNamespace> network_;
    std::optional<ChildProcess> bus_;
    std::string busAddress_;
    std::optional<SystemBusScope> busScope_;
    pid_t avahi_ = -1;
};

}  // namespace fernlatch::testing
