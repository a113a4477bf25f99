// The send queue and the popover's sends against simulated phones on loopback, through the real engine:
// what the card shows from the first file to the end, cancel and resume, phones that cannot be reached and
// their retry, phones that stop answering and the sends to other phones beside them, phones that decline or
// removed this computer.
#include <QLocale>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FernLatchCore/ShareOutbox.h"
#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenu/Services/SendQueue.h"
#include "FernLatchMenuTests/MenuTesting.h"
#include "FernLatchMenuTests/ServiceTesting.h"
#include "Platform/Base64.h"
#include "Platform/Crypto/X25519.h"
#include "Platform/Folder.h"
#include "SupportCore/SimulatedPhone.h"

namespace fernlatch::menu {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fernlatch::testing::SimulatedPhone;
using Phase = SendQueue::Phase;
using Progress = SendQueue::Progress;
using Case = Phase::Case;
using testing::RecordingNotifier;
using testing::waitUntil;

constexpr std::int64_t MiB = 1024 * 1024;

struct SentReport {
    fs::path file;
    std::int64_t bytes;
    std::string phone;
    bool operator==(const SentReport&) const = default;
};

class SendQueueIntegrationTests : public ::testing::Test, protected testing::SendingHome {
protected:
    SendQueueIntegrationTests() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    fs::path file(const std::string& name, std::int64_t size, std::uint8_t seed = 1) {
        return testing::writeFile(home.home.root() / "files" / name,
                                  testing::patternBytes(static_cast<std::size_t>(size), seed));
    }

    bool finished() {
        return waitUntil([this] { return !queue.isBusy(); });
    }

    // The phones the user was told could not be reached, in order; notifier.retries holds their retries.
    std::vector<std::string> unreached() const { return toldOutOfReach("sendFailed "); }
    // The phones the user was told stopped answering, in order, with their retries likewise.
    std::vector<std::string> stoppedAnswering() const { return toldOutOfReach("sendStopped "); }

    std::vector<std::string> toldOutOfReach(const std::string& prefix) const {
        std::vector<std::string> names;
        const std::string suffix = " with retry";
        for (const std::string& call : notifier.calls) {
            if (call.starts_with(prefix) && call.ends_with(suffix)) {
                names.push_back(call.substr(prefix.size(), call.size() - prefix.size() - suffix.size()));
            }
        }
        return names;
    }

