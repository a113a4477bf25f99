// Reads exactly as many bytes as a buffer holds, reporting how the read ended instead of throwing, so
// that each caller can word the outcome in its own error terms. The bytes are read in as few system
// calls as the kernel allows (Asio's own "transfer all" stops each call at 64 KiB).
//
//     std::array<std::uint8_t, 4> header;
//     auto outcome = co_await readExact(socket, header);
//     if (outcome.status == ReadOutcome::Status::endOfStream) { ... }
#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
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

// A completion condition for asio::async_read and async_write that moves everything the buffers hold
// with no cap on each call, stopping only at an error.
inline constexpr auto transferWhole = [](const std::error_code& error, std::size_t) -> std::size_t {
    return error ? 0 : std::numeric_limits<std::size_t>::max();
};

asio::awaitable<ReadOutcome> readExact(asio::ip::tcp::socket& socket, std::span<std::uint8_t> into);

}  // namespace fernlatch::platform
