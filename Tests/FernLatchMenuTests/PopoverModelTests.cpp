// The popover model without a phone on the network: the tab, file sends handed to the send control, the
// return from a finished send, the file picker, the compose box's refill and status, and the notices.
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "FernLatchMenu/Services/PopoverModel.h"
#include "FernLatchMenuTests/PopoverTesting.h"
#include "Platform/SecureFile.h"
#include "Platform/UnicodeText.h"
#include "SupportMenu/RecordingOpener.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitUntil;

namespace fs = std::filesystem;
using testing::phone;
using testing::PopoverFixture;
using Phase = FileSendControl::Phase;
using Status = PopoverModel::ComposeStatus;
using Notice = PopoverModel::Notice;

// A card for a send under way: file 1 of 1 to a phone named Pixel, none of its 10 bytes done yet.
// The tests use it as a card that a new send must leave as it is.
Phase running() {
    return Phase::running("Pixel", {.fileIndex = 1, .fileCount = 1, .bytesDone = 0, .bytesTotal = 10});
}

TEST(PopoverModelTests, TheTabStartsFromTheStoredValueAndEveryAssignmentIsStored) {
    // Only the exact lowercase "clips" gives the Clips tab. An empty value, or any other spelling
    // including "CLIPS", falls back to the Files tab.
    const std::vector<std::pair<std::string, PopoverModel::Tab>> cases = {
        {"clips", PopoverModel::Tab::clips},
        {"files", PopoverModel::Tab::files},
        {"", PopoverModel::Tab::files},
        {"CLIPS", PopoverModel::Tab::files},
    };
    // Each case gets its own fixture and temporary home, so a value stored in one case cannot
    // reach the next.
    for (const auto& [stored, expected] : cases) {
        PopoverFixture popover;
        popover.home.preferences->popoverTab = stored;
        auto model = popover.makeModel();
        EXPECT_EQ(model->tab.value(), expected) << stored;
    }

    // With nothing stored, the model starts on Files, so the assignment below is a real change.
    PopoverFixture popover;
    auto model = popover.makeModel();
    model->tab = PopoverModel::Tab::clips;
    EXPECT_EQ(popover.home.defaults->string("fernlatch.popoverTab"), "clips");
    // An unchanged value is written too: the stored text becomes the tab's own spelling.
    popover.home.defaults->setString("fernlatch.popoverTab", "CLIPS");
    // The value assigned equals the tab already shown, yet the stored "CLIPS" must still be
    // rewritten as "clips".
    model->tab = PopoverModel::Tab::clips;
    EXPECT_EQ(popover.home.defaults->string("fernlatch.popoverTab"), "clips");
}

TEST(PopoverModelTests, OnlyRegularFilesGoToTheSelectedPhoneInTheirOrder) {
    // No phone is chosen in the state yet, so the model must pick one of the two by itself; the
    // expected pick is key-new.
    PopoverFixture popover({phone("key-old", 1, "Old"), phone("key-new", 2, "New")});
    auto model = popover.makeModel();
    const fs::path folder = popover.home.home.home() / "Pictures";
    // The names are given out of alphabetical order (b before a), so a job that sorted its files
    // would fail the check on the order.
    const fs::path first = testing::touch(folder / "b.jpg", '1');
    const fs::path second = testing::touch(folder / "a.txt", '2');

    // The folder and the missing file are dropped without failing the send; the two regular files
    // stay in the order given.
    model->sendFiles({folder, first, folder / "missing.png", second});
    ASSERT_EQ(popover.sends.jobs.size(), 1U);
    EXPECT_EQ(popover.sends.jobs[0].files, (std::vector<fs::path>{first, second}));
    ASSERT_EQ(popover.sends.jobs[0].phones.size(), 1U);
    EXPECT_EQ(popover.sends.jobs[0].phones[0].peer_pubkey, "key-new");  // the newest pairing

    // A phone chosen in the app state overrides the model's own pick for later sends.
    popover.state->choosePhone("key-old");
    model->sendFiles({second});
    ASSERT_EQ(popover.sends.jobs.size(), 2U);
    EXPECT_EQ(popover.sends.jobs[1].phones[0].peer_pubkey, "key-old");

    // Nothing sendable, or nothing to send to: not even the shown card changes.
    popover.sends.show(Phase::failed("Couldn't reach Old.", "Old"));
    // Neither path is a regular file, so no job is made; the failed card stays, which shows the
    // card is only cleared once there is something to send.
    model->sendFiles({folder, folder / "missing.png"});
    EXPECT_EQ(popover.sends.phase().value().kind, Phase::Case::failed);
    EXPECT_EQ(popover.sends.jobs.size(), 2U);
}