    // The recent files' entries for what was sent, in order.
    std::vector<SentReport> sent;
    Subscription recentWatch = testing::watchRecordedFiles(*appState, [this](const FileLog& entry) {
        EXPECT_EQ(entry.direction, FileLog::Direction::sent);
        sent.push_back({entry.path, entry.bytes, entry.peerName});
    });
};

// The reports of one job's files, which end side by side, in the order of their paths.
std::vector<SentReport> byFile(std::vector<SentReport> reports) {
    std::ranges::sort(reports, {}, &SentReport::file);
    return reports;
}

// Checks that the card only moves forwards: files in order, and within a file bytes never go back.
void expectForwardOnly(const std::vector<Phase>& phases) {
    for (std::size_t i = 1; i < phases.size(); ++i) {
        const Phase& before = phases[i - 1];
        const Phase& after = phases[i];
        if (!before.busy() || !after.busy() || before.peerName != after.peerName) continue;
        EXPECT_LE(before.progress.fileIndex, after.progress.fileIndex) << "phase " << i;
        if (before.progress.fileIndex == after.progress.fileIndex) {
            EXPECT_LE(before.progress.bytesDone, after.progress.bytesDone) << "phase " << i;
        }
    }
}

// The files go side by side; the card counts the bytes of all of them, names those under way, and reaches
// the total; the phone is offered them in the order of the send.
TEST_F(SendQueueIntegrationTests, FilesToOnePhoneShowTheWholeSendFromItsStartToItsEndThenDone) {
    SimulatedPhone phone;
    const std::int64_t bigSize = 16 * MiB + 17;  // 17 chunks: 18 progress reports of the engine
    const fs::path big = file("big.bin", bigSize, 1);
    const fs::path small = file("small.txt", 1000, 2);
    const std::int64_t total = bigSize + 1000;
    std::vector<std::vector<std::string>> underWay;
    Subscription underWayWatch = queue.filesUnderWay().subscribeToChanges(
        [&](const std::vector<std::string>& names) { underWay.push_back(names); });

    ASSERT_TRUE(popoverSends.send({big, small}, {phone.pairedAs("Pixel")}));
    ASSERT_TRUE(finished());

    ASSERT_FALSE(phases.empty());
    const Phase last = phases.back();
    EXPECT_EQ(last.kind, Case::done);
    EXPECT_EQ(last.filesSent, 2);
    EXPECT_EQ(last.totalBytes, total);
    EXPECT_EQ(last.peerName, "Pixel");
    EXPECT_GT(last.durationSeconds, 0);

    phases.pop_back();
    ASSERT_GE(phases.size(), 2u);
    for (const Phase& phase : phases) {
        EXPECT_EQ(phase.kind, Case::running);
        EXPECT_EQ(phase.peerName, "Pixel");
        EXPECT_EQ(phase.progress.fileCount, 2);
        EXPECT_EQ(phase.progress.bytesTotal, total);
    }
    EXPECT_EQ(phases.front().progress, (Progress{1, 2, 0, total}));
    expectForwardOnly(phases);
    EXPECT_EQ(phases.back().progress.bytesDone, total) << "the end of the send always shows";
    // Throttled: besides its start, the card changed at most once per 1/15 s of the send, plus the report
    // that reached the end (the engine reported 19 times).
    EXPECT_LE(static_cast<double>(phases.size()), 3 + last.durationSeconds * 15);
    ASSERT_FALSE(underWay.empty());
    EXPECT_EQ(underWay.front(), std::vector<std::string>{"big.bin"});
    EXPECT_TRUE(underWay.back().empty()) << "nothing is under way once the send ended";

    EXPECT_EQ(byFile(sent), byFile({{big, bigSize, "Pixel"}, {small, 1000, "Pixel"}}));
    ASSERT_TRUE(phone.waitUntilIdle());
    const auto offers = phone.offers();
    ASSERT_EQ(offers.size(), 2u);
    EXPECT_EQ(offers[0].name, "big.bin");
    EXPECT_EQ(offers[1].name, "small.txt");
    EXPECT_EQ(phone.doneTransfers().size(), 2u);
    EXPECT_EQ(phone.fileBytes(offers[0].transfer_id), platform::SecureFile::readAll(big));
    EXPECT_EQ(phone.fileBytes(offers[1].transfer_id), platform::SecureFile::readAll(small));
    EXPECT_TRUE(unreached().empty());
}

TEST_F(SendQueueIntegrationTests, TwoPhonesGetEveryFileOneAfterTheOtherAndTheCardCountsOnePhonesShare) {
    SimulatedPhone pixel;
    SimulatedPhone tablet;
    const fs::path a = file("a.bin", 3000, 1);
    const fs::path b = file("b.bin", 4000, 2);

    ASSERT_TRUE(popoverSends.send({a, b}, {pixel.pairedAs("Pixel"), tablet.pairedAs("Tab")}));
    ASSERT_TRUE(finished());

    EXPECT_EQ(phases.back(), Phase::done(4, 14000, phases.back().durationSeconds, "2 phones"));
    // Each phone's cards: the phones one after the other, each phone's bytes counted from 0 to its share.
    std::vector<std::pair<std::string, Progress>> firstAndLast;
    for (const Phase& phase : phases) {
        if (!phase.busy()) continue;
        if (firstAndLast.empty() || firstAndLast.back().first != phase.peerName) {
            firstAndLast.emplace_back(phase.peerName, phase.progress);
            firstAndLast.emplace_back(phase.peerName, phase.progress);
        }
        firstAndLast.back().second = phase.progress;
    }
    EXPECT_EQ(firstAndLast, (std::vector<std::pair<std::string, Progress>>{{"Pixel", {1, 2, 0, 7000}},
                                                                           {"Pixel", {2, 2, 7000, 7000}},
                                                                           {"Tab", {1, 2, 0, 7000}},
                                                                           {"Tab", {2, 2, 7000, 7000}}}));
    expectForwardOnly(phases);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_TRUE(std::all_of(sent.begin(), sent.begin() + 2, [](const SentReport& r) { return r.phone == "Pixel"; }));
    EXPECT_TRUE(std::all_of(sent.begin() + 2, sent.end(), [](const SentReport& r) { return r.phone == "Tab"; }));
    ASSERT_TRUE(pixel.waitUntilIdle());
    ASSERT_TRUE(tablet.waitUntilIdle());
    EXPECT_EQ(pixel.doneTransfers().size(), 2u);
    EXPECT_EQ(tablet.doneTransfers().size(), 2u);
}

TEST_F(SendQueueIntegrationTests, CancelInTheMiddleOfAFileSaysNothingWentAndTheNextSendResumesFromThePhonesPart) {
    SimulatedPhone phone;
    phone.script({SimulatedPhone::Behaviour::holdingAfter(2 * MiB)});
    const std::int64_t size = 32 * MiB;
    const fs::path movie = file("movie.mp4", size, 3);

    ASSERT_TRUE(popoverSends.send({movie}, {phone.pairedAs("Pixel")}));
    ASSERT_TRUE(waitUntil([&] { return phone.fileByteCount() >= 2 * MiB; }));
    queue.cancel();
    phone.release();
    ASSERT_TRUE(finished());

    EXPECT_EQ(phases.back(), Phase::canceled("Canceled \u2014 0 of 1 sent to Pixel", "Pixel"));
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(unreached().empty());
    ASSERT_TRUE(phone.waitForFinishedConnections(1));
    const std::string transfer = phone.offers().at(0).transfer_id;
    const std::int64_t partial = static_cast<std::int64_t>(phone.fileBytes(transfer).size());
    EXPECT_GE(partial, 2 * MiB);
    EXPECT_LT(partial, size) << "the send was not stopped in the middle of the file";
    EXPECT_TRUE(phone.doneTransfers().empty());

    phases.clear();
    ASSERT_TRUE(popoverSends.send({movie}, {phone.pairedAs("Pixel")}));
    ASSERT_TRUE(finished());
    EXPECT_EQ(phases.back().kind, Case::done);
    EXPECT_EQ(phases.back().totalBytes, size);
    ASSERT_TRUE(phone.waitUntilIdle());
    const auto offers = phone.offers();
    ASSERT_EQ(offers.size(), 2u);
    EXPECT_EQ(offers[1].transfer_id, transfer) << "the repeated send did not present the same transfer";
    EXPECT_EQ(phone.fileBytes(transfer), platform::SecureFile::readAll(movie));
    EXPECT_EQ(phone.fileByteCount(), size) << "bytes the phone held were sent again";
    EXPECT_EQ(sent, (std::vector<SentReport>{{movie, size, "Pixel"}}));
}

// A phone that stops answering holds nothing but its own send: one that takes the connection and never
// speaks, one that stops reading mid-file, one that ends its side before it read Done. A send to another
// phone, queued behind it, goes, and is counted beside the one shown until it ends; Done or OK pressed late
// leaves a running card as it is; Cancel ends the stuck send within a second, though every limit is an hour
// away, and nothing the phone did not read is reported sent.
TEST_F(SendQueueIntegrationTests, AStuckPhoneHoldsNoOtherPhonesSendAndCancelEndsItAtOnce) {
    using Behaviour = SimulatedPhone::Behaviour;
    struct Example {
        const char* name;
        Behaviour behaviour;
        std::int64_t size;
        std::function<bool(const SimulatedPhone&)> stuck;
    };
    const Example cases[] = {
        {"mute", Behaviour::muted(), 1000, [](const SimulatedPhone& p) { return p.acceptedConnections() == 1; }},
        {"stops-reading", Behaviour::holdingAfter(2 * MiB), 64 * MiB,
         [](const SimulatedPhone& p) { return p.fileByteCount() >= 2 * MiB; }},
        {"ends-before-done", Behaviour::endingWith(SimulatedPhone::Ending::halfCloseBeforeDone), 1000,
         [](const SimulatedPhone& p) { return p.offers().size() == 1; }},
    };
    for (const Example& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedPhone pixel;
        pixel.script({c.behaviour});
        SimulatedPhone tablet;
        const fs::path stuck = file(std::string(c.name) + ".bin", c.size, 3);
        const fs::path notes = file("notes.txt", 1000, 4);
        phases.clear();
        sent.clear();
        std::vector<std::pair<std::string, int>> counted;  // each card in progress, with the sends beside it
        Subscription cardWatch = queue.phase().subscribeToChanges([&](const Phase& phase) {
            if (phase.busy()) counted.emplace_back(phase.peerName, queue.sendsWaiting().value());
        });

        ASSERT_TRUE(popoverSends.send({stuck}, {pixel.pairedAs("Pixel")}));
        ASSERT_TRUE(popoverSends.send({notes}, {tablet.pairedAs("Tab")}));
        ASSERT_TRUE(pixel.waitUntil([&] { return c.stuck(pixel); }));
        ASSERT_TRUE(waitUntil([&] {
            return sent == std::vector<SentReport>{{notes, 1000, "Tab"}};
        })) << "the send to the other phone waited";
        ASSERT_TRUE(tablet.waitUntilIdle());
        EXPECT_EQ(tablet.doneTransfers().size(), 1u);

        if (c.behaviour.ending != SimulatedPhone::Ending::halfCloseBeforeDone) {
            EXPECT_TRUE(queue.isBusy());
            // The send to the tablet has ended, and the card shows the stuck one alone.
            ASSERT_TRUE(waitUntil(
                [&] { return queue.phase().value().peerName == "Pixel" && queue.sendsWaiting().value() == 0; }));
            const Phase shown = queue.phase().value();
            queue.acknowledge();
            EXPECT_EQ(queue.phase().value(), shown);
            const auto pressed = std::chrono::steady_clock::now();
            queue.cancel();
            ASSERT_TRUE(finished());
            EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(1));
            EXPECT_EQ(phases.back(), Phase::canceled("Canceled \u2014 0 of 1 sent to Pixel", "Pixel"));
            queue.acknowledge();
            EXPECT_TRUE(unreached().empty());
        } else {
            // Its end came before Done: the file fails at once as the phone's.
            ASSERT_TRUE(finished());
            EXPECT_EQ(stoppedAnswering(), std::vector<std::string>{"Pixel"});
            notifier.calls.clear();
        }
        EXPECT_EQ(sent, (std::vector<SentReport>{{notes, 1000, "Tab"}})) << "the stuck file was never reported sent";
        EXPECT_TRUE(pixel.doneTransfers().empty());
        ASSERT_FALSE(counted.empty());
        EXPECT_TRUE(std::ranges::any_of(counted, [](const auto& card) { return card.second == 1; }))
            << "the send beside the one shown was counted";
        EXPECT_EQ(queue.sendsWaiting().value(), 0);
        pixel.release();
    }
}

