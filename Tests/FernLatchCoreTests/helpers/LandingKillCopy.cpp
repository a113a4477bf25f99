// A copy of the engine that ends with SIGKILL right after one step of a landing, as a crash would there:
//
//     LandingKillCopy FOLDER STEP PHONE-KEY
//
// It receives into FOLDER, from the phone whose public key is PHONE-KEY (Base64), on a port of the system's
// choosing, and prints "<port> <its own public key in Base64>"; STEP is the number of a LandingStep. The
// first landing that passes that step ends the process there. Exit status 2 for arguments it cannot use.
#include <signal.h>

#include <cstdio>
#include <string>

#include "FernLatchCore/FileLanding.h"
#include "Platform/Base64.h"
#include "SupportCore/ListeningReceiver.h"

int main(int argc, char** argv) {
    using namespace fernlatch;
    if (argc != 4) return 2;
    const auto phoneKey = platform::base64Decode(argv[3]);
    if (!phoneKey) return 2;
    const auto killedAfter = static_cast<LandingStep>(std::stoi(argv[2]));
    detail::setLandingObserverForTesting([killedAfter](LandingStep step) {
        if (step == killedAfter) ::raise(SIGKILL);
    });
    const auto desktopKey = platform::X25519PrivateKey::generate();
    testing::ListeningReceiver receiver(desktopKey, *phoneKey, argv[1]);
    std::printf("%u %s\n", static_cast<unsigned>(receiver.port()),
                platform::base64Encode(desktopKey.publicKey().raw()).c_str());
    std::fflush(stdout);
    receiver.wait();
}
