#include "Support/PrivateSessionBus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace fernlatch::testing {

namespace fs = std::filesystem;

namespace {

constexpr char addressVariable[] = "DBUS_SESSION_BUS_ADDRESS";
constexpr auto startTimeout = std::chrono::seconds(10);

std::string errnoText(int error) {
    return std::generic_category().message(error);
}

// The first line the daemon prints, without its newline; empty when it closed its output or stayed silent
// for startTimeout.
std::string readFirstLine(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd readable{fd, POLLIN, 0};
        int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return {};
        char buffer[256];
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return {};
        line.append(buffer, static_cast<std::size_t>(count));
        if (auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
    }
}

}  // namespace

SessionBusAddressScope::SessionBusAddressScope(const std::string& address) {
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
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("PrivateSessionBus: cannot create " + pattern + ": " + errnoText(errno));
    }
    folder_ = pattern;

    auto fail = [this](const std::string& why) {
        stopDaemon();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        return std::runtime_error("PrivateSessionBus: " + why);
    };

    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) throw fail("cannot make a pipe: " + errnoText(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    std::vector<std::string> arguments = {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                          "--address=unix:path=" + (folder_ / "bus").string(), "--print-address"};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int spawnError = ::posix_spawnp(&daemon_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawnError != 0) {
        ::close(output[0]);
        daemon_ = -1;
        throw fail("cannot start dbus-daemon: " + errnoText(spawnError) +
                   " (the tests that use D-Bus need the dbus package)");
    }
    address_ = readFirstLine(output[0]);
    ::close(output[0]);
    if (address_.empty()) throw fail("dbus-daemon did not print its address within 10 seconds");

    addressScope_.emplace(address_);
}

PrivateSessionBus::~PrivateSessionBus() {
    addressScope_.reset();
    stopDaemon();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

void PrivateSessionBus::stopDaemon() {
    if (daemon_ <= 0) return;
    ::kill(daemon_, SIGTERM);
    while (::waitpid(daemon_, nullptr, 0) < 0 && errno == EINTR) {
    }
    daemon_ = -1;
}

}  // namespace fernlatch::testing