TEST(PopoverModelTests, WithNoPhonePairedNothingIsSentAndTheCardStays) {
    PopoverFixture popover;
    auto model = popover.makeModel();
    // A real file exists, so the only thing missing for a send is a paired phone.
    const fs::path file = testing::touch(popover.home.home.home() / "a.txt", '1');
    popover.sends.show(Phase::done(1, 1, 1, "Pixel"));
    popover.pasteboard.holdText("hello");

    // With no peer, neither send starts. No job is noted, the done card stays, and the text send
    // never shows "sending".
    model->sendFiles({file});
    model->sendText("hello", true);
    EXPECT_TRUE(popover.sends.jobs.empty());
    EXPECT_EQ(popover.sends.phase().value().kind, Phase::Case::done);
    EXPECT_EQ(model->composeStatus.value(), Status::ready());
}

TEST(PopoverModelTests, AFinishedOrFailedCardIsClearedBeforeANewSendAndARunningOneStays) {
    PopoverFixture popover({phone("key-a", 1)});
    auto model = popover.makeModel();
    const fs::path file = testing::touch(popover.home.home.home() / "a.txt", '1');
    // `seen` records every kind the card takes from here on. The subscription lasts as long as
    // `watch` is in scope.
    std::vector<Phase::Case> seen;
    Subscription watch =
        popover.sends.phase().subscribeToChanges([&](const Phase& phase) { seen.push_back(phase.kind); });

    // For a done card and for a failed card, a new send clears the card to idle exactly once. The
    // recording sender writes no phase of its own, so idle is the only change seen.
    for (const Phase& shown : {Phase::done(1, 1, 1, "Pixel"), Phase::failed("no", "Pixel")}) {
        popover.sends.show(shown);
        seen.clear();
        model->sendFiles({file});
        EXPECT_EQ(seen, std::vector<Phase::Case>{Phase::Case::idle});
    }
    EXPECT_EQ(popover.sends.jobs.size(), 2U);

    // The send waits its turn behind the one the card shows.
    popover.sends.show(running());
    seen.clear();
    model->sendFiles({file});
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(popover.sends.jobs.size(), 3U);
}

TEST(PopoverModelTests, AFinishedOrCancelledSendReturnsToIdleEightSecondsAfterItsLastAssignment) {
    PopoverFixture popover;
    auto model = popover.makeModel();
    using std::chrono::milliseconds;

    popover.sends.show(Phase::done(2, 10, 1, "Pixel"));
    // At 7999 ms the card is still done; the next millisecond reaches 8000 ms exactly, and the
    // card returns to idle at that point, not after it.
    popover.clock.advance(milliseconds(7999));
    EXPECT_EQ(popover.sends.phase().value().kind, Phase::Case::done);
    popover.clock.advance(milliseconds(1));
    EXPECT_EQ(popover.sends.phase().value().kind, Phase::Case::idle);

    // A new assignment within the wait cancels it; a later done starts a wait of its own.
    popover.sends.show(Phase::done(2, 10, 1, "Pixel"));
    // The failed card, shown 5 s after the done one, cancels the done card's wait. Ten seconds
    // later the card is still failed, because a failure does not time out.
    popover.clock.advance(std::chrono::seconds(5));
    popover.sends.show(Phase::failed("no", "Pixel"));
    popover.clock.advance(std::chrono::seconds(10));
    EXPECT_EQ(popover.sends.phase().value().kind, Phase::Case::failed);
    // Worked example: done at t, done again at t+5 s. At t+10 s the card is still done, since only
    // 5 s have passed since the last assignment. At t+13 s, 8 s after it, the card is idle.
    popover.sends.show(Phase::done(1, 1, 1, "Pixel"));
    popover.clock.advance(std::chrono::seconds(5));
    popover.sends.show(Phase::done(1, 1, 1, "Pixel"));
    popover.clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(popover.sends.phase().value().kind, Phase::Case::done);
    popover.clock.advance(std::chrono::seconds(3));
    EXPECT_EQ(popover.sends.phase().value().kind, Phase::Case::idle);

    // So does a cancelled send's card; a failure stays until the user acknowledges it.
    popover.sends.show(Phase::canceled("Canceled \u2014 1 of 2 sent to Pixel", "Pixel"));
    // A cancelled card times out like a done one: 8 s, then idle.
    popover.clock.advance(std::chrono::seconds(8));
    EXPECT_EQ(popover.sends.phase().value().kind, Phase::Case::idle);
    popover.sends.show(Phase::failed("no", "Pixel"));
    // Five minutes pass and the failed card is still up; only an acknowledge clears it in the
    // recording sends.
    popover.clock.advance(std::chrono::minutes(5));
    EXPECT_EQ(popover.sends.phase().value().kind, Phase::Case::failed);
}

