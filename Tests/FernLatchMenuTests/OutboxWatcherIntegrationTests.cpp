// The outbox watcher with batches staged as the share helper stages them, the share-pending signal on a
// session bus of the test's own and simulated phones on loopback: what is sent to whom, the one
// notification of each batch, the batch folder deleted, the batch on the send queue's card beside the
// popover's sends and other batches, open batches whose helper is slow or stops, batches that must not lead
// the watcher outside their folder, and a planted batch of a million names.
#include <QThread>
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "FernLatchCore/ShareOutbox.h"
#include "FernLatchMenu/Services/OutboxWatcher.h"
#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenu/Services/SendTexts.h"
#include "FernLatchMenuTests/MenuTesting.h"
#include "FernLatchMenuTests/ServiceTesting.h"
#include "Platform/Base64.h"
#include "Platform/Crypto/X25519.h"
#include "Platform/Folder.h"
#include "Platform/StagingFolder.h"
#include "Support/LogCapture.h"
#include "Support/PrivateSessionBus.h"
#include "Support/WriteProtect.h"
#include "SupportCore/SimulatedPhone.h"

namespace fernlatch::menu {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fernlatch::testing::SimulatedPhone;
using Phase = SendQueue::Phase;
using Case = Phase::Case;
using testing::RecordingNotifier;
using testing::waitUntil;
using Calls = std::vector<std::string>;

struct StagedFile {
    std::string name;
    Bytes content;
};

// As many files as a send has under way to one phone at once, each `content`: movie0.mp4, movie1.mp4, ...
std::vector<StagedFile> movies(const Bytes& content) {
    std::vector<StagedFile> files;
    for (std::size_t i = 0; i < kFilesInFlight; ++i) files.push_back({"movie" + std::to_string(i) + ".mp4", content});
    return files;
}

class OutboxWatcherIntegrationTests : public ::testing::Test, protected testing::SendingHome {
protected:
    fs::path outbox() const { return ShareOutbox::outboxRoot(*home.folders().appGroup); }

    // A batch folder with these files and, unless told otherwise, a manifest that lists them: a batch as a
    // helper that staged it whole leaves it (every helper before the open batch, and one done with it).
    fs::path stage(const std::string& id, const std::vector<StagedFile>& files,
                   std::optional<std::vector<std::string>> targets = std::nullopt,
                   std::optional<std::string> manifestText = std::nullopt,
                   std::optional<std::vector<std::string>> sources = std::nullopt) {
        const fs::path batch = outbox() / id;
        fs::create_directories(batch);
        std::vector<std::string> names;
        for (const StagedFile& file : files) {
            testing::writeFile(batch / file.name, file.content);
            names.push_back(file.name);
        }
        if (!manifestText) manifestText = ShareOutbox::encodeManifest({id, 1718000000000, names, targets, sources});
        testing::writeFile(batch / ShareOutbox::manifestName, toBytes(*manifestText));
        return batch;
    }

    // A batch opened as the share helper opens one, planning `planned` (with these sizes), held by
    // `helper` as by the helper's process: no file is handed over yet.
    fs::path open(const std::string& id, const std::vector<std::string>& planned, std::vector<std::int64_t> sizes,
                  std::optional<platform::StagingFolder>& helper) {
        helper.emplace(outbox() / ("." + id));
        fs::create_directories(helper->path() / ShareOutbox::incomingFolderName);
        ShareOutbox::Manifest manifest{id, 1718000000000, planned, std::nullopt};
        manifest.sizes = std::move(sizes);
        testing::writeFile(helper->path() / ShareOutbox::stagingManifestName,
                           toBytes(ShareOutbox::encodeManifest(manifest)));
        fs::rename(helper->path(), outbox() / id);
        ShareOutbox::postPending();
        return outbox() / id;
    }

    // Hands one file of an open batch over: written whole beside it, then moved up under its name.
    static void handOver(const fs::path& batch, const StagedFile& file) {
        testing::writeFile(batch / ShareOutbox::incomingFolderName / file.name, file.content);
        fs::rename(batch / ShareOutbox::incomingFolderName / file.name, batch / file.name);
        ShareOutbox::postPending();
    }

    // Whether the phone holds the whole file.
    static bool holds(const SimulatedPhone& phone, const StagedFile& file) {
        for (const auto& offer : phone.offers()) {
            if (offer.name == file.name && phone.fileBytes(offer.transfer_id) == file.content) return true;
        }
        return false;
    }

    void start(std::chrono::milliseconds interval = 30s) {
        watcher = std::make_unique<OutboxWatcher>(
            OutboxWatcher::Settings{.appGroup = home.folders().appGroup, .interval = interval}, *appState, notifier,
            queue);
        watcher->start();
    }

    // Waits until the batch folder is gone and nothing more is queued.
    bool handled(const fs::path& batch) {
        return waitUntil([&] { return !fs::exists(batch) && !queue.isBusy(); });
    }

    // Names and contents of what the phone was offered and holds, once it has read all it was sent.
    static std::vector<std::pair<std::string, Bytes>> received(const SimulatedPhone& phone) {
        EXPECT_TRUE(phone.waitUntilIdle());
        std::vector<std::pair<std::string, Bytes>> files;
        for (const auto& offer : phone.offers()) files.emplace_back(offer.name, phone.fileBytes(offer.transfer_id));
        return files;
    }

    fernlatch::testing::PrivateSessionBus bus;
    Preferences& preferences = *home.preferences;
    std::unique_ptr<OutboxWatcher> watcher;

