#include "SupportCore/InboundServing.h"

#include <asio/use_awaitable.hpp>

#include <memory>

#include "Platform/CoreRuntime.h"
#include "Platform/Net/Tcp.h"

namespace fernlatch::testing {

namespace {

using asio::ip::tcp;

asio::awaitable<ProcessOutcome> acceptAndProcess(std::shared_ptr<tcp::acceptor> acceptor, InboundSettings settings) {
    auto socket = co_await acceptor->async_accept(asio::use_awaitable);
    co_return co_await processConnection(std::make_shared<WireConnection>(std::move(socket)), std::move(settings));
}

}  // namespace

std::pair<std::uint16_t, std::future<ProcessOutcome>> serveOneConnection(InboundSettings settings) {
    auto& runtime = platform::CoreRuntime::shared();
    auto strand = runtime.makeStrand();
    auto acceptor = std::make_shared<tcp::acceptor>(platform::listenTcp(strand, 0));
    const std::uint16_t port = acceptor->local_endpoint().port();
    return {port, runtime.spawn(strand, acceptAndProcess(acceptor, std::move(settings)))};
}

}  // namespace fernlatch::testing
