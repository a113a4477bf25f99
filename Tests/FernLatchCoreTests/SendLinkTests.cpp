// The batch sender over a link of the program's own network (ShapedLoopback): a slow link whose queue the
// batch's own bytes fill, where each further connect waits behind them, and a phone that leaves the network
// without a word wherever the send waits on it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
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

// A slow link queues the batch's own bytes for seconds (20 kB/s here, as a poor Wi-Fi link, with five seconds
// of bytes queued), and each further connect waits behind them: the phone, taking the batch's first file, is
// not asleep, and every file lands, once.
TEST(SendLinkTest, OnASlowLinkEveryFileOfABatchLandsOnce) {
    constexpr int count = 8;
    constexpr std::size_t size = 30'000;
    testing::TempHome home;
    testing::ShapedLoopback link;
    link.pace(20'000, 5s);
    SimulatedPhone phone(SimulatedPhone::Start::now, SimulatedPhone::FileBytes::discard);
    const std::vector<fs::path> files = writeFiles(home.root(), count, size);

    Ends ends;
    testing::getWithin(platform::CoreRuntime::shared().spawn(
        sendBatch(files, phone.peerRecord(), platform::X25519PrivateKey::generate(), fernlatchPrologue,
                  InFlightJournal(home.root() / "inflight.json"), ends)));

    EXPECT_EQ(ends.failures, std::vector<std::string>{});
    EXPECT_EQ(ends.sent, count);
    ASSERT_TRUE(phone.waitUntilIdle());
    EXPECT_EQ(phone.offers().size(), files.size()) << "each file offered once";
    EXPECT_EQ(phone.doneTransfers().size(), files.size());
    EXPECT_EQ(phone.fileByteCount(), count * static_cast<std::int64_t>(size));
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
