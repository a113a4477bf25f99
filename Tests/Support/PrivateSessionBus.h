// A D-Bus session bus of the test's own, so that signals never reach (or come from) the user's session,
// and its opposite, a session bus address that leads nowhere.
//
//     TEST(NamedSignalTests, Delivers) {
//         fernlatch::testing::PrivateSessionBus bus;   // DBUS_SESSION_BUS_ADDRESS now points at it
//         ...
//     }
//     TEST(NamedSignalTests, NoBus) {
//         fernlatch::testing::SessionBusAddressScope nowhere(fernlatch::testing::missingSessionBusAddress);
//         ...
//     }
//
// The constructor starts a session bus daemon listening on a socket in a fresh private folder, waits
// until the daemon prints its address and sets DBUS_SESSION_BUS_ADDRESS to it; child processes forked
// later inherit it. The bus starts none of the machine's services on demand (PrivateBusConfig.h): what
// answers on it is what the test put there. The destructor stops the daemon, restores the variable and removes the
// folder. When the daemon cannot be started (dbus-daemon missing, or it exits at once) the constructor throws
// std::runtime_error saying so, which fails the test rather than letting it pass without a bus. The
// environment is process-wide: one of each at a time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Support/ChildProcess.h"

namespace fernlatch::testing {

// A unix socket path in a folder that does not exist, so connecting fails with ENOENT.
inline constexpr char missingSessionBusAddress[] = "unix:path=/nonexistent/fernlatch-test/bus";

// Sets DBUS_SESSION_BUS_ADDRESS for its lifetime; the destructor restores the previous value or absence.
class SessionBusAddressScope {
public:
    explicit SessionBusAddressScope(const std::string& address);
    ~SessionBusAddressScope();
    SessionBusAddressScope(const SessionBusAddressScope&) = delete;
    SessionBusAddressScope& operator=(const SessionBusAddressScope&) = delete;

private:
    std::optional<std::string> saved_;
};

class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    const std::string& address() const { return address_; }

private:
    std::filesystem::path folder_;
    std::optional<ChildProcess> daemon_;
    std::string address_;
    std::optional<SessionBusAddressScope> addressScope_;
};

}  // namespace fernlatch::testing
