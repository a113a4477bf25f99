// TCP building blocks of the engine: connecting with a deadline, listening, keep-alive and endpoint text.
//
//     auto socket = co_await connectTcp(peer.host, peer.port, std::chrono::duration<double>(0.5));
//     auto acceptor = listenTcp(strand, 47819);
//     auto accepted = co_await acceptor.async_accept(asio::use_awaitable);
//     setKeepAlive(accepted, 10, 5, 3);
//
// Sockets and acceptors are bound to the executor they were made on. That executor must run their
// handlers one at a time (a strand, or a context run by one thread): the coroutine that drives a socket
// and the socket's own handlers then never overlap.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <string>

#include "Platform/Net/NetError.h"

namespace fernlatch::platform {

// Resolves host (a name or an IPv4/IPv6 literal), tries each resolved address in turn and returns the
// first socket that connects, with no-delay on, bound to the calling coroutine's executor. The first of
// connected, failed and deadline wins; a timeout of zero or less waits without limit. Throws NetError:
// `invalidPort` for port 0, `failed` with the system's text, `timedOut` at the deadline, `cancelled`
// when the caller cancels the wait. At the deadline the attempt is abandoned at once, even while a name
// lookup, which cannot be interrupted, is still running in the background.
asio::awaitable<asio::ip::tcp::socket> connectTcp(std::string host, std::uint16_t port,
                                                  std::chrono::duration<double> timeout);

// An IPv4 listener on 0.0.0.0:port (0 picks a free port) with SO_REUSEADDR and never SO_REUSEPORT, so
// that a second listener on the same port fails instead of sharing it; close-on-exec, as the connections
// of connectTcp are. Throws NetError `failed`.
asio::ip::tcp::acceptor listenTcp(const asio::any_io_executor& executor, std::uint16_t port);

// Marks a socket close-on-exec. Asio makes its sockets without the mark, and a program this one starts
// would otherwise keep them: a file manager that "Show in Folder" launched and that stays running would
// hold the receive port after a quit, and a phone's connection open. Every accepted connection gets it.
void closeOnExec(int descriptor);

// Closes a listener so that its port is free when this returns; its pending accepts end with
// operation_aborted. A plain close() leaves the descriptor in the reactor's epoll set, and a reactor thread
// polling it at that moment holds the socket until it is done: a listen on the same port right after the
// close could then fail with "Address already in use". So the descriptor leaves the set first.
void closeListener(asio::ip::tcp::acceptor& acceptor);

// SO_KEEPALIVE with the given idle time, probe interval and probe count. Throws NetError `failed`.
void setKeepAlive(asio::ip::tcp::socket& socket, int idleSeconds, int intervalSeconds, int probes);

// Acknowledges at once what the socket has read, and what arrives from now on (TCP_QUICKACK), until this
// side next sends soon after receiving: the kernel then delays acknowledgements again, to carry them on
// its answers, so a side that answers and then only reads arms it again after each answer. A peer that
// leaves Nagle's algorithm on holds each small message until its last one is acknowledged: without this it
// waits for the delayed-acknowledgement timer (40 ms or more) before each one. Failures are ignored.
void acknowledgeAtOnce(asio::ip::tcp::socket& socket) noexcept;

// Whether closing the socket resets the connection (SO_LINGER with no time) rather than ending it in order:
// the peer then sees an error, never the orderly end, and what of ours it has not read is dropped. Failures
// are ignored.
void setResetOnClose(asio::ip::tcp::socket& socket, bool reset) noexcept;

// Whether the connection of socket descriptor `fd` has ended: its peer closed or reset it, or the descriptor
// is closed (or -1, as a closed socket gives it). A look that never waits and never reads, from any thread;
// bytes waiting to be read are no end.
bool connectionEnded(int fd);

// Keeps at most `bytes` in the socket's send buffer that have not left for the peer yet
// (TCP_NOTSENT_LOWAT): a write then returns only once what it gave is nearly all on the wire, so that the
// writer's idea of where the transfer is follows the link's pace, not the buffer's size. What was sent and
// is not yet acknowledged is not counted; the congestion window grows as before. Failures are ignored.
void limitUnsentBytes(asio::ip::tcp::socket& socket, int bytes) noexcept;

// "a.b.c.d:port" for IPv4, "[v6]:port" for IPv6.
std::string endpointText(const asio::ip::tcp::endpoint& endpoint);

}  // namespace fernlatch::platform
