// The batch sender over a link of the program's own network (ShapedLoopback): phones that are slow but
// honest, on a slow link whose queue the batch's own bytes fill or at their own pace, and a phone that leaves
// the network without a word wherever the send waits on it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "FernLatchCore/SendBatch.h"
#include "Platform/CoreRuntime.h"
#include "Support/ScriptedPeer.h"
#include "Support/ShapedLoopback.h"
#include "Support/TempHome.h"
#include "SupportCore/SimulatedPhone.h"

namespace fernlatch {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::SimulatedPhone;

const Bytes fernlatchPrologue(kFernLatchPrologue.begin(), kFernLatchPrologue.end());

class Ends : public BatchObserver {
public:
    std::mutex lock;
    int sent = 0;
    std::vector<std::string> failures;

    bool ended(std::size_t file, const std::optional<SentFile>& taken, std::exception_ptr failure) override {
        std::lock_guard guard(lock);
        if (taken) {
            ++sent;
            return true;
        }
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            failures.emplace_back(std::to_string(file) + ": " + error.what());
        }
        return false;
    }
};

std::vector<fs::path> writeFiles(const fs::path& folder, int count, std::size_t size) {
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i) {
        files.push_back(folder / ("photo-" + std::to_string(i) + ".jpg"));
        std::ofstream(files.back(), std::ios::binary) << std::string(size, static_cast<char>('a' + i));
    }
    return files;
}