// Each wait on a phone that stops answering ends at its limit: the file fails as the phone's being out of
// reach, with Try Again on the card and in the notification, and was not reported sent: one that never
// answered its handshake was not reached, the others stopped answering. Try Again, either, once the phone
// answers, resumes the file where the phone's copy ends.
TEST_F(SendQueueIntegrationTests, APhoneThatStopsAnsweringFailsAtTheLimitAndTryAgainResumesTheFile) {
    using Behaviour = SimulatedPhone::Behaviour;
    using Limit = std::chrono::duration<double> SendTimings::*;
    // Each limit short for the phone that stops, long enough for the same exchange with one that answers:
    // Try Again goes through the same queue.
    struct Example {
        const char* name;
        Behaviour behaviour;
        std::vector<Limit> limits;
        std::chrono::milliseconds length;
        std::int64_t size;
        std::string told;
        bool fromCard;  // Try Again on the card, else in the notification
    };
    const std::string unreachedText = "Couldn't reach Pixel. Check that it's on the same Wi-Fi.";
    const std::string stoppedText = "Pixel stopped answering. Check that it's still on the same Wi-Fi.";
    const Example cases[] = {
        {"mute", Behaviour::muted(), {&SendTimings::handshakeTimeout}, 1s, 1000, unreachedText, true},
        {"silent-after-offer",
         Behaviour::answering(SimulatedPhone::OfferAnswer::silent),
         {&SendTimings::answerTimeout},
         1s,
         1000,
         stoppedText,
         false},
        // Its TCP still answers: a pause, which ends at the pause limit.
        {"stops-reading",
         Behaviour::holdingAfter(2 * MiB),
         {&SendTimings::stallTimeout, &SendTimings::pauseTimeout},
         3s,
         64 * MiB,
         stoppedText,
         true},
        {"silent-after-done",
         Behaviour::endingWith(SimulatedPhone::Ending::holdAfterDone),
         {&SendTimings::phoneEndTimeout},
         2s,
         1000,
         stoppedText,
         false},
    };
    for (const Example& c : cases) {
        SCOPED_TRACE(c.name);
        SendTimings timings;
        for (const Limit limit : c.limits) timings.*limit = c.length;
        SendQueue limited(*appState, peerSync, timings);
        PopoverSends sends(limited, *appState, notifier, home.folders().support / PopoverSends::keptFolderName);
        std::vector<Phase> ends;
        Subscription endWatch = limited.phase().subscribeToChanges([&](const Phase& phase) {
            if (phase.ended()) ends.push_back(phase);
        });
        SimulatedPhone pixel;
        pixel.script({c.behaviour});
        const fs::path stuck = file(std::string(c.name) + ".bin", c.size, 5);
        sent.clear();
        notifier.calls.clear();
        notifier.retries.clear();

        ASSERT_TRUE(sends.send({stuck}, {pixel.pairedAs("Pixel")}));
        ASSERT_TRUE(waitUntil([&] { return !limited.isBusy(); }));
        EXPECT_EQ(ends, std::vector<Phase>{Phase::failed(c.told, "Pixel", true)});
        EXPECT_EQ(c.told == unreachedText ? unreached() : stoppedAnswering(), std::vector<std::string>{"Pixel"});
        EXPECT_TRUE(sent.empty());
        EXPECT_TRUE(pixel.doneTransfers().empty());
        pixel.release();
        ASSERT_TRUE(pixel.waitUntilIdle());
        const std::int64_t held = pixel.fileByteCount();

        ASSERT_EQ(notifier.retries.size(), 1u);
        if (c.fromCard) {
            limited.retry();
        } else {
            notifier.retries[0]();
        }
        ASSERT_TRUE(waitUntil([&] { return !limited.isBusy(); }));
        EXPECT_EQ(ends.back().kind, Case::done);
        EXPECT_EQ(sent, (std::vector<SentReport>{{stuck, c.size, "Pixel"}}));
        ASSERT_TRUE(pixel.waitUntilIdle());
        const auto offers = pixel.offers();
        EXPECT_EQ(offers.front().transfer_id, offers.back().transfer_id);
        EXPECT_EQ(pixel.fileByteCount(), c.size) << "the phone's " << held << " bytes were not sent again";
        EXPECT_EQ(pixel.fileBytes(offers.back().transfer_id), platform::SecureFile::readAll(stuck));
    }
}