    const Bytes photo = testing::patternBytes(300'000, 1);
    const Bytes notes = testing::patternBytes(5'000, 2);
};

TEST_F(OutboxWatcherIntegrationTests, ABatchWithoutTargetsGoesToTheDefaultPhoneOnTheSignalWithOneNotification) {
    SimulatedPhone pixel;
    SimulatedPhone tablet;
    home.pair({pixel.pairedAs("Pixel", 100), tablet.pairedAs("Tablet", 200)});
    appState->reloadPeers();
    appState->choosePhone(pixel.publicKeyBase64());
    preferences.setDisplayName("My Pixel", pixel.publicKeyBase64());
    start();
    ASSERT_TRUE(notifier.calls.empty());

    const fs::path batch = stage("B1", {{"photo.jpg", photo}, {"notes.txt", notes}});
    ShareOutbox::postPending();
    ASSERT_TRUE(handled(batch));

    EXPECT_EQ(notifier.calls, (Calls{"summary Sent 2 files to My Pixel | "}));
    EXPECT_EQ(received(pixel),
              (std::vector<std::pair<std::string, Bytes>>{{"photo.jpg", photo}, {"notes.txt", notes}}));
    EXPECT_TRUE(tablet.offers().empty());
    EXPECT_FALSE(fs::exists(batch));
    // The popover's card showed the batch and ends done.
    ASSERT_FALSE(phases.empty());
    EXPECT_EQ(phases.front(), Phase::running("My Pixel", {1, 2, 0, 305'000}));
    EXPECT_EQ(phases.back(), Phase::done(2, 305'000, phases.back().durationSeconds, "My Pixel"));
}

// The copies go with their batch, so a sent file is listed under the file the helper copied it from, once per
// phone, and only while that file is there to show; a file whose source is not known is sent but not listed.
TEST_F(OutboxWatcherIntegrationTests, EachFileSentIsListedInTheRecentFilesUnderTheFileItWasSharedFrom) {
    SimulatedPhone pixel;
    SimulatedPhone tablet;
    home.pair({pixel.pairedAs("Pixel", 100), tablet.pairedAs("Tablet", 200)});
    const fs::path documents = home.home.root() / "Documents";
    const fs::path kept = testing::writeFile(documents / "photo.jpg", photo);
    const fs::path moved = documents / "moved.txt";  // shared, then moved away before the send
    fs::create_directories(documents / "a folder");
    start();

    const std::vector<StagedFile> files = {{"photo.jpg", photo},
                                           {"moved.txt", notes},
                                           {"folder.txt", notes},
                                           {"relative.txt", notes},
                                           {"unnamed.txt", notes}};
    const std::vector<std::string> sources = {kept.string(), moved.string(), (documents / "a folder").string(),
                                              "Documents/relative.txt", ""};
    const fs::path batch =
        stage("B1", files, std::vector<std::string>{pixel.publicKeyBase64(), tablet.publicKeyBase64()}, std::nullopt,
              sources);
    ShareOutbox::postPending();
    ASSERT_TRUE(handled(batch));
    EXPECT_EQ(received(pixel).size(), files.size());

    const std::vector<FileLog>& recent = appState->recentFiles().value();
    ASSERT_EQ(recent.size(), 2u) << "only the file still at its place is listed, once for each phone";
    for (const FileLog& entry : recent) {
        EXPECT_EQ(entry.path, kept);
        EXPECT_EQ(entry.bytes, static_cast<std::int64_t>(photo.size()));
        EXPECT_EQ(entry.direction, FileLog::Direction::sent);
    }
    EXPECT_EQ(recent[0].peerName, "Tablet");  // newest first
    EXPECT_EQ(recent[1].peerName, "Pixel");
    EXPECT_EQ(recent[1].peerPubkey, pixel.publicKeyBase64());

    // A manifest of a helper that names no sources: sent, and nothing names the copies that went.
    const fs::path older = stage("B2", {{"notes.txt", notes}}, std::vector<std::string>{pixel.publicKeyBase64()});
    ShareOutbox::postPending();
    ASSERT_TRUE(handled(older));
    EXPECT_EQ(received(pixel).size(), files.size() + 1);
    EXPECT_EQ(appState->recentFiles().value().size(), 2u);
}

TEST_F(OutboxWatcherIntegrationTests, TargetKeysSendToEachNamedPhoneAndNeverFallBackToTheDefault) {
    SimulatedPhone pixel;
    SimulatedPhone tablet;
    home.pair({pixel.pairedAs("Pixel", 100), tablet.pairedAs("Tablet", 200)});
    start();

    const std::string unknown = platform::base64Encode(platform::X25519PrivateKey::generate().publicKey().raw());
    fs::path batch = stage("B1", {{"photo.jpg", photo}},
                           std::vector<std::string>{pixel.publicKeyBase64(), tablet.publicKeyBase64()});
    ShareOutbox::postPending();
    ASSERT_TRUE(handled(batch));
    EXPECT_EQ(notifier.calls, (Calls{"summary Sent 1 file to Pixel, Tablet | "}));
    EXPECT_EQ(received(pixel).size(), 1u);
    EXPECT_EQ(received(tablet).size(), 1u);
    EXPECT_EQ(phases.back(), Phase::done(2, 600'000, phases.back().durationSeconds, "Pixel, Tablet"));

    batch = stage("B2", {{"notes.txt", notes}}, std::vector<std::string>{unknown, tablet.publicKeyBase64()});
    ShareOutbox::postPending();
    ASSERT_TRUE(handled(batch));
    EXPECT_EQ(notifier.calls.back(), "summary Sent notes.txt to Tablet | ");
    EXPECT_EQ(received(pixel).size(), 1u);

    batch = stage("B3", {{"notes.txt", notes}}, std::vector<std::string>{unknown});
    ShareOutbox::postPending();
    ASSERT_TRUE(handled(batch));
    EXPECT_EQ(notifier.calls.back(), "summary Not sent | No paired phone matched. Pair a phone, then share again.");
    EXPECT_EQ(received(pixel).size() + received(tablet).size(), 3u);
    // Each batch keeps its own summary: none replaces another's.
    EXPECT_EQ(notifier.summaryPhones, (std::vector<std::string>{"B1", "B2", "B3"}));
}

// A quit in the middle of a batch: at the next start each phone gets only the files it had not had, what
// the batch listed twice as often as it was listed, and the summary counts what the first run sent too.
TEST_F(OutboxWatcherIntegrationTests, ABatchCutOffByQuittingSendsEachPhoneOnlyTheRestAtTheNextStart) {
    const Bytes movie = testing::patternBytes(32 << 20, 4);
    SimulatedPhone pixel;
    // The movie's copy stops part way; the smaller files land whole.
    pixel.setBehaviour(SimulatedPhone::Behaviour::holdingAfter(400'000));
    SimulatedPhone tablet;
    home.pair({pixel.pairedAs("Pixel", 100), tablet.pairedAs("Tablet", 200)});
    start();
    const fs::path batch = outbox() / "B1";
    testing::writeFile(batch / "photo.jpg", photo);
    testing::writeFile(batch / "notes.txt", notes);
    testing::writeFile(batch / "movie.mp4", movie);
    const std::vector<std::string> listed = {"photo.jpg", "notes.txt", "movie.mp4", "notes.txt"};
    testing::writeFile(
        batch / ShareOutbox::manifestName,
        toBytes(ShareOutbox::encodeManifest(
            {"B1", 1, listed, std::vector<std::string>{pixel.publicKeyBase64(), tablet.publicKeyBase64()}})));
    ShareOutbox::postPending();
    // Until the record notes the three small files as the pixel's: a file the phone holds but whose end the
    // sender had not seen yet is not sent, and goes again.
    ASSERT_TRUE(waitUntil([&] {
        const auto sent = ShareOutbox::sentFiles(*platform::Folder::open(batch));
        return sent.contains(pixel.publicKeyBase64()) && sent.at(pixel.publicKeyBase64()).size() == 3 &&
               pixel.fileByteCount() >= std::int64_t(photo.size() + 2 * notes.size()) + 400'000;
    }));

    // The program ends: the watcher goes first, and the send stops before its next chunk.
    watcher.reset();
    queue.cancel();
    pixel.release();
    ASSERT_TRUE(waitUntil([&] { return !queue.isBusy(); }));
    // The phone has read what the cut connection carried, so its partial copy is what it resumes from.
    ASSERT_TRUE(pixel.waitUntilIdle());
    ASSERT_TRUE(fs::exists(batch / ShareOutbox::manifestName));
    EXPECT_TRUE(notifier.calls.empty());
    const std::size_t offeredBeforeQuit = pixel.offers().size();
    const std::vector<std::string> wholeBeforeQuit = pixel.doneTransfers();

    start();
    ASSERT_TRUE(handled(batch));
    // Files go to a phone side by side, so it sees them in no fixed order: what counts is what it holds whole
    // at the end, each listed file as often as it was listed.
    const auto landed = [](const SimulatedPhone& phone) {
        EXPECT_TRUE(phone.waitUntilIdle());
        const std::vector<transport::FileOffer> offers = phone.offers();
        std::multiset<std::string> names;
        for (const std::string& id : phone.doneTransfers())
            names.insert(std::ranges::find(offers, id, &transport::FileOffer::transfer_id)->name);
        return names;
    };
    const std::multiset<std::string> whole(listed.begin(), listed.end());
    EXPECT_EQ(landed(pixel), whole);
    EXPECT_EQ(landed(tablet), whole);
    // The second run offers the pixel only what it did not hold whole: the movie again, where its copy ended.
    const std::vector<transport::FileOffer> offers = pixel.offers();
    const std::span<const transport::FileOffer> again(offers.begin() + std::ptrdiff_t(offeredBeforeQuit), offers.end());
    for (const transport::FileOffer& offer : again)
        EXPECT_EQ(std::ranges::count(wholeBeforeQuit, offer.transfer_id), 0) << offer.name << " was whole already";
    const auto movieAgain = std::ranges::find(again, "movie.mp4", &transport::FileOffer::name);
    ASSERT_NE(movieAgain, again.end());
    EXPECT_EQ(pixel.fileBytes(movieAgain->transfer_id), movie);
    EXPECT_EQ(notifier.calls, (Calls{"summary Sent 4 files to Pixel, Tablet | "}));
    EXPECT_EQ(phases.back().kind, Case::done);

    // A batch whose every phone had every file before the quit is only summed up.
    const fs::path sent = stage("B2", {{"notes.txt", notes}}, std::vector<std::string>{tablet.publicKeyBase64()});
    ShareOutbox::recordSent(*platform::Folder::open(sent), tablet.publicKeyBase64(), "notes.txt");
    ShareOutbox::postPending();
    ASSERT_TRUE(handled(sent));
    EXPECT_EQ(notifier.calls.back(), "summary Sent notes.txt to Tablet | ");
    EXPECT_EQ(tablet.offers().size(), listed.size()) << "nothing more was offered";

    // A manifest that lists the batch's own entries, the manifest and a file under the record's name among
    // them, has only its other files sent.
    const std::vector<std::string> phones{pixel.publicKeyBase64(), tablet.publicKeyBase64()};
    const fs::path own =
        stage("B3", {{"notes.txt", notes}, {std::string(ShareOutbox::sentRecordName), toBytes("one\ntwo\n")}}, phones,
              ShareOutbox::encodeManifest({"B3", 1, {"notes.txt", "manifest.json", "sent.jsonl"}, phones}));
    const std::size_t offeredBefore = pixel.offers().size();
    ShareOutbox::postPending();
    ASSERT_TRUE(handled(own));
    for (const SimulatedPhone* phone : {&pixel, &tablet}) {
        EXPECT_EQ(received(*phone).back(), (std::pair<std::string, Bytes>{"notes.txt", notes}));
    }
    EXPECT_EQ(pixel.offers().size(), offeredBefore + 1);
}

TEST_F(OutboxWatcherIntegrationTests, BatchesLeftBeforeTheStartAreSentAtOnceAndLaterOnesByTheTimer) {
    SimulatedPhone pixel;
    home.pair({pixel.pairedAs("Pixel", 100)});
    const fs::path early = stage("EARLY", {{"photo.jpg", photo}});
    start(1h);  // only the look at the start can find it
    ASSERT_TRUE(handled(early));
    EXPECT_EQ(notifier.calls, (Calls{"summary Sent photo.jpg to Pixel | "}));
    watcher.reset();
    start(100ms);

    const fs::path late = stage("LATE", {{"notes.txt", notes}});  // no signal
    ASSERT_TRUE(handled(late));
    EXPECT_EQ(notifier.calls.back(), "summary Sent notes.txt to Pixel | ");
}

TEST_F(OutboxWatcherIntegrationTests, ABatchThatCannotBeDeletedIsSentOnceInARun) {
    SimulatedPhone pixel;
    home.pair({pixel.pairedAs("Pixel", 100)});
    const fs::path stuck = stage("STUCK", {{"photo.jpg", photo}});
    const fernlatch::testing::WriteProtect locked(stuck);  // its files cannot be removed
    start(20ms);
    ASSERT_TRUE(waitUntil([&] { return !notifier.calls.empty() && !queue.isBusy(); }));
    // Each later batch is found by a later drain, which must leave the stuck one alone.
    for (const std::string id : {"LATER1", "LATER2", "LATER3"}) {
        ASSERT_TRUE(handled(stage(id, {{"notes.txt", notes}})));
    }
    EXPECT_TRUE(fs::exists(stuck / ShareOutbox::manifestName));
    EXPECT_EQ(received(pixel).size(), 4u);
    EXPECT_EQ(notifier.calls, (Calls{"summary Sent photo.jpg to Pixel | ", "summary Sent notes.txt to Pixel | ",
                                     "summary Sent notes.txt to Pixel | ", "summary Sent notes.txt to Pixel | "}));
}

TEST_F(OutboxWatcherIntegrationTests, WhatABatchMustNotSendIsSkippedAndWhatCannotBeReadIsDropped) {
    SimulatedPhone pixel;
    home.pair({pixel.pairedAs("Pixel", 100)});
    const Bytes secret = toBytes("private key material outside the batch");
    const fs::path outside = testing::writeFile(home.home.root() / "secret.txt", secret);
    fernlatch::testing::LogCapture log;
    start();

    struct Batch {
        std::string name;
        std::vector<StagedFile> files;
        std::vector<std::string> listed;  // the manifest's names
        std::optional<std::string> manifestText;
        std::function<void(const fs::path&)> prepare;
        Calls calls;
        std::vector<std::string> logLines;
    };
    const std::vector<Batch> batches{
        {"a symbolic link to a file outside",
         {{"notes.txt", notes}},
         {"link.txt", "notes.txt"},
         std::nullopt,
         [&](const fs::path& batch) { fs::create_symlink(outside, batch / "link.txt"); },
         {"summary Sent notes.txt to Pixel | "},
         {}},
        {"a name that leaves the folder",
         {{"notes.txt", notes}},
         {"../../../secret.txt", "../secret.txt", "notes.txt", "sub/notes.txt", "", ".", ".."},
         std::nullopt,
         [&](const fs::path& batch) { testing::writeFile(batch.parent_path() / "secret.txt", secret); },
         {"summary Sent notes.txt to Pixel | "},
         {}},
        {"a missing file of three",
         {{"photo.jpg", photo}, {"notes.txt", notes}},
         {"photo.jpg", "gone.txt", "notes.txt"},
         std::nullopt,
         {},
         {"summary Sent 2 files to Pixel | "},
         {}},
        {"only missing files", {}, {"gone.txt"}, std::nullopt, {}, {}, {}},
        {"a manifest that is not JSON",
         {{"notes.txt", notes}},
         {},
         "{\"id\": \"X\", \"files\": [",
         {},
         {},
         {"unreadable manifest; dropping batch"}},
        {"a manifest without files",
         {{"notes.txt", notes}},
         {},
         "{\"id\":\"X\",\"createdAtMs\":1}",
         {},
         {},
         {"unreadable manifest; dropping batch"}},
    };
    for (const Batch& b : batches) {
        SCOPED_TRACE(b.name);
        const fs::path batch = outbox() / "BATCH";
        fs::create_directories(batch);
        for (const StagedFile& file : b.files) testing::writeFile(batch / file.name, file.content);
        if (b.prepare) b.prepare(batch);
        const std::string manifest =
            b.manifestText.value_or(ShareOutbox::encodeManifest({"BATCH", 1, b.listed, std::nullopt}));
        testing::writeFile(batch / ShareOutbox::manifestName, toBytes(manifest));
        notifier.calls.clear();
        const std::size_t linesBefore = log.lines().size();

        ShareOutbox::postPending();
        ASSERT_TRUE(handled(batch));
        EXPECT_EQ(notifier.calls, b.calls);
        const std::vector<std::string> lines = log.lines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(linesBefore), lines.end()),
                  b.logLines);
        std::error_code ignored;
        fs::remove(outbox() / "secret.txt", ignored);
    }
    for (const auto& [name, bytes] : received(pixel)) {
        EXPECT_NE(bytes, secret) << name;
        EXPECT_TRUE(name == "notes.txt" || name == "photo.jpg") << name;
    }
    EXPECT_EQ(received(pixel).size(), 4u);
}

TEST_F(OutboxWatcherIntegrationTests, WhatIsNotAReadyBatchIsLeftAlone) {
    SimulatedPhone pixel;
    home.pair({pixel.pairedAs("Pixel", 100)});
    fs::create_directories(outbox() / "STAGING");
    testing::writeFile(outbox() / "STAGING" / "photo.jpg", photo);  // no manifest yet
    stage(".HIDDEN", {{"photo.jpg", photo}});                       // still being staged
    testing::writeFile(outbox() / "stray.json", toBytes("{}"));
    // A link to a complete batch elsewhere is not a batch of the outbox.
    const fs::path elsewhere = home.home.root() / "elsewhere";
    testing::writeFile(elsewhere / "photo.jpg", photo);
    testing::writeFile(elsewhere / ShareOutbox::manifestName,
                       toBytes(ShareOutbox::encodeManifest({"LINKED", 1, {"photo.jpg"}, std::nullopt})));
    fs::create_directory_symlink(elsewhere, outbox() / "LINKED");
    start();
    // A batch that is ready, handled by a later look than the one that passed the others over.
    const fs::path ready = stage("READY", {{"notes.txt", notes}});
    ShareOutbox::postPending();
    ASSERT_TRUE(handled(ready));
    EXPECT_TRUE(fs::exists(outbox() / "STAGING" / "photo.jpg"));
    EXPECT_TRUE(fs::exists(outbox() / ".HIDDEN" / ShareOutbox::manifestName));
    EXPECT_TRUE(fs::exists(outbox() / "stray.json"));
    EXPECT_TRUE(fs::exists(elsewhere / "photo.jpg"));
    EXPECT_EQ(notifier.calls, (Calls{"summary Sent notes.txt to Pixel | "}));
    EXPECT_EQ(received(pixel), (std::vector<std::pair<std::string, Bytes>>{{"notes.txt", notes}}));
}

TEST_F(OutboxWatcherIntegrationTests, PhonesThatGetNothingAreCountedAndTheCardShowsTheLastFailure) {
    SimulatedPhone pixel(SimulatedPhone::Start::later);  // out of reach
    SimulatedPhone tablet;
    SimulatedPhone declining;
    declining.setBehaviour(SimulatedPhone::Behaviour::answering(SimulatedPhone::OfferAnswer::decline));
    home.pair({pixel.pairedAs("Pixel", 100), tablet.pairedAs("Tablet", 200), declining.pairedAs("Watch", 300)});
    start();

    fs::path batch = stage("B1", {{"photo.jpg", photo}, {"notes.txt", notes}},
                           std::vector<std::string>{pixel.publicKeyBase64(), tablet.publicKeyBase64()});
    ShareOutbox::postPending();
    ASSERT_TRUE(handled(batch));
    EXPECT_EQ(notifier.calls, (Calls{"summary Shared 2 files: Pixel 0 of 2, Tablet 2 of 2 | "}));
    EXPECT_EQ(phases.back(), Phase::failed("Couldn't reach Pixel. Check that it's on the same Wi-Fi.", "Pixel"));

    // A phone that declines gets no more offers of the batch; peer sync hears of it.
    batch = stage("B2", {{"photo.jpg", photo}, {"notes.txt", notes}},
                  std::vector<std::string>{declining.publicKeyBase64()});
    ShareOutbox::postPending();
    ASSERT_TRUE(handled(batch));
    EXPECT_EQ(notifier.calls.back(), "summary Sent 0 of 2 files to Watch. Share the rest again. | ");
    EXPECT_EQ(phases.back(), Phase::failed("Watch declined.", "Watch"));
    EXPECT_EQ(declining.offers().size(), 1u);
    EXPECT_EQ(notifier.calls, (Calls{"summary Shared 2 files: Pixel 0 of 2, Tablet 2 of 2 | ",
                                     "message Watch declined | The file wasn't sent.",
                                     "summary Sent 0 of 2 files to Watch. Share the rest again. | "}));
}

// A phone that is slow but honest (it reads at an app's slow pace, pausing after each chunk for twice the
// limits on a phone that stopped) gets the whole batch, each file once, and the summary counts each.
TEST_F(OutboxWatcherIntegrationTests, ASlowButHonestPhoneGetsTheWholeBatchAndTheSummaryCountsEachFile) {
    using namespace std::chrono_literals;
    constexpr std::int64_t chunk = 1 << 20;
    SimulatedPhone pixel(SimulatedPhone::Start::later);
    pixel.limitReceiveBuffer(64 * 1024);
    pixel.setBehaviour(SimulatedPhone::Behaviour::readingAt(chunk));
    pixel.start();
    home.pair({pixel.pairedAs("Pixel", 100)});
    SendTimings timings;
    timings.stallTimeout = 500ms;
    timings.phoneEndTimeout = 500ms;
    SendQueue patient(*appState, peerSync, timings);
    OutboxWatcher watching({.appGroup = home.folders().appGroup, .interval = 30s}, *appState, notifier, patient);
    watching.start();
    std::vector<StagedFile> files;
    for (int i = 0; i < 4; ++i) {
        files.push_back({"photo" + std::to_string(i) + ".jpg", testing::patternBytes(2 * chunk + 17, i)});
    }

    const fs::path batch = stage("B1", files, std::vector<std::string>{pixel.publicKeyBase64()});
    ShareOutbox::postPending();
    ASSERT_TRUE(waitUntil([&] { return !fs::exists(batch) && !patient.isBusy(); }));

    EXPECT_EQ(notifier.calls, (Calls{"summary Sent 4 files to Pixel | "}));
    const auto landed = received(pixel);
    ASSERT_EQ(landed.size(), files.size()) << "each file offered once";
    for (const StagedFile& file : files) EXPECT_TRUE(holds(pixel, file)) << file.name;
    EXPECT_EQ(pixel.fileByteCount(), 4 * (2 * chunk + 17)) << "no byte was sent twice";
}

// As the popover's sends do: a phone that could not take a file is not tried again for the next one.
TEST_F(OutboxWatcherIntegrationTests, APhoneThatFailsAFileGetsNoMoreOfTheBatch) {
    SimulatedPhone pixel;
    // The first offer gets an answer for another transfer: the send of that file fails.
    pixel.script({SimulatedPhone::Behaviour::answering(SimulatedPhone::OfferAnswer::resumeOtherTransfer)});
    home.pair({pixel.pairedAs("Pixel", 100)});
    start();

    const fs::path batch =
        stage("B1", {{"photo.jpg", photo}, {"notes.txt", notes}}, std::vector<std::string>{pixel.publicKeyBase64()});
    ShareOutbox::postPending();
    ASSERT_TRUE(handled(batch));
    EXPECT_EQ(notifier.calls, (Calls{"summary Sent 0 of 2 files to Pixel. Share the rest again. | "}));
    EXPECT_EQ(phases.back(),
              Phase::failed("Pixel stopped answering. Check that it's still on the same Wi-Fi.", "Pixel"));
    EXPECT_EQ(pixel.offers().size(), 1u) << "the phone was offered the file after the failed one";
}

// A file that goes away while earlier ones of the same send are under way (as many as go at once) is named
// as gone, whichever sends it; the phone is not blamed.
TEST_F(OutboxWatcherIntegrationTests, AFileThatGoesAwayMidSendIsNamedNotThePhone) {
    // Far more than the phone takes before it holds and its receive buffer holds besides, so that each movie
    // stays in the middle of its bytes until the phone lets go: none makes room for the next file.
    const Bytes movie = testing::patternBytes(2 * 1024 * 1024, 3);
    struct Way {
        std::string name;
        // Starts sending the movies then notes.txt to the phone; returns where notes.txt is.
        std::function<fs::path(const SimulatedPhone&)> send;
    };
    const std::vector<Way> ways{
        {"the popover's send",
         [this, &movie](const SimulatedPhone& phone) {
             const fs::path folder = home.home.root() / "files";
             std::vector<fs::path> files;
             for (const StagedFile& staged : movies(movie)) {
                 files.push_back(testing::writeFile(folder / staged.name, staged.content));
             }
             const fs::path second = files.emplace_back(testing::writeFile(folder / "notes.txt", notes));
             EXPECT_TRUE(popoverSends.send(files, {phone.pairedAs("Pixel", 100)}));
             return second;
         }},
        {"an outbox batch",
         [this, &movie](const SimulatedPhone& phone) {
             auto files = movies(movie);
             files.push_back({"notes.txt", notes});
             const fs::path batch = stage("B1", files, std::vector<std::string>{phone.publicKeyBase64()});
             ShareOutbox::postPending();
             return batch / "notes.txt";
         }},
    };
    start();
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        SimulatedPhone pixel(SimulatedPhone::Start::later);
        pixel.limitReceiveBuffer(256 * 1024);
        pixel.start();
        pixel.setBehaviour(SimulatedPhone::Behaviour::holdingAfter(100'000));
        home.pair({pixel.pairedAs("Pixel", 100)});
        appState->reloadPeers();
        phases.clear();

        const fs::path second = way.send(pixel);
        ASSERT_TRUE(waitUntil([&] { return pixel.offers().size() == kFilesInFlight; }));
        fs::remove(second);
        pixel.release();
        ASSERT_TRUE(
            waitUntil([&] { return !queue.isBusy() && !phases.empty() && phases.back().kind != Case::running; }));
        EXPECT_EQ(phases.back(), Phase::failed("notes.txt is no longer there.", "Pixel"));
        ASSERT_EQ(pixel.offers().size(), kFilesInFlight) << "the gone file was offered";
        EXPECT_EQ(pixel.offers().front().name, "movie0.mp4");
    }
}

TEST_F(OutboxWatcherIntegrationTests, APhonePairedWithAnotherKeyOfThisComputerIsSkippedAndNamed) {
    SimulatedPhone pixel;
    SimulatedPhone tablet;
    PeerRecord stale = pixel.pairedAs("Pixel", 100);
    stale.self_pubkey = platform::base64Encode(platform::X25519PrivateKey::generate().publicKey().raw());
    home.pair({stale, tablet.pairedAs("Tablet", 200)});
    start();

    fs::path batch = stage("B1", {{"notes.txt", notes}}, std::vector<std::string>{pixel.publicKeyBase64()});
    ShareOutbox::postPending();
    ASSERT_TRUE(handled(batch));
    EXPECT_EQ(notifier.calls, (Calls{"summary Not sent | Pair Pixel again to send to it."}));
    EXPECT_EQ(phases.back(), Phase::failed("Pair Pixel again to send to it.", "Pixel"));

    batch = stage("B2", {{"notes.txt", notes}},
                  std::vector<std::string>{pixel.publicKeyBase64(), tablet.publicKeyBase64()});
    ShareOutbox::postPending();
    ASSERT_TRUE(handled(batch));
    EXPECT_EQ(notifier.calls.back(), "summary Sent notes.txt to Tablet. Pair Pixel again to send to it. | ");
    EXPECT_EQ(phases.back().kind, Case::failed) << "a batch that skipped a phone did not reach every phone";
    EXPECT_TRUE(pixel.offers().empty());
}

// A share made while a send runs is counted on the card at once, and each batch keeps its own summary.
// Sends to different phones go side by side; a share to the phone a send is busy with takes its turn.
TEST_F(OutboxWatcherIntegrationTests, SharesMadeDuringASendAreCountedAtOnceAndEachKeepsItsOwnSummary) {
    const Bytes own = testing::patternBytes(4 << 20, 3);
    SimulatedPhone pixel;   // the popover's phone, and the second share's
    SimulatedPhone tablet;  // the first share's
    pixel.script({SimulatedPhone::Behaviour::holdingAfter(1)});
    home.pair({pixel.pairedAs("Pixel", 100), tablet.pairedAs("Tablet", 200)});
    appState->reloadPeers();
    start();
    const fs::path mine = testing::writeFile(home.home.root() / "own.bin", own);
    ASSERT_TRUE(popoverSends.send({mine}, {pixel.pairedAs("Pixel", 100)}));
    ASSERT_TRUE(waitUntil([&] { return pixel.fileByteCount() > 0 && queue.phase().value().busy(); }));

    const fs::path toTablet =
        stage("B1", {{"photo.jpg", photo}, {"notes.txt", notes}}, std::vector<std::string>{tablet.publicKeyBase64()});
    const fs::path toPixel = stage("B2", {{"notes.txt", notes}}, std::vector<std::string>{pixel.publicKeyBase64()});
    ShareOutbox::postPending();
    ASSERT_TRUE(waitUntil([&] { return queue.sendsWaiting().value() == 2; })) << "the shares were not counted";
    EXPECT_EQ(queue.phase().value().peerName, "Pixel") << "the card stays with the send it showed";
    // The share to the tablet goes while the pixel is held; the one to the pixel waits for its turn.
    ASSERT_TRUE(waitUntil([&] { return !fs::exists(toTablet); }));
    EXPECT_EQ(notifier.calls, (Calls{"summary Sent 2 files to Tablet | "}));
    EXPECT_EQ(pixel.offers().size(), 1u);
    EXPECT_TRUE(fs::exists(toPixel));
    EXPECT_EQ(queue.sendsWaiting().value(), 1);

    pixel.release();
    ASSERT_TRUE(handled(toPixel));
    EXPECT_EQ(notifier.calls, (Calls{"summary Sent 2 files to Tablet | ", "summary Sent notes.txt to Pixel | "}));
    EXPECT_EQ(notifier.summaryPhones, (std::vector<std::string>{"B1", "B2"}));
    EXPECT_EQ(received(pixel), (std::vector<std::pair<std::string, Bytes>>{{"own.bin", own}, {"notes.txt", notes}}));
    EXPECT_EQ(received(tablet),
              (std::vector<std::pair<std::string, Bytes>>{{"photo.jpg", photo}, {"notes.txt", notes}}));
    EXPECT_EQ(queue.sendsWaiting().value(), 0);
}

// The card's Cancel stops a batch as it stops the popover's sends, and the card says what went; the batch is
// still summed up, every phone it did not come to counted as one that got nothing, and its folder goes.
TEST_F(OutboxWatcherIntegrationTests, ACancelledBatchIsSummedUpAndGoesAndTheCardSaysWhatWent) {
    SimulatedPhone pixel;
    pixel.script({SimulatedPhone::Behaviour::holdingAfter(100'000)});
    SimulatedPhone tablet;
    home.pair({pixel.pairedAs("Pixel", 100), tablet.pairedAs("Tablet", 200)});
    start();
    const Bytes movie = testing::patternBytes(32 << 20, 4);

    const fs::path batch = stage("B1", {{"movie.mp4", movie}, {"notes.txt", notes}},
                                 std::vector<std::string>{pixel.publicKeyBase64(), tablet.publicKeyBase64()});
    ShareOutbox::postPending();
    // Until the program counts notes.txt sent, once the phone ended its connection after it landed it.
    ASSERT_TRUE(waitUntil([&] {
        const auto sent = ShareOutbox::sentFiles(*platform::Folder::open(batch));
        return pixel.fileByteCount() >= 100'000 && sent.contains(pixel.publicKeyBase64());
    }));
    queue.cancel();
    pixel.release();
    ASSERT_TRUE(handled(batch));
    // notes.txt went beside the held movie.
    EXPECT_EQ(notifier.calls, (Calls{"summary Shared 2 files: Pixel 1 of 2, Tablet 0 of 2 | "}));
    EXPECT_EQ(phases.back(), Phase::canceled("Canceled \u2014 1 of 2 sent to Pixel", "Pixel"));
    EXPECT_TRUE(tablet.offers().empty());
}

// The helper hands the batch's files over one by one: the first reaches the phone while the helper still
// holds the next back (it hands it over only once the phone holds the first), a file it passed over (one
// it could not read) is not waited for, and the batch is what its manifest lists in the end.
TEST_F(OutboxWatcherIntegrationTests, AnOpenBatchSendsEachFileAsItsHelperHandsItOver) {
    SimulatedPhone pixel;
    home.pair({pixel.pairedAs("Pixel", 100)});
    start();
    const StagedFile first{"photo.jpg", photo};
    const StagedFile last{"notes.txt", notes};

    std::optional<platform::StagingFolder> helper;
    const fs::path batch = open("B1", {"photo.jpg", "unreadable.txt", "notes.txt"}, {300'000, 7, 5'000}, helper);
    // Nothing is handed over yet: the card says the batch waits for its files.
    ASSERT_TRUE(waitUntil([&] { return queue.phase().value().kind == Case::waiting; }));
    EXPECT_EQ(queue.phase().value(), Phase::waiting("Pixel", {1, 3, 0, 305'007}));
    handOver(batch, first);
    ASSERT_TRUE(waitUntil([&] { return holds(pixel, first); }));
    EXPECT_TRUE(queue.isBusy()) << "the batch waits for the rest";
    handOver(batch, last);
    testing::writeFile(batch / ShareOutbox::manifestName,
                       toBytes(ShareOutbox::encodeManifest({"B1", 1718000000000, {"photo.jpg", "notes.txt"}, {}})));
    fs::remove(batch / ShareOutbox::stagingManifestName);
    fs::remove(batch / ShareOutbox::incomingFolderName);
    helper.reset();
    ShareOutbox::postPending();
    ASSERT_TRUE(handled(batch));

    EXPECT_EQ(received(pixel),
              (std::vector<std::pair<std::string, Bytes>>{{"photo.jpg", photo}, {"notes.txt", notes}}));
    EXPECT_EQ(notifier.calls, (Calls{"summary Sent 2 files to Pixel | "}));
    ASSERT_FALSE(phases.empty());
    // The card counts the files planned, those still to come at the size the helper planned.
    EXPECT_EQ(phases.front().progress, (SendQueue::Progress{1, 3, 0, 305'007}));
    EXPECT_EQ(phases.back(), Phase::done(2, 305'000, phases.back().durationSeconds, "Pixel"));
}

// A helper that ends mid-copy (killed, say) lets go of its batch: what it handed over whole is sent, the
// copy it had under way never is, and the batch fails as stopped. One cancelled in the share window after
// a file went, which took its remaining copies with it, fails alike.
TEST_F(OutboxWatcherIntegrationTests, ABatchWhoseHelperStoppedSendsOnlyWholeFilesAndFails) {
    const std::string stopped(sendTexts::shareStopped);
    const Bytes movie = testing::patternBytes(1 << 20, 5);
    struct Ending {
        std::string name;
        std::function<void(const fs::path& batch, std::optional<platform::StagingFolder>& helper)> stop;
    };
    const std::vector<Ending> endings{
        {"killed mid-copy",
         [&](const fs::path& batch, std::optional<platform::StagingFolder>& helper) {
             testing::writeFile(batch / ShareOutbox::incomingFolderName / "movie.mp4",
                                Bytes(movie.begin(), movie.begin() + movie.size() / 2));
             helper.reset();
         }},
        {"cancelled in the share window",
         [&](const fs::path& batch, std::optional<platform::StagingFolder>& helper) {
             // As the helper ends a cancelled batch: the manifest lists what it handed over, and the copy it
             // had under way, its plan and what it handed over go.
             testing::writeFile(batch / ShareOutbox::incomingFolderName / "movie.mp4",
                                Bytes(movie.begin(), movie.begin() + movie.size() / 2));
             ShareOutbox::Manifest end{batch.filename().string(), 1, {"photo.jpg"}, std::nullopt};
             end.failure = "cancelled";
             testing::writeFile(batch / ShareOutbox::manifestName, toBytes(ShareOutbox::encodeManifest(end)));
             fs::remove_all(batch / ShareOutbox::incomingFolderName);
             fs::remove(batch / ShareOutbox::stagingManifestName);
             fs::remove(batch / "photo.jpg");
             helper.reset();
         }},
    };
    start();
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        SimulatedPhone pixel;
        home.pair({pixel.pairedAs("Pixel", 100)});
        appState->reloadPeers();
        notifier.calls.clear();
        phases.clear();

        std::optional<platform::StagingFolder> helper;
        const fs::path batch = open("B1", {"photo.jpg", "movie.mp4", "notes.txt"}, {300'000, 1 << 20, 5'000}, helper);
        handOver(batch, {"photo.jpg", photo});
        ASSERT_TRUE(waitUntil([&] { return holds(pixel, {"photo.jpg", photo}); }));
        ending.stop(batch, helper);
        ShareOutbox::postPending();
        ASSERT_TRUE(handled(batch));

        EXPECT_EQ(received(pixel), (std::vector<std::pair<std::string, Bytes>>{{"photo.jpg", photo}}));
        EXPECT_EQ(notifier.calls, (Calls{"summary Sent 1 of 3 files to Pixel. Share the rest again. | " + stopped}));
        EXPECT_EQ(phases.back(), Phase::failed(stopped, "Pixel"));
    }
}

// A helper that holds its batch but moves nothing for the limit, its copy under way not growing (stuck on
// a mount that hangs), is waited for no more: what it handed over goes, and the batch ends as stopped.
TEST_F(OutboxWatcherIntegrationTests, AHelperThatMovesNothingIsWaitedForOnlyAsLongAsTheLimit) {
    SimulatedPhone pixel;
    home.pair({pixel.pairedAs("Pixel", 100)});
    std::optional<platform::StagingFolder> helper;
    const fs::path batch = open("B1", {"photo.jpg", "movie.mp4"}, {300'000, 1 << 20}, helper);
    handOver(batch, {"photo.jpg", photo});
    testing::writeFile(batch / ShareOutbox::incomingFolderName / "movie.mp4", Bytes(1 << 19, 7));

    watcher = std::make_unique<OutboxWatcher>(
        OutboxWatcher::Settings{.appGroup = home.folders().appGroup, .interval = 50ms, .helperStillLimit = 500ms},
        *appState, notifier, queue);
    watcher->start();
    ASSERT_TRUE(handled(batch));
    EXPECT_EQ(received(pixel), (std::vector<std::pair<std::string, Bytes>>{{"photo.jpg", photo}}));
    const std::string stopped(sendTexts::shareStopped);
    EXPECT_EQ(notifier.calls, (Calls{"summary Sent 1 of 2 files to Pixel. Share the rest again. | " + stopped}));
    EXPECT_EQ(phases.back(), Phase::failed(stopped, "Pixel"));
}

// The card's Cancel stops a batch while it waits for its helper, as it stops any send.
TEST_F(OutboxWatcherIntegrationTests, ACancelWhileTheHelperStillCopiesEndsTheBatch) {
    SimulatedPhone pixel;
    home.pair({pixel.pairedAs("Pixel", 100)});
    start();

    std::optional<platform::StagingFolder> helper;
    const fs::path batch = open("B1", {"photo.jpg", "notes.txt"}, {300'000, 5'000}, helper);
    handOver(batch, {"photo.jpg", photo});
    // The program counts the file sent once the phone ended its connection, some time after it held it.
    ASSERT_TRUE(waitUntil([&] { return !ShareOutbox::sentFiles(*platform::Folder::open(batch)).empty(); }));
    queue.cancel();
    ASSERT_TRUE(handled(batch));
    EXPECT_EQ(received(pixel).size(), 1u);
    EXPECT_EQ(notifier.calls, (Calls{"summary Sent 1 of 2 files to Pixel. Share the rest again. | "}));
    EXPECT_EQ(phases.back(), Phase::canceled("Canceled \u2014 1 of 2 sent to Pixel", "Pixel"));
}

// A batch whose helper is slow to copy holds no other batch to its phone: one that is ready goes past it.
// A symbolic link the helper never made, under a planned name, is not sent, nor what it points at.
TEST_F(OutboxWatcherIntegrationTests, ABatchStillCopyingLetsAReadyOneGoAndALinkInItIsNeverSent) {
    SimulatedPhone pixel;
    home.pair({pixel.pairedAs("Pixel", 100)});
    const Bytes key = toBytes("-----BEGIN OPENSSH PRIVATE KEY-----");
    const fs::path secret = testing::writeFile(home.home.root() / ".ssh" / "id_ed25519", key);
    start();

    std::optional<platform::StagingFolder> helper;
    const fs::path slow = open("SLOW", {"photo.jpg", "id.txt", "notes.txt"}, {300'000, 36, 5'000}, helper);
    ASSERT_TRUE(waitUntil([&] { return queue.phase().value().kind == Case::waiting; }));
    const fs::path ready = stage("READY", {{"notes.txt", notes}});
    ShareOutbox::postPending();
    ASSERT_TRUE(waitUntil([&] { return !fs::exists(ready); }));
    EXPECT_EQ(notifier.calls, (Calls{"summary Sent notes.txt to Pixel | "}));
    EXPECT_TRUE(fs::exists(slow));

    handOver(slow, {"photo.jpg", photo});
    fs::create_symlink(secret, slow / "id.txt");
    handOver(slow, {"notes.txt", notes});
    testing::writeFile(slow / ShareOutbox::manifestName,
                       toBytes(ShareOutbox::encodeManifest(
                           {"SLOW", 1718000000000, {"photo.jpg", "id.txt", "notes.txt"}, std::nullopt})));
    helper.reset();
    ShareOutbox::postPending();
    ASSERT_TRUE(handled(slow));
    for (const auto& [name, bytes] : received(pixel)) {
        EXPECT_NE(bytes, key) << name;
        EXPECT_NE(name, "id.txt");
    }
    EXPECT_EQ(received(pixel).size(), 3u);
    EXPECT_EQ(notifier.calls.back(), "summary Sent 2 of 3 files to Pixel. Share the rest again. | ");
}

// The main thread's longest stretch of work, on its own clock (the processor time it spent, which a
// loaded machine does not stretch), while `until` does not hold: the events are run a few at a time.
std::chrono::nanoseconds longestMainThreadStretch(const std::function<bool()>& until) {
    const auto cpuNow = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    std::chrono::nanoseconds longest{0};
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!until() && std::chrono::steady_clock::now() < deadline) {
        const auto before = cpuNow();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        longest = std::max(longest, cpuNow() - before);
        if (cpuNow() - before < 100us) QThread::msleep(1);
    }
    return longest;
}

// The peak of the process's resident memory since `reset`.
std::int64_t peakResidentKib(bool reset = false) {
    if (reset) std::ofstream("/proc/self/clear_refs") << "5";
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6));
    }
    return 0;
}

// A batch planted in the outbox that lists a million names is refused without being held whole: memory
// stays bounded, other batches go, and the main thread is never busy for more than 50 ms at a time.
TEST_F(OutboxWatcherIntegrationTests, APlantedBatchOfAMillionNamesIsRefusedInBoundedMemory) {
    SimulatedPhone pixel;
    home.pair({pixel.pairedAs("Pixel", 100)});
    const fs::path planted = outbox() / "PLANTED";
    {
        const platform::StagingFolder holder(planted);  // held while it is made, as a helper holds it
        std::string names;
        for (int i = 0; i < 1'000'000; ++i) names += (i == 0 ? "\"" : ",\"") + std::to_string(i) + "\"";
        testing::writeFile(planted / ShareOutbox::stagingManifestName,
                           toBytes(R"({"id":"PLANTED","createdAtMs":1,"files":[)" + names + "]}"));
    }
    std::optional<platform::StagingFolder> helper(std::in_place, planted);
    const fs::path other = stage("OTHER", {{"notes.txt", notes}});
    const std::int64_t before = peakResidentKib(true);

    start();
    const auto longest = longestMainThreadStretch([&] { return !fs::exists(planted) && !fs::exists(other); });
    EXPECT_FALSE(fs::exists(planted)) << "the planted batch was not refused";
    EXPECT_FALSE(fs::exists(other)) << "the other batch did not go";
    EXPECT_LT(longest, 50ms) << "the main thread was busy for " << longest.count() / 1'000'000 << " ms at a time";
    EXPECT_LT(peakResidentKib() - before, 256 * 1024) << "the planted list was held whole";
    EXPECT_EQ(notifier.calls, (Calls{"summary Sent notes.txt to Pixel | "}));
    EXPECT_EQ(received(pixel), (std::vector<std::pair<std::string, Bytes>>{{"notes.txt", notes}}));
}

}  // namespace
}  // namespace fernlatch::menu
