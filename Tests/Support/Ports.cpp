#include "Support/Ports.h"

#include <asio/io_context.hpp>

#include "Platform/Net/NetError.h"
#include "Platform/Net/Tcp.h"

namespace fernlatch::testing {

std::uint16_t freePort() {
    asio::io_context context;
    return platform::listenTcp(context.get_executor(), 0).local_endpoint().port();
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