// The sends kept on disk in `folder`, each with the lines of its record of what reached which phone.
std::vector<std::size_t> keptRecords(const fs::path& folder) {
    std::vector<std::size_t> noted;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::size_t lines = 0;
        for (const auto& [phone, names] : ShareOutbox::sentFiles(*platform::Folder::open(it->path())))
            lines += names.size();
        noted.push_back(lines);
    }
    return noted;
}

// A quit gives a file whose Done is out a moment to end: the phone that lands it meanwhile has it noted as
// sent, and the next start does not send it again.
TEST_F(SendQueueIntegrationTests, AQuitLetsAFileWhoseDoneIsOutEndAndNotesIt) {
    SimulatedPhone pixel(SimulatedPhone::Start::later);
    // Well within the quit's grace.
    pixel.setBehaviour(SimulatedPhone::Behaviour::landingFor(std::chrono::milliseconds(SendQueue::quitGrace) / 4));
    pixel.start();
    home.pair({pixel.pairedAs("Pixel")});
    appState->reloadPeers();
    const fs::path photo = file("photo.jpg", 100'000, 1);
    const fs::path keptIn = home.folders().support / PopoverSends::keptFolderName;
    {
        SendQueue first(*appState, peerSync);
        PopoverSends sends(first, *appState, notifier, keptIn);
        ASSERT_TRUE(sends.send({photo}, {pixel.pairedAs("Pixel")}));
        ASSERT_TRUE(pixel.waitUntil([&] { return pixel.doneArrived().size() == 1; }));
        first.quit();
        EXPECT_EQ(keptRecords(keptIn), std::vector<std::size_t>{1}) << "the file the phone took is noted";
    }
    EXPECT_EQ(pixel.doneTransfers().size(), 1u);

    SendQueue second(*appState, peerSync);
    PopoverSends sends(second, *appState, notifier, keptIn);
    sends.start();
    ASSERT_TRUE(waitUntil([&] { return !second.isBusy() && keptRecords(keptIn).empty(); }));
    EXPECT_EQ(pixel.offers().size(), 1u) << "the file was not sent again";
}

// Quitting mid-send forgets nothing: the popover's send is kept on disk, and at the next start the phone
// gets the files it had not had, once each, the card saying it is the rest of an earlier send. A kept send
// whose phone is no longer paired is let go.
TEST_F(SendQueueIntegrationTests, AQuitMidSendLeavesTheRestForTheNextStartWhichSendsItOnceEach) {
    SimulatedPhone pixel;
    home.pair({pixel.pairedAs("Pixel")});
    appState->reloadPeers();
    // Five photos land; the phone then answers no later offer, until the program has quit.
    pixel.script(std::vector<SimulatedPhone::Behaviour>(5));
    pixel.setBehaviour(SimulatedPhone::Behaviour::answering(SimulatedPhone::OfferAnswer::silent));
    std::vector<fs::path> photos;
    for (int i = 0; i < 20; ++i) photos.push_back(file("photo-" + std::to_string(i) + ".jpg", 50'000 + i, i));
    const fs::path keptIn = home.folders().support / PopoverSends::keptFolderName;
    {
        SendQueue first(*appState, peerSync);
        PopoverSends sends(first, *appState, notifier, keptIn);
        ASSERT_TRUE(sends.send(photos, {pixel.pairedAs("Pixel")}));
        ASSERT_TRUE(waitUntil([&] { return keptRecords(keptIn) == std::vector<std::size_t>{5}; }));
        ASSERT_TRUE(pixel.waitUntil([&] { return pixel.offers().size() > 5; }));
    }  // the program quits here, its send where it stands
    pixel.release();
    ASSERT_TRUE(pixel.waitUntilIdle());
    ASSERT_EQ(pixel.doneTransfers().size(), 5u);
    pixel.setBehaviour({});

    SendQueue second(*appState, peerSync);
    PopoverSends sends(second, *appState, notifier, keptIn);
    std::vector<Phase> shown;
    Subscription card = second.phase().subscribeToChanges([&](const Phase& phase) { shown.push_back(phase); });
    notifier.calls.clear();
    sends.start();
    ASSERT_TRUE(waitUntil([&] { return !second.isBusy() && keptRecords(keptIn).empty(); }));
    EXPECT_EQ(notifier.calls,
              std::vector<std::string>{
                  "message Sending the rest to Pixel | The files an earlier send didn't deliver go now."});
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown.front().earlier) << "the card says it is the rest of an earlier send";
    EXPECT_EQ(shown.front().progress.fileCount, 15);
    EXPECT_EQ(shown.back(), Phase::done(15, shown.back().totalBytes, shown.back().durationSeconds, "Pixel"));
    ASSERT_TRUE(pixel.waitUntilIdle());
    std::map<std::string, int> landed;
    const auto offers = pixel.offers();
    for (const std::string& id : pixel.doneTransfers()) {
        ++landed[std::ranges::find(offers, id, &transport::FileOffer::transfer_id)->name];
    }
    ASSERT_EQ(landed.size(), photos.size());
    for (const auto& [name, times] : landed) EXPECT_EQ(times, 1) << name;
    for (const fs::path& photo : photos) {
        const auto offer = std::ranges::find(offers, photo.filename().string(), &transport::FileOffer::name);
        EXPECT_EQ(pixel.fileBytes(offer->transfer_id), platform::SecureFile::readAll(photo)) << photo.filename();
    }

    // A send kept for a phone this computer no longer knows goes nowhere, and is let go.
    const fs::path stranger = keptIn / "stranger";
    testing::writeFile(stranger / ShareOutbox::manifestName,
                       toBytes(ShareOutbox::encodeManifest(
                           {"stranger", 1, {photos[0].string()}, std::vector<std::string>{"bm9ib2R5"}})));
    const std::size_t connections = pixel.acceptedConnections();
    PopoverSends later(second, *appState, notifier, keptIn);
    later.start();
    ASSERT_TRUE(waitUntil([&] { return !fs::exists(stranger); }));
    EXPECT_EQ(pixel.acceptedConnections(), connections);
}

// Cancel tells what went: the files the phone had taken of the send when it stopped.
TEST_F(SendQueueIntegrationTests, CancelSaysHowManyOfTheFilesReachedThePhone) {
    SimulatedPhone pixel;
    // Thirteen files land; the phone then answers no later offer.
    pixel.script(std::vector<SimulatedPhone::Behaviour>(13));
    pixel.setBehaviour(SimulatedPhone::Behaviour::answering(SimulatedPhone::OfferAnswer::silent));
    std::vector<fs::path> photos;
    for (int i = 0; i < 50; ++i) photos.push_back(file("photo-" + std::to_string(i) + ".jpg", 1000 + i, i));

    ASSERT_TRUE(popoverSends.send(photos, {pixel.pairedAs("Pixel")}));
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 13; }));
    ASSERT_TRUE(pixel.waitUntil([&] { return pixel.offers().size() > 13; }));
    queue.cancel();
    ASSERT_TRUE(finished());
    EXPECT_EQ(phases.back(), Phase::canceled("Canceled \u2014 13 of 50 sent to Pixel", "Pixel"));
    EXPECT_TRUE(unreached().empty()) << "a cancel is no failure to tell";
    pixel.release();
}

