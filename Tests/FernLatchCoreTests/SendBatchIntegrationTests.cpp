// The batch sender against a simulated phone over loopback: many files, several at once, each landing
// whole, the journal entered and cleared together, and a file listed twice never on two
// connections at once.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "FernLatchCore/SendBatch.h"
#include "Platform/CoreRuntime.h"
#include "Platform/SecureFile.h"
#include "Support/TempHome.h"
#include "SupportCore/SimulatedPhone.h"

namespace fernlatch {
namespace {

namespace fs = std::filesystem;
using testing::SimulatedPhone;

class Ends : public BatchObserver {
public:
    std::mutex lock;
    std::vector<std::size_t> sent;
    std::vector<std::string> failures;

    bool ended(std::size_t file, const std::optional<SentFile>& taken, std::exception_ptr failure) override {
        std::lock_guard guard(lock);
        if (taken) {
            sent.push_back(file);
            return true;
        }
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            failures.emplace_back(error.what());
        }
        return false;
    }
};

TEST(SendBatchTest, EveryFileLandsWholeAndTheJournalEndsEmpty) {
    testing::TempHome home;
    SimulatedPhone phone;
    const auto desktopKey = platform::X25519PrivateKey::generate();
    const InFlightJournal journal(home.root() / "inflight.json");
    std::vector<fs::path> files;
    for (int i = 0; i < 11; ++i) {
        const fs::path path = home.root() / ("photo-" + std::to_string(i) + ".jpg");
        // Sizes around the chunk, empty and small files among them.
        const std::size_t size = static_cast<std::size_t>(i % 3 == 0 ? i * 1000 : (i % 3) * kSendChunkBytes + i);
        Bytes content(size);
        for (std::size_t b = 0; b < size; ++b) content[b] = static_cast<std::uint8_t>(b * 7 + i);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(size));
        files.push_back(path);
    }
    files.push_back(files[4]);  // the same file twice: one transfer, never under way twice at once

    Ends ends;
    platform::CoreRuntime::shared()
        .spawn(sendBatch(files, phone.peerRecord(), desktopKey,
                         Bytes(kFernLatchPrologue.begin(), kFernLatchPrologue.end()), journal, ends))
        .get();

    EXPECT_EQ(ends.failures, std::vector<std::string>{});
    EXPECT_EQ(ends.sent.size(), files.size());
    ASSERT_TRUE(phone.waitUntilIdle());
    EXPECT_TRUE(phone.errors().empty());
    // The offers leave in the batch's order, each on its own connection; the phone reads its connections side
    // by side, so it may note two close offers the other way round.
    const auto offers = phone.offers();
    ASSERT_EQ(offers.size(), files.size());
    std::map<std::string, std::set<std::string>> transfers;  // by name
    for (const auto& offer : offers) transfers[offer.name].insert(offer.transfer_id);
    for (const fs::path& file : files) {
        const std::set<std::string>& ids = transfers[file.filename().string()];
        ASSERT_EQ(ids.size(), 1u) << file.filename() << ": one transfer, offered as often as listed";
        EXPECT_EQ(phone.fileBytes(*ids.begin()), platform::SecureFile::readAll(file)) << file.filename();
    }
    EXPECT_EQ(phone.doneTransfers().size(), files.size());
    EXPECT_TRUE(journal.snapshotEntries().empty());
}

}  // namespace
}  // namespace fernlatch
