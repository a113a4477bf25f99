// Reads exactly as many bytes as a buffer holds, reporting how the read ended instead of throwing, so
// that each caller can word the outcome in its own error terms.
//
//     std::array<std::uint8_t, 4> header;
//     auto outcome = co_await readExact(socket, header);
//     if (outcome.status == ReadOutcome::Status::endOfStream) { ... }
#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <span>
#include <system_error>

namespace fernlatch::platform {

struct ReadOutcome {
    enum class Status {
        complete,     // the buffer is full
        endOfStream,  // the peer ended its stream before the buffer was full
        failed,       // the read failed; error.message() is the system's text
    };

    Status status;
    std::error_code error;  // set when failed
};

asio::awaitable<ReadOutcome> readExact(asio::ip::tcp::socket& socket, std::span<std::uint8_t> into);

}  // namespace fernlatch::platform