TEST_F(SendQueueIntegrationTests, APhoneThatDoesNotAnswerFailsTheSendAndItsRetryGoesToItAlone) {
    SimulatedPhone pixel;
    SimulatedPhone away(SimulatedPhone::Start::later);
    const fs::path a = file("a.bin", 3000, 1);
    const fs::path b = file("b.bin", 4000, 2);

    ASSERT_TRUE(popoverSends.send({a, b}, {pixel.pairedAs("Pixel"), away.pairedAs("Tab")}));
    ASSERT_TRUE(finished());
    EXPECT_EQ(phases.back(), Phase::failed("Couldn't reach Tab. Check that it's on the same Wi-Fi.", "Tab", true));
    EXPECT_EQ(unreached(), std::vector<std::string>{"Tab"});
    EXPECT_EQ(sent.size(), 2u);
    ASSERT_TRUE(pixel.waitForFinishedConnections(2));

    away.start();
    sent.clear();
    notifier.retries.at(0)();
    ASSERT_TRUE(finished());
    EXPECT_EQ(phases.back(), Phase::done(2, 7000, phases.back().durationSeconds, "Tab"));
    EXPECT_EQ(byFile(sent), (std::vector<SentReport>{{a, 3000, "Tab"}, {b, 4000, "Tab"}}));
    EXPECT_EQ(pixel.acceptedConnections(), 2u) << "the retry went to the phone that had its files";
    ASSERT_TRUE(away.waitUntilIdle());
    EXPECT_EQ(away.doneTransfers().size(), 2u);
}