TEST(PopoverModelTests, AFinishedCardShownWhenTheModelIsMadeReturnsToo) {
    PopoverFixture popover;
    // The card is done before the model exists, so the 8-second wait must start when the model is
    // made, not at a later assignment.
    popover.sends.show(Phase::done(1, 1, 1, "Pixel"));
    auto model = popover.makeModel();
    popover.clock.advance(std::chrono::seconds(8));
    EXPECT_EQ(popover.sends.phase().value().kind, Phase::Case::idle);
}

TEST(PopoverModelTests, ThePickerIsTitledForThePhoneAndStartsWhereTheLastPickEndedAndACancelKeepsIt) {
    PopoverFixture popover({phone("key-a", 1, "Pixel 8")});
    auto model = popover.makeModel();
    const fs::path folder = popover.home.home.home() / "Documents";
    const fs::path first = testing::touch(folder / "one.pdf", '1');
    const fs::path second = testing::touch(popover.home.home.home() / "two.pdf", '2');

    // The two files lie in different folders, Documents and the home itself. The folder stored
    // afterwards is the first file's, Documents, not the last one's.
    popover.picker.answer = {first, second};
    model->chooseFiles();
    EXPECT_EQ(popover.picker.titles.back(), "Send to Pixel 8");
    // The first pick has no stored folder, so the picker is given no start folder.
    EXPECT_EQ(popover.picker.startFolders.back(), std::nullopt);
    EXPECT_EQ(popover.home.defaults->string(PopoverModel::lastPickDirectoryKey), folder.string());
    ASSERT_EQ(popover.sends.jobs.size(), 1U);
    EXPECT_EQ(popover.sends.jobs[0].files, (std::vector<fs::path>{first, second}));

    // An empty answer stands for a cancelled picker. It starts in Documents, leaves the stored
    // folder unchanged and makes no job.
    popover.picker.answer = {};
    model->chooseFiles();
    EXPECT_EQ(popover.picker.startFolders.back(), folder);
    EXPECT_EQ(popover.home.defaults->string(PopoverModel::lastPickDirectoryKey), folder.string());
    EXPECT_EQ(popover.sends.jobs.size(), 1U);
}

// A text received once the model went is still recorded and announced, and reaches no model.
TEST(PopoverModelTests, TheModelLeavesNoHookBehind) {
    PopoverFixture popover({phone("key-a", 1, "Pixel")});
    auto model = popover.makeModel();
    // The model is destroyed before the text arrives. Any callback still bound to it would run on
    // a freed object here.
    model.reset();
    popover.clipboard.receive("after the popover", "Pixel", std::nullopt);
    // The clip is recorded asynchronously, so the test waits for it.
    ASSERT_TRUE(fernlatch::testing::waitUntil([&] { return !popover.history.clips().value().empty(); }));
    EXPECT_EQ(popover.history.clips().value().front().text, "after the popover");
}

