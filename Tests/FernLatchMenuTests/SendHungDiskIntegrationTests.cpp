// The popover's sends from a disk that stops answering in the middle of a file (a network mount whose server
// went): the send fails at its read limit with the file named, or at once on a cancel; the send behind it
// to the same phone goes meanwhile, and the engine's thread, which the receive service shares, is never
// held: a phone's file lands while the disk holds the read.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchMenu/Services/SendQueue.h"
#include "FernLatchMenuTests/MenuTesting.h"
#include "FernLatchMenuTests/ServiceTesting.h"
#include "Platform/Crypto/X25519.h"
#include "Platform/SecureFile.h"
#include "Support/StallingDisk.h"
#include "Support/Waiting.h"
#include "SupportCore/ListeningReceiver.h"
#include "SupportCore/PhoneSender.h"
#include "SupportCore/SimulatedPhone.h"

namespace fernlatch::menu {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fernlatch::testing::SimulatedPhone;
using fernlatch::testing::StallingDisk;
using Phase = SendQueue::Phase;

TEST(SendHungDiskIntegrationTests, AReadThatNeverEndsFailsAtItsLimitOrOnCancelAndHoldsNothingElse) {
    struct Case {
        const char* name;
        bool cancelled;  // else the read limit ends it
        // How the card tells the end of the send of the file on the hung disk; a cancelled one is not told.
        std::optional<Phase> told;
    };
    const Case cases[] = {
        {"at the limit", false, Phase::failed("Couldn't read IMG_0041.jpg \u2014 its disk isn't answering", "Pixel")},
        {"cancelled", true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SendTimings timings;
        timings.readTimeout = c.cancelled ? std::chrono::duration<double>(1h) : 500ms;
        testing::SendingHome sending(timings);
        const fs::path root = sending.home.home.root();
        StallingDisk disk(root / "mount", {{"IMG_0041.jpg", testing::patternBytes(16 << 20, 1)}});
        if (!disk.mounted()) GTEST_SKIP() << StallingDisk::unavailable;
        const fs::path notes = testing::writeFile(root / "files" / "notes.txt", testing::patternBytes(3000, 2));
        // A phone sends to this computer meanwhile.
        const auto desktopKey = platform::X25519PrivateKey::generate();
        const auto phoneKey = platform::X25519PrivateKey::generate();
        fernlatch::testing::ListeningReceiver receiving(desktopKey, fernlatch::testing::rawPublicKey(phoneKey),
                                                        root / "received");
        SimulatedPhone pixel;
        const PeerRecord phone = pixel.pairedAs("Pixel");

        disk.stallAfter(8 << 20);
        ASSERT_TRUE(sending.popoverSends.send({disk.path() / "IMG_0041.jpg"}, {phone}));
        ASSERT_TRUE(fernlatch::testing::pollUntil([&] { return disk.waiting() > 0; }));
        ASSERT_TRUE(sending.popoverSends.send({notes}, {phone}));

        fernlatch::testing::PhoneSender sender(phoneKey, desktopKey.publicKey(), receiving.port());
        const auto received = sender.sendFile({"photo.jpg", testing::patternBytes(100'000, 3)});
        EXPECT_TRUE(received.endedByDesktop && !received.resetByDesktop);
        EXPECT_EQ(platform::SecureFile::readAll(root / "received" / "photo.jpg"), testing::patternBytes(100'000, 3));

        if (c.cancelled) sending.queue.cancel();
        ASSERT_TRUE(testing::waitUntil([&] { return !sending.queue.isBusy(); }));
        const auto failures = std::ranges::count(sending.phases, Phase::Case::failed, &Phase::kind);
        if (c.told) {
            EXPECT_EQ(failures, 1);
            EXPECT_NE(std::ranges::find(sending.phases, *c.told), sending.phases.end());
        } else {
            EXPECT_EQ(failures, 0);
        }
        EXPECT_EQ(sending.phases.back(), Phase::done(1, 3000, sending.phases.back().durationSeconds, "Pixel"));
        ASSERT_EQ(pixel.doneTransfers().size(), 1u) << "the send behind it to the phone never went";
        EXPECT_EQ(pixel.offers().back().name, "notes.txt");
        EXPECT_GT(disk.waiting(), 0u) << "the send waited for the disk to answer";

        disk.answer();
        EXPECT_TRUE(fernlatch::testing::pollUntil([&] { return disk.openFiles() == 0; }))
            << "the read left behind kept the file open";
        receiving.stop();
    }
}

}  // namespace
}  // namespace fernlatch::menu