// A file that fails for good stops the phone's part, which reached the phone: the files under way beside it
// still end as they end, the others are not started, and the retry takes what the phone did not.
TEST_F(SendQueueIntegrationTests, AFileThatFailsKeepsItAndTheFilesThePhoneDidNotTakeForTheRetry) {
    SimulatedPhone pixel;
    // The second file's offer gets an answer for another transfer: its send fails. The third goes beside it.
    pixel.scriptFile("b.bin", SimulatedPhone::Behaviour::answering(SimulatedPhone::OfferAnswer::resumeOtherTransfer));
    const fs::path a = file("a.bin", 3000, 1);
    const fs::path b = file("b.bin", 4000, 2);
    const fs::path c = file("c.bin", 5000, 3);

    ASSERT_TRUE(popoverSends.send({a, b, c}, {pixel.pairedAs("Pixel")}));
    ASSERT_TRUE(finished());
    EXPECT_EQ(phases.back(),
              Phase::failed("Pixel stopped answering. Check that it's still on the same Wi-Fi.", "Pixel", true));
    EXPECT_EQ(byFile(sent), (std::vector<SentReport>{{a, 3000, "Pixel"}, {c, 5000, "Pixel"}}));
    ASSERT_EQ(notifier.retries.size(), 1u);

    // The retry goes beside a send to another phone.
    SimulatedPhone other;
    const fs::path otherFile = file("other.bin", 100, 4);
    ASSERT_TRUE(popoverSends.send({otherFile}, {other.pairedAs("Other")}));
    sent.clear();
    phases.clear();
    notifier.retries[0]();
    ASSERT_TRUE(finished());
    EXPECT_EQ(notifier.calls, std::vector<std::string>{"sendStopped Pixel with retry"});
    EXPECT_EQ(byFile(sent), byFile({{otherFile, 100, "Other"}, {b, 4000, "Pixel"}}));
    EXPECT_TRUE(std::ranges::any_of(phases, [](const Phase& p) { return p.kind == Case::done; }));
    ASSERT_TRUE(pixel.waitUntilIdle());
    const auto offers = pixel.offers();
    ASSERT_EQ(offers.size(), 4u);
    // The phone notes the offers of files sent side by side in any order; the retry's comes last.
    const auto failed = std::ranges::find(offers, std::string("b.bin"), &transport::FileOffer::name);
    ASSERT_NE(failed, offers.end());
    EXPECT_EQ(offers.back().name, "b.bin");
    EXPECT_EQ(offers.back().transfer_id, failed->transfer_id) << "the failed file came back under another transfer";
    EXPECT_EQ(pixel.fileBytes(failed->transfer_id), platform::SecureFile::readAll(b));
}