// Phones that are slow but honest, as users met them on a poor Wi-Fi link, each with the limits on a phone
// that stopped cut short where its case meets them: every file lands, once, and the batch counts each.
//  - a slow link (20 kB/s, five seconds of bytes queued): each further connect waits behind the batch's own
//    bytes, yet the phone, taking the batch's first file, is not asleep;
//  - our Done seconds behind in the link's queue while the wait for the phone's end is short;
//  - a phone that reads as slowly as an app that writes slowly;
//  - one that lands each file for longer than the wait for its end (a large file moved to a slow card);
//  - one that reads nothing for longer than the stall limit while its TCP answers (its screen went off);
//  - phones that take four or seven connections at once and close the rest as their handshakes end;
//  - one that drops a file midway once while it takes the others: the file goes again from the phone's copy.
TEST(SendLinkTest, ASlowButHonestPhoneGetsEveryFileOfABatchOnce) {
    using Behaviour = SimulatedPhone::Behaviour;
    constexpr auto shortLimit = 500ms;
    constexpr std::size_t chunk = kSendChunkBytes;
    struct Case {
        const char* name;
        std::int64_t pace = 0;  // the link's bytes a second; 0: as fast as the machine goes
        std::chrono::milliseconds queued{0};
        int files = 0;
        std::size_t size = 0;
        Behaviour behaviour;
        SendTimings timings;
        std::size_t admitted = 0;                  // connections the phone takes at once; 0: all
        std::chrono::milliseconds screenOff{0};    // the phone reads nothing past each file's first byte this long
        std::optional<Behaviour> secondFileFirst;  // the first connection of the second file
        std::size_t offeredAgain = 0;
    };
    const Case cases[] = {
        {.name = "slow-link", .pace = 20'000, .queued = 5s, .files = 8, .size = 30'000},
        {.name = "done-queued-behind-the-file",
         .pace = 100'000,
         .queued = 2s,
         .files = 8,
         .size = 100'000,
         .timings = {.phoneEndTimeout = shortLimit}},
        {.name = "reads-slowly",
         .files = 4,
         .size = 2 * chunk + 17,
         .behaviour = Behaviour::readingAt(chunk),
         .timings = {.stallTimeout = shortLimit, .phoneEndTimeout = shortLimit}},
        // Three times the wait for its end, within the time the slowest phone takes to land 16 MiB.
        {.name = "lands-slowly",
         .files = 2,
         .size = 16 * chunk,
         .behaviour = Behaviour::landingFor(3 * shortLimit),
         .timings = {.phoneEndTimeout = shortLimit}},
        {.name = "screen-off",
         .files = 2,
         .size = 8 * chunk,
         .behaviour = Behaviour::holdingAfter(1),
         .timings = {.stallTimeout = shortLimit},
         .screenOff = 4 * shortLimit},
        {.name = "admits-four", .files = 16, .size = 300'000, .behaviour = Behaviour::landingFor(100ms), .admitted = 4},
        {.name = "admits-seven",
         .files = 16,
         .size = 300'000,
         .behaviour = Behaviour::landingFor(100ms),
         .admitted = 7},
        {.name = "drops-a-file-once",
         .files = 4,
         .size = 3 * chunk,
         .secondFileFirst = Behaviour::droppingAfter(chunk + 5),
         .offeredAgain = 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempHome home;
        testing::ShapedLoopback link;
        if (c.pace > 0) link.pace(c.pace, c.queued);
        SimulatedPhone phone(SimulatedPhone::Start::later, SimulatedPhone::FileBytes::discard);
        phone.limitReceiveBuffer(64 * 1024);
        if (c.admitted > 0) phone.admitAtOnce(c.admitted);
        phone.setBehaviour(c.behaviour);
        if (c.secondFileFirst) phone.scriptFile("photo-1.jpg", *c.secondFileFirst);
        phone.start();
        const std::vector<fs::path> files = writeFiles(home.root(), c.files, c.size);
        BatchSettings settings;
        settings.timings = c.timings;

        Ends ends;
        auto sending = platform::CoreRuntime::shared().spawn(
            sendBatch(files, phone.peerRecord(), platform::X25519PrivateKey::generate(), fernlatchPrologue,
                      InFlightJournal(home.root() / "inflight.json"), ends, std::move(settings)));
        if (c.screenOff > 0ms) {
            ASSERT_TRUE(phone.waitUntil([&] { return phone.offers().size() == files.size(); }));
            std::this_thread::sleep_for(c.screenOff);
            phone.release();
        }
        testing::getWithin(std::move(sending));

        EXPECT_EQ(ends.failures, std::vector<std::string>{});
        EXPECT_EQ(ends.sent, c.files);
        ASSERT_TRUE(phone.waitUntilIdle());
        EXPECT_EQ(phone.offers().size(), files.size() + c.offeredAgain);
        EXPECT_EQ(phone.doneTransfers().size(), files.size());
        EXPECT_EQ(phone.fileByteCount(), c.files * static_cast<std::int64_t>(c.size)) << "no byte was sent twice";
        if (c.admitted > 0) EXPECT_GT(phone.turnedAway(), 0u) << "the phone met more connections than it admits";
    }
}

// A phone that leaves the network answers nothing any more, not even with its TCP: wherever the send waits on
// it, in the middle of the file, in a pause of its reading (past the stall limit: until then its TCP answered
// the probes of its closed window), or while it lands the file, it is told gone once its TCP has answered
// nothing for the stall limit, though the limits of a pause and of a landing are far off.
TEST(SendLinkTest, APhoneThatLeftTheNetworkIsToldWithinItsLimit) {
    using Behaviour = SimulatedPhone::Behaviour;
    struct Case {
        const char* name;
        Behaviour behaviour;
        std::function<bool(const SimulatedPhone&)> reached;  // where the phone leaves
        std::chrono::milliseconds stays;                     // how long it stays there first
    };
    constexpr std::int64_t size = 8 << 20;
    constexpr auto stallLimit = 1s;
    const Case cases[] = {
        {"mid-file", Behaviour::readingAt(1 << 20), [](const SimulatedPhone& p) { return p.fileByteCount() > 0; }, 0ms},
        {"pausing", Behaviour::holdingAfter(1), [](const SimulatedPhone& p) { return p.fileByteCount() > 0; },
         3 * stallLimit},
        {"landing", Behaviour::landingFor(1h), [](const SimulatedPhone& p) { return p.fileByteCount() == size; }, 0ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempHome home;
        testing::ShapedLoopback link;
        SimulatedPhone phone(SimulatedPhone::Start::later, SimulatedPhone::FileBytes::discard);
        phone.limitReceiveBuffer(64 * 1024);
        phone.setBehaviour(c.behaviour);
        phone.start();
        const std::vector<fs::path> files = writeFiles(home.root(), 1, size);
        BatchSettings settings;
        settings.timings.stallTimeout = stallLimit;
        settings.timings.pauseTimeout = 1h;
        settings.timings.phoneEndTimeout = 1h;

        Ends ends;
        auto sending = platform::CoreRuntime::shared().spawn(
            sendBatch(files, phone.peerRecord(), platform::X25519PrivateKey::generate(), fernlatchPrologue,
                      InFlightJournal(home.root() / "inflight.json"), ends, std::move(settings)));
        ASSERT_TRUE(phone.waitUntil([&] { return c.reached(phone); }));
        std::this_thread::sleep_for(c.stays);
        link.cut();
        testing::getWithin(std::move(sending));

        EXPECT_EQ(ends.sent, 0);
        EXPECT_EQ(ends.failures, std::vector<std::string>{"0: wire connection's peer stopped answering"});
        phone.release();
    }
}

}  // namespace
}  // namespace fernlatch
