#include "Support/ScriptedPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace fernlatch::testing {

namespace {

[[noreturn]] void throwErrno(const char* what) {
    throw std::system_error(errno, std::system_category(), what);
}

void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        // Marking the descriptor -1 turns a later close, reset or destructor call into a no-op.
        fd = -1;
    }
}

// False when nothing is readable within waitLimit.
bool readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    // poll returns 0 on timeout, 1 when ready and -1 on error; only an error throws.
    const int ready = ::poll(&entry, 1, static_cast<int>(waitLimit.count()));
    if (ready < 0) {
        throwErrno("poll");
    }
    return ready > 0;
}

}  // namespace

ScriptedPeer::ScriptedPeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        throwErrno("socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed port lets bind pick a free one; getsockname then reads back which port it chose.
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // errno is saved because close could overwrite it before throwErrno reads it.
        const int saved = errno;
        closeFd(listener_);
        errno = saved;
        throwErrno("listen on loopback");
    }
    port_ = ntohs(address.sin_port);
}

ScriptedPeer::~ScriptedPeer() {
    closeFd(connection_);
    closeFd(listener_);
}

void ScriptedPeer::accept() {
    // Polling first bounds the wait; a bare accept4 would block until a client came.
    if (!readable(listener_)) {
        throw std::runtime_error("no connection arrived");
    }
    connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection_ < 0) {
        throwErrno("accept");
    }
}

void ScriptedPeer::send(ByteView bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns writing to a closed connection into an EPIPE error instead of a
        // SIGPIPE that would end the test process.
        const auto sent = ::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0) {
            throwErrno("send");
        }
        // A partial send moves the view forward. For example, 10 bytes with 4 sent leaves 6 for
        // the next loop.
        bytes = bytes.subspan(static_cast<std::size_t>(sent));
    }
}

Bytes ScriptedPeer::receive(std::size_t count) {
    Bytes bytes(count);
    std::size_t filled = 0;
    while (filled < count) {
        if (!readable(connection_)) {
            throw std::runtime_error("nothing arrived in time");
        }
        // Reads may arrive in pieces. receive(4) fed 1 byte and then 3 loops twice, asking for 4
        // and then for 3.
        const auto got = ::recv(connection_, bytes.data() + filled, count - filled, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throwErrno("recv");
        }
        // A zero-byte recv means the other side closed in order before `count` bytes came.
        if (got == 0) {
            throw std::runtime_error("stream ended after " + std::to_string(filled) + " of " + std::to_string(count) +
                                     " bytes");
        }
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}

bool ScriptedPeer::seesEndOfStream() {
    if (!readable(connection_)) {
        return false;
    }
    std::uint8_t byte = 0;
    // MSG_PEEK leaves any byte unread, so a later receive() still gets it. Only a zero read or a
    // reset counts as the end.
    const auto got = ::recv(connection_, &byte, 1, MSG_PEEK);
    return got == 0 || (got < 0 && errno == ECONNRESET);
}

void ScriptedPeer::close() {
    closeFd(connection_);
}

void ScriptedPeer::reset() {
    // Linger on with a zero timeout makes close send a reset instead of a FIN and drop any unsent
    // data.
    const linger abortive{1, 0};
    ::setsockopt(connection_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    closeFd(connection_);
}

}  // namespace fernlatch::testing
