#include "Platform/Net/ReadExact.h"

#include <asio/read.hpp>

#include "Platform/Coroutines.h"

namespace fernlatch::platform {

asio::awaitable<ReadOutcome> readExact(asio::ip::tcp::socket& socket, std::span<std::uint8_t> into) {
    auto [error, count] =
        co_await asio::async_read(socket, asio::buffer(into.data(), into.size()), transferWhole, reportingAwaitable);
    if (!error && count == into.size()) {
        co_return ReadOutcome{ReadOutcome::Status::complete, {}};
    }
    if (!error || error == asio::error::eof) {
        co_return ReadOutcome{ReadOutcome::Status::endOfStream, {}};
    }
    co_return ReadOutcome{ReadOutcome::Status::failed, error};
}

}  // namespace fernlatch::platform
