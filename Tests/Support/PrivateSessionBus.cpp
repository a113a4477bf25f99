/*
 * Gives a test a session bus of its own. It writes a config into a fresh temporary folder, runs
 * dbus-daemon on it and points DBUS_SESSION_BUS_ADDRESS at the address the daemon prints.
 * SessionBusAddressScope saves and restores that variable around its lifetime.
 */
#include "Support/PrivateSessionBus.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "Support/PrivateBusConfig.h"

namespace fernlatch::testing {

namespace fs = std::filesystem;

namespace {

constexpr char addressVariable[] = "DBUS_SESSION_BUS_ADDRESS";

std::string errnoText(int error) {
    return std::generic_category().message(error);
}

}  // namespace

SessionBusAddressScope::SessionBusAddressScope(const std::string& address) {
    // A null getenv leaves saved_ empty, so the destructor unsets the variable rather than setting
    // it to an empty value.
    if (const char* previous = ::getenv(addressVariable)) saved_ = previous;
    ::setenv(addressVariable, address.c_str(), 1);
}

SessionBusAddressScope::~SessionBusAddressScope() {
    if (saved_) {
        ::setenv(addressVariable, saved_->c_str(), 1);
    } else {
        ::unsetenv(addressVariable);
    }
}

PrivateSessionBus::PrivateSessionBus() {
    std::string pattern = (fs::temp_directory_path() / "fernlatch-bus-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so afterwards `pattern` holds the created folder's
    // path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("PrivateSessionBus: cannot create " + pattern + ": " + errnoText(errno));
    }
    folder_ = pattern;

    const fs::path config = folder_ / "bus.conf";
    try {
        // The stream is flushed and tested, so a failed write throws here instead of the daemon
        // reading a partial file.
        if (!(std::ofstream(config, std::ios::binary) << privateBusConfig("session", folder_ / "bus")).flush())
            throw std::runtime_error("cannot write " + config.string());
        daemon_.emplace(std::vector<std::string>{"dbus-daemon", "--config-file=" + config.string(), "--nofork",
                                                 "--nopidfile", "--print-address"});
    } catch (const std::runtime_error& error) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        throw std::runtime_error(std::string("PrivateSessionBus: ") + error.what());
    }
    address_ = daemon_->firstLine();
    // The variable is set only once the address is known, so nothing sees a half-started bus.
    addressScope_.emplace(address_);
}

PrivateSessionBus::~PrivateSessionBus() {
    // Reverse order of setup: restore the variable, stop the daemon, then delete the folder
    // holding its socket.
    addressScope_.reset();
    daemon_.reset();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

}  // namespace fernlatch::testing