// What a finished send does is the controller's, whoever started it; both name the phone as the user does.
TEST_F(SendQueueIntegrationTests, ASentFileEntersTheRecentFilesAndAPhoneOutOfReachIsToldUnderTheUsersNames) {
    SimulatedPhone pixel;
    SimulatedPhone away(SimulatedPhone::Start::later);
    home.pair({pixel.pairedAs("Pixel"), away.pairedAs("Tab")});
    appState->reloadPeers();
    home.preferences->setDisplayName("Work phone", pixel.publicKeyBase64());
    home.preferences->setDisplayName("Old tab", away.publicKeyBase64());
    const fs::path a = file("a.bin", 3000, 1);

    ASSERT_TRUE(popoverSends.send({a}, {pixel.pairedAs("Pixel"), away.pairedAs("Tab")}));
    ASSERT_TRUE(finished());
    EXPECT_EQ(sent, (std::vector<SentReport>{{a, 3000, "Work phone"}}));
    EXPECT_EQ(appState->recentFiles().value().front().peerPubkey, pixel.publicKeyBase64());
    EXPECT_EQ(unreached(), std::vector<std::string>{"Old tab"});
    EXPECT_EQ(phases.back(),
              Phase::failed("Couldn't reach Old tab. Check that it's on the same Wi-Fi.", "Old tab", true));
}

TEST_F(SendQueueIntegrationTests, TwoPhonesOutOfReachAreNamedTogetherAndEachGetsItsRetry) {
    SimulatedPhone first(SimulatedPhone::Start::later);
    SimulatedPhone second(SimulatedPhone::Start::later);
    ASSERT_TRUE(popoverSends.send({file("a.bin", 10)}, {first.pairedAs("Pixel"), second.pairedAs("Tab")}));
    ASSERT_TRUE(finished());
    EXPECT_EQ(phases.back(),
              Phase::failed("Couldn't reach Pixel and Tab. Check that they're on the same Wi-Fi.", "Pixel", true));
    EXPECT_EQ(unreached(), (std::vector<std::string>{"Pixel", "Tab"}));

    // The card's Try Again sends to both again.
    first.start();
    second.start();
    queue.retry();
    ASSERT_TRUE(finished());
    EXPECT_EQ(phases.back().kind, Case::done);
    ASSERT_TRUE(first.waitUntilIdle());
    ASSERT_TRUE(second.waitUntilIdle());
    EXPECT_EQ(first.doneTransfers().size(), 1u);
    EXPECT_EQ(second.doneTransfers().size(), 1u);
}

