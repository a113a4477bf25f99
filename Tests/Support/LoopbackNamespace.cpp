/*
 * Creates a network namespace with the constructing thread, keeps a descriptor to it and brings
 * its loopback up with multicast, then returns the thread to its old namespace. Entered moves a
 * thread in with setns and back when it is destroyed. Setup errors throw std::runtime_error.
 * Failing to get back throws nothing and ends the process.
 */
#include "Support/LoopbackNamespace.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

namespace fernlatch::testing {

namespace {

std::string errnoText(int error) {
    return std::generic_category().message(error);
}

[[noreturn]] void fail(const std::string& why) {
    throw std::runtime_error("LoopbackNamespace: " + why);
}

int openCurrentNamespace() {
    // "thread-self" rather than "self", because unshare and setns move only the calling thread.
    const int fd = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot open this thread's network namespace: " + errnoText(errno));
    return fd;
}

// Brings the loopback of the calling thread's namespace up with multicast on; "" on success.
std::string enableLoopbackMulticast() {
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return "socket: " + errnoText(errno);
    ifreq request{};
    // Copies at most IFNAMSIZ-1 bytes; the zeroed request keeps the last byte a terminator.
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string problem;
    // The current flags are read first so that OR-ing in UP and MULTICAST keeps every flag already
    // set.
    if (::ioctl(sock, SIOCGIFFLAGS, &request) != 0) {
        problem = "SIOCGIFFLAGS lo: " + errnoText(errno);
    } else {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_MULTICAST);
        if (::ioctl(sock, SIOCSIFFLAGS, &request) != 0) problem = "SIOCSIFFLAGS lo: " + errnoText(errno);
    }
    ::close(sock);
    return problem;
}

}  // namespace

LoopbackNamespace::LoopbackNamespace() {
    if (::geteuid() != 0) fail("a network namespace needs root; run the test as root, e.g. through scripts/test");
    const int original = openCurrentNamespace();
    // On success this thread now lives in the new namespace; everything up to setns below runs
    // inside it.
    if (::unshare(CLONE_NEWNET) != 0) {
        const int error = errno;
        ::close(original);
        fail("cannot create a network namespace: " + errnoText(error));
    }
    // Opened while still inside, so the descriptor names the new namespace and keeps it alive
    // after the thread leaves.
    descriptor_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const std::string problem =
        descriptor_ < 0 ? "cannot open the new namespace: " + errnoText(errno) : enableLoopbackMulticast();
    // The thread is moved back before any problem is reported, so a throw never leaves it inside.
    if (::setns(original, CLONE_NEWNET) != 0) {
        // This thread would stay cut off from the machine's network; nothing sensible can follow.
        std::terminate();
    }
    ::close(original);
    if (!problem.empty()) {
        if (descriptor_ >= 0) ::close(descriptor_);
        fail(problem);
    }
}

LoopbackNamespace::~LoopbackNamespace() {
    ::close(descriptor_);
}

// The current namespace is opened before switching, giving the destructor somewhere to return to.
LoopbackNamespace::Entered::Entered(const LoopbackNamespace& where) : previous_(openCurrentNamespace()) {
    if (::setns(where.descriptor_, CLONE_NEWNET) != 0) {
        const int error = errno;
        ::close(previous_);
        fail("cannot enter the namespace: " + errnoText(error));
    }
}

LoopbackNamespace::Entered::~Entered() {
    if (::setns(previous_, CLONE_NEWNET) != 0) std::terminate();
    ::close(previous_);
}

}  // namespace fernlatch::testing