TEST(PopoverModelTests, OpenFolderMakesTheReceiveFolderOrSaysWhyItCannot) {
    PopoverFixture popover;
    auto model = popover.makeModel();
    const fs::path base = popover.home.home.home();
    // A regular file named "a file" blocks creating a folder at that path or beneath it.
    std::ofstream(base / "a file") << "x";
    struct Case {
        fs::path folder;
        std::string told;  // empty: opened
    };
    // The first folder does not exist yet and must be created and opened. The other two fail with
    // a notice naming the full path asked for and "Not a directory", even when the file is the
    // path's parent.
    const std::vector<Case> cases = {
        {base / "Downloads" / "FernLatch", ""},
        {base / "a file",
         "message Couldn't open the receive folder | " + (base / "a file").string() + ": Not a directory"},
        {base / "a file" / "FernLatch", "message Couldn't open the receive folder | " +
                                            (base / "a file" / "FernLatch").string() + ": Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // A fresh opener for each case, so its list holds only this case's folder.
        testing::RecordingOpener opener;
        popover.notifier.calls.clear();
        popover.home.preferences->saveFolder = c.folder;
        model->openReceiveFolder(opener);
        if (c.told.empty()) {
            EXPECT_EQ(opener.opened, std::vector<fs::path>{c.folder});
            EXPECT_TRUE(fs::is_directory(c.folder));
            EXPECT_TRUE(popover.notifier.calls.empty());
        } else {
            EXPECT_TRUE(opener.opened.empty());
            EXPECT_EQ(popover.notifier.calls, std::vector<std::string>{c.told});
        }
    }
}

TEST(PopoverModelTests, TheComposeBoxIsRefilledFromTheClipboardUnlessATextWaitsOrASendRuns) {
    struct Case {
        const char* name;
        std::string typed;
        Status status;
        std::string expectedText;
        Status expectedStatus;
    };
    // The clipboard replaces the box when the box is empty or the status is sent or failed, and
    // those statuses turn back to ready. A typed text under ready, or any text while sending, is
    // kept.
    const std::vector<Case> cases = {
        {"empty box", "", Status::ready(), "clipboard", Status::ready()},
        {"typed text waits", "typed", Status::ready(), "typed", Status::ready()},
        {"after sent", "typed", Status::sent("Pixel"), "clipboard", Status::ready()},
        {"after failed", "typed", Status::failed("no"), "clipboard", Status::ready()},
        {"while sending", "typed", Status::sending(), "typed", Status::sending()},
    };
    for (const Case& c : cases) {
        PopoverFixture popover;
        auto model = popover.makeModel();
        popover.pasteboard.holdText("clipboard");
        model->composeText = c.typed;
        model->composeStatus = c.status;
        model->refreshCompose();
        EXPECT_EQ(model->composeText.value(), c.expectedText) << c.name;
        EXPECT_EQ(model->composeStatus.value(), c.expectedStatus) << c.name;
    }

    PopoverFixture popover;
    auto model = popover.makeModel();
    model->composeStatus = Status::sent("Pixel");
    model->composeText = "old";
    // Empty clipboard text still counts as a text handed over: after "sent", the box's "old" gives
    // way to "" and the status returns to ready.
    popover.pasteboard.holdText("");
    model->refreshCompose();
    EXPECT_EQ(model->composeText.value(), "");
    EXPECT_EQ(model->composeStatus.value(), Status::ready());

    // The first 100,000 characters of a longer clipboard, counted as characters people see.
    std::string longText;
    // Each "e" plus combining acute is one visible character of 3 bytes in UTF-8 (1 + 2). So
    // 100,001 of them make 300,003 bytes, and keeping the first 100,000 characters leaves 300,000
    // bytes, which is size() - 3.
    for (int i = 0; i < 100001; ++i) longText += "e\u0301";
    popover.pasteboard.holdText(longText);
    model->refreshCompose();
    EXPECT_EQ(model->composeText.value(), longText.substr(0, longText.size() - 3));
}

// The box shows only a text that was handed over: a clipboard without text empties it, one that is out of
// sight or whose owner did not hand its text over leaves it as it is, and a text on the way fills it once
// it came.
TEST(PopoverModelTests, TheBoxTakesOnlyATextThatWasHandedOver) {
    using State = PasteboardContent::State;
    struct Case {
        const char* what;
        PasteboardContent content;
        std::string expected;
    };
    const Case cases[] = {
        {"an image", {State::none, "", {"image/png"}}, ""},
        {"files", {State::none, "", {"text/uri-list"}}, ""},
        {"owner silent", {State::notHandedOver, "", {"text/plain"}}, "the text before"},
        {"out of sight", {State::unseen, "", {}}, "the text before"},
        {"still on the way", {State::reading, "", {"text/plain"}}, "the text before"},
    };
    for (const Case& c : cases) {
        PopoverFixture popover;
        auto model = popover.makeModel();
        // This first refresh fills the box with "the text before"; setting the status to sent then
        // lets the next refresh replace it.
        popover.pasteboard.holdText("the text before");
        model->refreshCompose();
        model->composeStatus = Status::sent("Pixel");
        // An image or files on the clipboard (state none) empties the box. An owner that did not
        // hand its text over, an unseen clipboard and a text still being read all leave the box
        // alone; none of them gives a clipboard text.
        popover.pasteboard.holdContent(c.content);
        model->refreshCompose();
        EXPECT_EQ(model->composeText.value(), c.expected) << c.what;
        EXPECT_EQ(model->clipboardText().value(), std::nullopt) << c.what;
    }

    PopoverFixture popover;
    auto model = popover.makeModel();
    // The clipboard's text is still on its way when the box is refreshed.
    popover.pasteboard.holdContent({State::reading, "", {"text/plain"}});
    model->refreshCompose();
    popover.pasteboard.holdText("arrived");
    // No second refresh is made: the model must pick up the text once it arrives, and the test
    // waits because that arrival is asynchronous.
    ASSERT_TRUE(waitUntil([&] { return model->composeText.value() == "arrived"; }));
    EXPECT_EQ(model->clipboardText().value(), "arrived");
}

TEST(PopoverModelTests, APasswordEmptiesTheBoxAndRaisesItsNoticeOnlyWhenNoneIsUp) {
    PopoverFixture popover;
    auto model = popover.makeModel();
    popover.pasteboard.holdPassword("hunter2");

    // A failed status with old text: the password empties the box and raises the password notice,
    // but the status stays failed.
    model->composeStatus = Status::failed("no");
    model->composeText = "old";
    model->refreshCompose();
    EXPECT_EQ(model->composeText.value(), "");
    EXPECT_EQ(model->notice.value(), Notice::passwordBlocked());
    EXPECT_EQ(model->composeStatus.value(), Status::failed("no"));  // left as it was

    const Clip clip{"id-1", "from the phone", Clip::Direction::incoming, "Pixel", "key-a", currentDate()};
    // A notice already up, here a received text, is not replaced by the password notice.
    model->notice = Notice::textReceived(clip, true);
    model->composeText = "";
    model->composeStatus = Status::ready();
    model->refreshCompose();
    EXPECT_EQ(model->notice.value(), Notice::textReceived(clip, true));

    // A typed text in a ready box is left alone, password or not.
    model->composeText = "typed";
    model->refreshCompose();
    EXPECT_EQ(model->composeText.value(), "typed");
}

// The clipboard's text fills the box unless the program put it there: a phone's text, or a clip copied
// again, is one key press from going straight back, so the box is left as it is.
TEST(PopoverModelTests, TheBoxDoesNotOfferBackWhatTheProgramPutOnTheClipboard) {
    PopoverFixture popover;
    auto model = popover.makeModel();
    // With a sender key given and the default preference, the received text is put on the
    // pasteboard; the wait confirms it got there.
    popover.clipboard.receive("from the phone", "Pixel", std::string("key-a"));
    ASSERT_TRUE(waitUntil([&] { return popover.pasteboard.text() == "from the phone"; }));
    // The clipboard holds the program's own text, so the box stays empty.
    model->refreshCompose();
    EXPECT_EQ(model->composeText.value(), "");
    // A failed status would normally let a refresh replace the box. The clipboard's text is still
    // the phone's, so "not sent" is kept.
    model->composeStatus = Status::failed("no");
    model->composeText = "not sent";
    model->refreshCompose();
    EXPECT_EQ(model->composeText.value(), "not sent") << "the box is left as it is";
    EXPECT_EQ(model->composeStatus.value(), Status::failed("no"));

    model->composeText = "";
    model->composeStatus = Status::ready();
    // A clip copied through the model counts as the program's too, and is not offered.
    model->copyToClipboard("copied again");
    ASSERT_TRUE(waitUntil([&] { return popover.pasteboard.text() == "copied again"; }));
    model->refreshCompose();
    EXPECT_EQ(model->composeText.value(), "");

    // A copy made outside the program is offered again at once.
    popover.pasteboard.holdText("copied elsewhere");
    model->refreshCompose();
    EXPECT_EQ(model->composeText.value(), "copied elsewhere");

    // A phone's text that was not put on the clipboard changes nothing of what is offered.
    popover.home.preferences->copyReceivedText = false;
    popover.clipboard.receive("kept in Clips", "Pixel", std::string("key-a"));
    model->composeText = "";
    model->refreshCompose();
    EXPECT_EQ(model->composeText.value(), "copied elsewhere");
}

// The box follows the clipboard: a text a refill put there gives way to a newer copy, on each showing and
// while it shows, unless the user typed in the box; a clip the user picked (Copy again) is not offered
// back, and the box keeps what it held until a copy made elsewhere.
TEST(PopoverModelTests, TheBoxFollowsTheClipboardUntilTheUserTypesInIt) {
    struct Case {
        const char* what;
        std::function<void(PopoverModel&, PopoverFixture&)> meanwhile;
        std::string afterMeanwhile;
        std::string afterNewerCopy;
    };
    // Each case runs a step between two refreshes, then puts a newer copy "two" on the clipboard;
    // the last two fields are the texts expected after each.
    const std::vector<Case> cases = {
        {"nothing", [](PopoverModel&, PopoverFixture&) {}, "one", "two"},
        {"typed",
         [](PopoverModel& model, PopoverFixture&) {
             model.composeText = "one, and more";
             // composeEdited marks the box as the user's, so neither later refresh replaces "one,
             // and more".
             model.composeEdited();
         },
         "one, and more", "one, and more"},
        // An empty box has nothing of the user's to keep.
        {"emptied",
         [](PopoverModel& model, PopoverFixture&) {
             model.composeText = "";
             // An edit that empties the box leaves nothing to keep, so the refill works as if
             // nothing had happened.
             model.composeEdited();
         },
         "one", "two"},
        {"a clip picked",
         [](PopoverModel& model, PopoverFixture& popover) {
             // The picked clip is the program's own clipboard text. The box keeps "one", then
             // takes "two", which was copied elsewhere.
             model.copyToClipboard("picked from the history");
             ASSERT_TRUE(waitUntil([&] { return popover.pasteboard.text() == "picked from the history"; }));
         },
         "one", "two"},
        {"a phone's text on the clipboard",
         [](PopoverModel&, PopoverFixture& popover) {
             popover.clipboard.receive("from the phone", "Pixel", std::string("key-a"));
             ASSERT_TRUE(waitUntil([&] { return popover.pasteboard.text() == "from the phone"; }));
         },
         "one", "two"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PopoverFixture popover;
        auto model = popover.makeModel();
        popover.pasteboard.holdText("one");
        model->refreshCompose();
        ASSERT_EQ(model->composeText.value(), "one");
        c.meanwhile(*model, popover);
        model->refreshCompose();
        EXPECT_EQ(model->composeText.value(), c.afterMeanwhile);
        popover.pasteboard.holdText("two");
        model->refreshCompose();
        EXPECT_EQ(model->composeText.value(), c.afterNewerCopy);
        // No case may leave the status off ready: each of them only refreshes or edits.
        EXPECT_EQ(model->composeStatus.value(), Status::ready());
    }
}

// "Text from … is on your clipboard" goes once the clipboard holds something else; a text only kept in
// Clips stays, and so does the notice while the clipboard cannot be seen.
TEST(PopoverModelTests, ThePhonesTextNoticeGoesWhenTheClipboardNoLongerHoldsIt) {
    using State = PasteboardContent::State;
    struct Case {
        const char* what;
        bool copied;
        PasteboardContent next;
        bool stays;
    };
    // A newer copy, a copy still being read and an image each end the notice. The same text again,
    // or a clipboard out of sight, keeps it. A text only kept in Clips keeps its notice whatever
    // the clipboard holds.
    const std::vector<Case> cases = {
        {"a newer copy", true, {State::held, "copied later", {"text/plain"}}, false},
        {"a copy on its way", true, {State::reading, "", {"text/plain"}}, false},
        {"an image", true, {State::none, "", {"image/png"}}, false},
        {"the same text again", true, {State::held, "from the phone", {"text/plain"}}, true},
        {"out of sight", true, {State::unseen, "", {}}, true},
        {"kept in Clips", false, {State::held, "copied later", {"text/plain"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PopoverFixture popover;
        auto model = popover.makeModel();
        popover.home.preferences->copyReceivedText = c.copied;
        popover.clipboard.receive("from the phone", "Pixel", std::string("key-a"));
        // The notice is raised asynchronously, so the test waits for it before changing the
        // clipboard.
        ASSERT_TRUE(waitUntil([&] { return model->notice.value().has_value(); }));
        ASSERT_EQ(model->notice.value()->copied, c.copied);
        // No wait follows: the notice must react to the clipboard change at once.
        popover.pasteboard.holdContent(c.next);
        EXPECT_EQ(model->notice.value().has_value(), c.stays);
    }
}

TEST(PopoverModelTests, AnEditEndsASentOrFailedStatusOnly) {
    PopoverFixture popover;
    auto model = popover.makeModel();
    const std::vector<std::pair<Status, Status>> cases = {
        {Status::sent("Pixel"), Status::ready()},
        {Status::failed("no"), Status::ready()},
        {Status::ready(), Status::ready()},
        {Status::sending(), Status::sending()},
    };
    // One model runs all the cases in turn; each case sets its own status before the edit, so no
    // state carries over.
    for (const auto& [before, after] : cases) {
        model->composeStatus = before;
        model->composeEdited();
        EXPECT_EQ(model->composeStatus.value(), after);
    }
}

TEST(PopoverModelTests, ARefusedTextOrAMissingKeyFailsWithItsSentenceAfterShowingSending) {
    PopoverFixture popover({phone("key-a", 1)});
    auto model = popover.makeModel();
    std::string tooLong;
    // Each waving hand with a skin tone modifier is one visible character, so 100,001 of them is
    // one more than the 100,000 characters the refill keeps.
    for (int i = 0; i < 100001; ++i) tooLong += "\U0001F44B\U0001F3FD";  // one character each
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "There's nothing to send."},
        {tooLong, "That's too much text to send at once."},
    };
    // Both refusals, for both history settings, show "sending" first and fail afterwards, and
    // neither adds a clip.
    for (const bool recordInHistory : {true, false}) {
        for (const auto& [text, message] : cases) {
            model->sendText(text, recordInHistory);
            EXPECT_EQ(model->composeStatus.value(), Status::sending());
            ASSERT_TRUE(waitUntil([&] { return model->composeStatus.value().kind != Status::Case::sending; }));
            EXPECT_EQ(model->composeStatus.value(), Status::failed(message));
        }
    }
    EXPECT_TRUE(popover.history.clips().value().empty());

    // Not the network's fault: the box says so, as the file card does.
    platform::SecureFile::writeAtomically(popover.state->keyVault().filePath(), toBytes("short"));
    model->sendText("hello", true);
    ASSERT_TRUE(waitUntil([&] { return model->composeStatus.value().kind != Status::Case::sending; }));
    EXPECT_EQ(model->composeStatus.value(), Status::failed("This computer's key couldn't be loaded."));
}

TEST(PopoverModelTests, AReceivedTextReplacesAnyNotice) {
    PopoverFixture popover;
    auto model = popover.makeModel();
    // Any notice already up is replaced by the received text's notice.
    model->notice = Notice::passwordBlocked();
    popover.home.preferences->copyReceivedText = false;
    // Copying is off, so the notice says the text was not copied. It is checked with no wait,
    // because it is set while `receive` runs.
    popover.clipboard.receive("hello", "Pixel", std::string("key-a"));
    ASSERT_TRUE(model->notice.value());
    EXPECT_EQ(model->notice.value()->kind, Notice::Case::textReceived);
    EXPECT_EQ(model->notice.value()->clip.text, "hello");
    // The notice carries the same clip that became the newest in the history.
    EXPECT_EQ(model->notice.value()->clip, popover.history.clips().value().front());
    EXPECT_FALSE(model->notice.value()->copied);
}

}  // namespace
}  // namespace fernlatch::menu