// As the outbox's batches do: such a phone would answer with another key, so a retry could not mend it.
TEST_F(SendQueueIntegrationTests, APhonePairedWithAnotherKeyOfThisComputerGetsNothingAndIsToBePairedAgain) {
    SimulatedPhone phone;
    SimulatedPhone tablet;
    PeerRecord stale = phone.pairedAs("Pixel");
    stale.self_pubkey = platform::base64Encode(platform::X25519PrivateKey::generate().publicKey().raw());
    ASSERT_TRUE(popoverSends.send({file("a.bin", 10)}, {stale, tablet.pairedAs("Tab")}));
    ASSERT_TRUE(finished());
    EXPECT_EQ(phases.back(), Phase::failed("Pair Pixel again to send to it.", "Pixel"));
    EXPECT_EQ(phone.acceptedConnections(), 0u);
    EXPECT_TRUE(notifier.calls.empty()) << "no retry is offered";
    EXPECT_EQ(sent, (std::vector<SentReport>{{file("a.bin", 10), 10, "Tab"}}));

    // The record naming this computer's own key is sent to.
    stale.self_pubkey = platform::base64Encode(appState->keyVault().loadOrCreate().publicKey().raw());
    ASSERT_TRUE(popoverSends.send({file("a.bin", 10)}, {stale}));
    ASSERT_TRUE(finished());
    EXPECT_EQ(phases.back().kind, Case::done);
}

TEST_F(SendQueueIntegrationTests, APhoneThatDeclinesGetsNoMoreFilesAndOneThatRemovedThisComputerIsForgotten) {
    SimulatedPhone declining;
    declining.setBehaviour(SimulatedPhone::Behaviour::answering(SimulatedPhone::OfferAnswer::decline));
    SimulatedPhone removed;
    removed.setBehaviour(SimulatedPhone::Behaviour::answering(SimulatedPhone::OfferAnswer::unpair));
    SimulatedPhone tablet;
    home.pair({declining.pairedAs("Pixel"), removed.pairedAs("Watch"), tablet.pairedAs("Tab")});
    appState->reloadPeers();
    const fs::path a = file("a.bin", 3000, 1);
    const fs::path b = file("b.bin", 4000, 2);

    ASSERT_TRUE(
        popoverSends.send({a, b}, {declining.pairedAs("Pixel"), removed.pairedAs("Watch"), tablet.pairedAs("Tab")}));
    ASSERT_TRUE(finished());
    EXPECT_EQ(phases.back(), Phase::done(2, 7000, phases.back().durationSeconds, "3 phones"));
    EXPECT_EQ(declining.offers().size(), 1u);
    EXPECT_EQ(removed.offers().size(), 1u);
    ASSERT_TRUE(tablet.waitUntilIdle());
    EXPECT_EQ(tablet.doneTransfers().size(), 2u);
    // Peer sync told the user about both and forgot the phone that removed this computer.
    EXPECT_EQ(notifier.calls,
              (std::vector<std::string>{"message Pixel declined | The file wasn't sent.",
                                        "message Watch removed this computer | Pair it again to send to it."}));
    std::vector<std::string> paired;
    for (const PeerRecord& phone : appState->peers().value()) paired.push_back(phone.peer_hostname);
    EXPECT_EQ(paired, (std::vector<std::string>{"Pixel", "Tab"}));
    EXPECT_TRUE(unreached().empty());
}

TEST_F(SendQueueIntegrationTests, ASendInWhichNoPhoneReceivedAnythingEndsFailedWithTheLastRefusal) {
    SimulatedPhone declining;
    declining.setBehaviour(SimulatedPhone::Behaviour::answering(SimulatedPhone::OfferAnswer::decline));
    SimulatedPhone removed;
    removed.setBehaviour(SimulatedPhone::Behaviour::answering(SimulatedPhone::OfferAnswer::unpair));

    ASSERT_TRUE(popoverSends.send({file("a.bin", 10)}, {declining.pairedAs("Pixel"), removed.pairedAs("Tab")}));
    ASSERT_TRUE(finished());
    EXPECT_EQ(phases.back(), Phase::failed("Tab removed this computer.", "Tab"));

    ASSERT_TRUE(popoverSends.send({file("a.bin", 10)}, {declining.pairedAs("Pixel")}));
    ASSERT_TRUE(finished());
    EXPECT_EQ(phases.back(), Phase::failed("Pixel declined.", "Pixel"));
    EXPECT_TRUE(unreached().empty());
}

}  // namespace
}  // namespace fernlatch::menu
