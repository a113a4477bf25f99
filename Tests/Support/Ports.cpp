#include "Support/Ports.h"

#include <asio/io_context.hpp>

#include <fstream>
#include <random>

#include "Platform/Net/NetError.h"
#include "Platform/Net/Tcp.h"

namespace fernlatch::testing {

namespace {

// Where the ports a test takes start; below lie the well-known services' ports.
constexpr int lowestPort = 10'000;

// The first port of the range the kernel hands out to sockets bound to port 0 and to outgoing connections.
int firstHandedOutPort() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int first = 0;
    return range >> first ? first : 0;
}

}  // namespace

std::uint16_t freePort() {
    const int handedOut = firstHandedOutPort();
    if (handedOut <= lowestPort) {
        asio::io_context context;
        return platform::listenTcp(context.get_executor(), 0).local_endpoint().port();
    }
    thread_local std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pick(lowestPort, handedOut - 1);
    for (;;) {
        const auto port = static_cast<std::uint16_t>(pick(random));
        if (canListenOn(port)) return port;
    }
}

bool canListenOn(std::uint16_t port) {
    asio::io_context context;
    try {
        platform::listenTcp(context.get_executor(), port);
        return true;
    } catch (const platform::NetError&) {
        return false;
    }
}

}  // namespace fernlatch::testing
