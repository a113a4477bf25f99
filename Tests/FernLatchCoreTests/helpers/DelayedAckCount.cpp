// A receive service and a phone that leaves Nagle's algorithm on, alone in a network namespace of their own,
// so that what the namespace's TCP counts is theirs alone:
//
//     DelayedAckCount COUNT FOLDER
//
// The phone sends COUNT files of 16 KiB into FOLDER, one after another, and the program prints how many
// acknowledgements the namespace held back until the delayed-acknowledgement timer sent them (TcpExt
// DelayedACKs), each a wait of 40 ms or more for a phone whose small message waits for it, and how many
// files landed: "<delayed> <landed>". It prints "skip <why>" when it cannot make the namespace (it needs
// root).
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "SupportCore/ListeningReceiver.h"
#include "SupportCore/PhoneSender.h"
#include "SupportCore/TcpCounters.h"

namespace {

// A namespace whose loopback is up, for this process and every thread it starts from now on; "" or why not.
std::string enterNamespaceOfOurOwn() {
    if (::unshare(CLONE_NEWNET) != 0) return std::strerror(errno);
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string problem;
    if (::ioctl(sock, SIOCGIFFLAGS, &request) != 0) problem = std::strerror(errno);
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (problem.empty() && ::ioctl(sock, SIOCSIFFLAGS, &request) != 0) problem = std::strerror(errno);
    ::close(sock);
    return problem;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace fernlatch;
    if (argc != 3) return 2;
    if (const std::string problem = enterNamespaceOfOurOwn(); !problem.empty()) {
        std::printf("skip a network namespace of its own: %s\n", problem.c_str());
        return 0;
    }
    const int count = std::stoi(argv[1]);
    const auto desktopKey = platform::X25519PrivateKey::generate();
    const auto phoneKey = platform::X25519PrivateKey::generate();
    testing::ListeningReceiver receiver(desktopKey, testing::rawPublicKey(phoneKey), argv[2]);
    const std::uint16_t port = receiver.port();

    for (int i = 0; i < count; ++i) {
        testing::PhoneSender phone(phoneKey, desktopKey.publicKey(), port);
        phone.leaveNagleOn();
        testing::PhoneSender::FileToSend file("photo-" + std::to_string(i) + ".jpg", Bytes(16 << 10, 0x5a));
        file.transferId = "T-" + std::to_string(i);
        phone.sendFile(file);
    }
    const auto landed = std::distance(std::filesystem::directory_iterator(argv[2]), {});
    std::printf("%lld %lld\n", testing::tcpExtCounter("DelayedACKs"), static_cast<long long>(landed));
    std::fflush(stdout);
    receiver.stop();
    return 0;
}
