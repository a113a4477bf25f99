// A copy of the engine that quits, as the program does, while a landing is stuck on a disk that hangs:
//
//     StuckQuitCopy FOLDER
//
// It receives into FOLDER on a port of the system's choosing, offers itself a file there as a phone
// would, prints the port once a thread sleeps in the kernel (the landing's open on a frozen file system),
// and quits. Exit status 0 from the quit; 2 when nothing got stuck within the tests' wait limit, 3 when
// the quit found no step stuck.
#include <unistd.h>

#include <cstdio>

#include "Platform/CoreRuntime.h"
#include "Support/ChildProcess.h"
#include "Support/Waiting.h"
#include "SupportCore/ListeningReceiver.h"
#include "SupportCore/PhoneSender.h"

int main(int argc, char** argv) {
    using namespace fernlatch;
    if (argc != 2) return 2;
    const auto desktopKey = platform::X25519PrivateKey::generate();
    const auto phoneKey = platform::X25519PrivateKey::generate();
    testing::ListeningReceiver receiver(desktopKey, testing::rawPublicKey(phoneKey), argv[1]);
    const std::uint16_t port = receiver.port();

    testing::PhoneSender phone(phoneKey, desktopKey.publicKey(), port);
    phone.handshake();
    phone.send(transport::FileOffer{"stuck.bin", 1000, "image/jpeg", "T-1"});
    if (!testing::pollUntil([] { return testing::stuckInTheKernel(::getpid()); })) return 2;
    std::printf("%u\n", static_cast<unsigned>(port));
    std::fflush(stdout);
    if (platform::CoreRuntime::shutDownShared()) return 3;
    platform::CoreRuntime::endProcessNow(0);
}
