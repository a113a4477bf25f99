/*
 * Unit tests of ClipboardService over the scripted clipboard: which sends it refuses before any
 * key is loaded, how a received text reaches the clipboard, the history, the notifier and the
 * incoming subscribers, and which of the clipboard or the selection the send key takes. The
 * clipboard's answer to a write arrives on the event loop, so most tests check once before and
 * once after QCoreApplication::processEvents. Each test gets a fresh fixture, and the table test
 * builds a fresh rig for each case, so no history, writes or notices carry over.
 */
#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchMenuTests/ClipboardServiceTesting.h"
#include "Platform/SecureFile.h"
#include "Platform/Uuid.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitUntil;

std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// The clip's text, sender and key; identifiers and dates are checked apart.
std::string described(const Clip& clip) {
    // A clip with no key shows "-" in its place, so a text from a phone with no known key reads
    // "incoming Old phone - from afar".
    return std::string(directionName(clip.direction)) + " " + clip.peerName + " " + clip.peerPubkey.value_or("-") +
           " " + clip.text;
}

class ClipboardServiceTests : public ::testing::Test, protected testing::ClipboardServiceRig {
protected:
    ClipboardServiceTests() {
        // Subscribes in the constructor so that every incoming announcement in a test is
        // collected; the Subscription is kept in a member so it lasts as long as the fixture.
        incomingWatch_ = service.incoming().subscribe([this](const Clip& clip, bool copied) {
            incoming_.push_back(described(clip) + (copied ? " (copied)" : ""));
        });
    }

    std::vector<std::string> recorded() const {
        std::vector<std::string> clips;
        // Keeps the history's own order, which puts the newest clip first.
        for (const Clip& clip : history.clips().value()) clips.push_back(described(clip));
        return clips;
    }

    // How a send to a phone that is never reached ends, once the main loop has delivered it.
    std::optional<TextSendOutcome> outcome(const std::string& text) {
        std::optional<TextSendOutcome> ended;
        service.send(text, testing::phone("key-a", 1), "Pixel", true,
                     [&](TextSendOutcome outcome) { ended = outcome; });
        // The callback must not run inside send(); it only runs after the wait below has let the
        // main loop deliver it.
        EXPECT_FALSE(ended) << "reported during the call";
        EXPECT_TRUE(waitUntil([&] { return ended.has_value(); }));
        return ended;
    }

    std::vector<std::string> incoming_;
    Subscription incomingWatch_;
};

TEST_F(ClipboardServiceTests, AnEmptyOrTooLongTextIsRefusedBeforeTheKeyIsLoaded) {
    // The third text is 100001 pairs of "e" and a combining accent, 300003 bytes, and is refused
    // just like 100001 single letters, so the limit counts each pair as one character.
    const std::vector<std::pair<std::string, TextSendOutcome>> cases{
        {std::string(), TextSendOutcome::empty},
        {repeated("a", 100001), TextSendOutcome::tooLong},
        {repeated("e\u0301", 100001), TextSendOutcome::tooLong},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(outcome(text), expected) << text.size();
    // With no key file on disk, these refusals happened before the key was ever loaded or created.
    EXPECT_FALSE(std::filesystem::exists(state->keyVault().filePath()));
    EXPECT_TRUE(recorded().empty());
}

TEST_F(ClipboardServiceTests, AKeyThatCannotBeLoadedEndsTheSendBeforeAnyConnection) {
    // A five-byte file where the key should be makes loading fail, so the send ends as keyFailed,
    // with no clip recorded and no notice.
    platform::SecureFile::writeAtomically(state->keyVault().filePath(), toBytes("short"));
    EXPECT_EQ(outcome("hello"), TextSendOutcome::keyFailed);
    EXPECT_TRUE(recorded().empty());
    EXPECT_TRUE(notifier.calls.empty());
}

TEST_F(ClipboardServiceTests, AReceivedTextGoesOnTheClipboardIntoTheHistoryAndIsAnnounced) {
    // Taken before receiving so the clip's date can be checked as not earlier than this moment.
    const Date before = currentDate();
    service.receive("hello", "Pixel", "key-a");
    service.receive("from afar", "Old phone", std::nullopt);

    // Nothing is recorded until the clipboard answers the write on the event loop.
    EXPECT_TRUE(recorded().empty()) << "the desktop answers later";
    QCoreApplication::processEvents();
    EXPECT_EQ(pasteboard.writes, (std::vector<std::string>{"hello", "from afar"}));
    // The history lists newest first, so the second text received comes first, while the writes,
    // notices and announcements below keep the order of receipt.
    EXPECT_EQ(recorded(), (std::vector<std::string>{"incoming Old phone - from afar", "incoming Pixel key-a hello"}));
    EXPECT_GE(history.clips().value().front().date, before);
    EXPECT_TRUE(platform::isUuidString(history.clips().value().front().id));
    EXPECT_EQ(notifier.calls, (std::vector<std::string>{"text Pixel copied hello", "text Old phone copied from afar"}));
    EXPECT_EQ(incoming_, (std::vector<std::string>{"incoming Pixel key-a hello (copied)",
                                                   "incoming Old phone - from afar (copied)"}));
}

TEST_F(ClipboardServiceTests, WithCopyingOffTheClipboardStaysAsItWas) {
    // With copying off, nothing is written, the notice says "kept" rather than "copied", and the
    // announcement carries false for the copied flag.
    home.preferences->copyReceivedText = false;
    service.receive("hello", "Pixel", "key-a");
    QCoreApplication::processEvents();
    EXPECT_TRUE(pasteboard.writes.empty());
    EXPECT_EQ(recorded(), std::vector<std::string>{"incoming Pixel key-a hello"});
    EXPECT_EQ(notifier.calls, std::vector<std::string>{"text Pixel kept hello"});
    EXPECT_EQ(incoming_, std::vector<std::string>{"incoming Pixel key-a hello"});
}

TEST_F(ClipboardServiceTests, AnEmptyTextIsNotKeptButStillReplacesTheClipboardAndIsTold) {
    // An empty text is still written and announced but never added to the history; the two spaces
    // below come from described() joining an empty text.
    service.receive("", "Pixel", "key-a");
    QCoreApplication::processEvents();
    EXPECT_EQ(pasteboard.writes, std::vector<std::string>{""});
    EXPECT_TRUE(recorded().empty());
    EXPECT_EQ(notifier.calls, std::vector<std::string>{"text Pixel copied "});
    EXPECT_EQ(incoming_, std::vector<std::string>{"incoming Pixel key-a  (copied)"});
}

// Whatever reads the clipboard's value when the text is announced (the Clips tab's mark, the popover's
// card, the notice) finds the text that the clipboard holds by then.
TEST_F(ClipboardServiceTests, TheClipboardIsSetBeforeTheTextIsRecordedAndAnnounced) {
    pasteboard.holdText("copied before");
    EXPECT_EQ(service.content().value().text, "copied before");
    std::vector<std::string> seenWhenTold;
    const Subscription watch = service.incoming().subscribe([&](const Clip& clip, bool) {
        // Every value is read inside the announcement, so "hello" three times proves the clipboard
        // was set and the clip recorded before subscribers were told.
        seenWhenTold.push_back(service.content().value().text + " | " + history.clips().value().front().text + " | " +
                               clip.text);
    });

    service.receive("hello", "Pixel", "key-a");
    EXPECT_TRUE(recorded().empty()) << "nothing is recorded before the clipboard took the text";
    QCoreApplication::processEvents();
    EXPECT_EQ(seenWhenTold, std::vector<std::string>{"hello | hello | hello"});
    EXPECT_EQ(notifier.calls, std::vector<std::string>{"text Pixel copied hello"});
}

TEST_F(ClipboardServiceTests, ATextTheDesktopDoesNotTakeIsKeptInClipsAndNeverSaidToBeOnTheClipboard) {
    pasteboard.holdText("copied before");
    // The clipboard refuses the write: the text is still recorded, the notice says "kept", and the
    // content stays "copied before".
    pasteboard.takes = false;
    service.receive("hello", "Pixel", "key-a");
    QCoreApplication::processEvents();
    EXPECT_EQ(pasteboard.writes, std::vector<std::string>{"hello"});
    EXPECT_EQ(recorded(), std::vector<std::string>{"incoming Pixel key-a hello"});
    EXPECT_EQ(notifier.calls, std::vector<std::string>{"text Pixel kept hello"});
    EXPECT_EQ(incoming_, std::vector<std::string>{"incoming Pixel key-a hello"});
    EXPECT_EQ(service.content().value().text, "copied before");

    std::vector<bool> copies;
    // copy() reports false while the clipboard refuses and true once it takes the text again;
    // pumping events after each call delivers its answer.
    service.copy("copy again", [&](bool placed) { copies.push_back(placed); });
    QCoreApplication::processEvents();
    pasteboard.takes = true;
    service.copy("copy again", [&](bool placed) { copies.push_back(placed); });
    QCoreApplication::processEvents();
    EXPECT_EQ(copies, (std::vector<bool>{false, true}));
    EXPECT_EQ(service.content().value().text, "copy again");
}

TEST_F(ClipboardServiceTests, TheClipboardsContentIsToldOnlyWhenItChanges) {
    std::vector<std::string> values;
    const Subscription watch =
        service.content().subscribeToChanges([&](const PasteboardContent& content) { values.push_back(content.text); });
    pasteboard.holdText("one");
    // A selection does not change the clipboard's content, so the change subscriber sees only
    // "one" and "two".
    pasteboard.select("selected");  // the selection is the service's own business
    pasteboard.holdText("two");
    EXPECT_EQ(values, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(service.selection().text, "selected");
}

// What the send key sends: the newest of the clipboard and the selection, never an older selection over a
// newer copy or a phone's text.
TEST_F(ClipboardServiceTests, TheKeySendsTheSelectionOnlyWhenItChangedAfterTheClipboard) {
    using State = PasteboardContent::State;
    // One byte over the service's byte limit for a send.
    const std::string tooLong(ClipboardService::textByteLimit + 1, 'x');
    struct Case {
        const char* what;
        std::function<void(testing::ScriptedPasteboard&)> before;
        bool followsSelection;
        std::string sent;                  // the chosen content's text
        State state;                       // and its state
        std::vector<std::string> written;  // what went onto the clipboard for it
    };
    // Copies first and then selects, which makes the selection the newer of the two.
    const auto copyThenSelect = [](std::string selected) {
        return [selected](testing::ScriptedPasteboard& desktop) {
            desktop.holdText("a link");
            desktop.select(selected);
        };
    };
    // Only a selection that is newer than the copy, reachable and non-empty is chosen. It is
    // written onto the clipboard only when it is also held and within the limit: the first case
    // writes "a word", the too-long and not-handed-over selections are chosen but never written,
    // and an emptied selection falls back to "a link".
    const Case cases[] = {
        {"selected after a copy", copyThenSelect("a word"), true, "a word", State::held, {"a word"}},
        {"copied after a selection",
         [](testing::ScriptedPasteboard& desktop) {
             desktop.select("a word");
             desktop.holdText("a link");
         },
         true,
         "a link",
         State::held,
         {}},
        {"a selection newer but out of reach", copyThenSelect("a word"), false, "a link", State::held, {}},
        {"a selection whose owner did not hand it over",
         [](testing::ScriptedPasteboard& desktop) {
             desktop.holdText("a link");
             desktop.selectContent({State::notHandedOver, "", {"text/plain"}});
         },
         true,
         "",
         State::notHandedOver,
         {}},
        {"a selection too long to send, left off the clipboard",
         copyThenSelect(tooLong),
         true,
         tooLong,
         State::held,
         {}},
        {"a selection emptied after a copy", copyThenSelect(""), true, "a link", State::held, {}},
        // As a bridge between X and Wayland announces it again: no new selection.
        {"the same selection taken again after a copy",
         [](testing::ScriptedPasteboard& desktop) {
             desktop.select("a word");
             desktop.holdText("a link");
             desktop.selectContent({State::reading, "", {"text/plain"}});
             // Selecting "a word" again after it passed through the reading state does not count
             // as a newer selection, so the earlier copy is chosen.
             desktop.select("a word");
         },
         true,
         "a link",
         State::held,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs its own rig so that earlier writes and followsSelection settings do not
        // leak into the next case.
        testing::ClipboardServiceRig rig;
        rig.pasteboard.followsSelection = c.followsSelection;
        c.before(rig.pasteboard);
        std::optional<PasteboardContent> chosen;
        rig.service.takeForSend([&](const PasteboardContent& content) { chosen = content; });
        EXPECT_FALSE(chosen) << "told later";
        ASSERT_TRUE(waitUntil([&] { return chosen.has_value(); }));
        EXPECT_EQ(chosen->text, c.sent);
        EXPECT_EQ(chosen->state, c.state);
        // Any write of the chosen selection lands only after events are pumped.
        QCoreApplication::processEvents();
        EXPECT_EQ(rig.pasteboard.writes, c.written);
    }
}

TEST_F(ClipboardServiceTests, APhonesTextOnTheClipboardIsNewerThanTheSelection) {
    pasteboard.select("selected earlier");
    // A text received from a phone counts as newer than an earlier selection, so the selection is
    // neither chosen nor written.
    service.receive("from the phone", "Pixel", "key-a");
    ASSERT_TRUE(waitUntil([&] { return service.content().value().text == "from the phone"; }));
    std::optional<PasteboardContent> chosen;
    service.takeForSend([&](const PasteboardContent& content) { chosen = content; });
    ASSERT_TRUE(waitUntil([&] { return chosen.has_value(); }));
    EXPECT_EQ(chosen->text, "from the phone");
    EXPECT_EQ(pasteboard.writes, std::vector<std::string>{"from the phone"}) << "the selection stays off";
}

// A press while a text is on the way is answered once it came, or once the owner's time is up, with a
// content that says so: never with the text before it.
TEST_F(ClipboardServiceTests, APressWaitsForTheTextOnTheWayAndNoLonger) {
    using State = PasteboardContent::State;
    pasteboard.holdText("the text before");
    // While the clipboard content is still reading, takeForSend holds its answer instead of
    // returning the earlier text.
    pasteboard.holdContent({State::reading, "", {"text/plain"}});
    std::vector<PasteboardContent> chosen;
    service.takeForSend([&](const PasteboardContent& content) { chosen.push_back(content); });
    QCoreApplication::processEvents();
    // A single pump of events is not enough to answer a press while the text is still on its way.
    EXPECT_TRUE(chosen.empty());
    pasteboard.holdText("the text copied");
    ASSERT_TRUE(waitUntil([&] { return chosen.size() == 1; }));
    EXPECT_EQ(chosen[0].text, "the text copied");

    // No text follows this time, so the answer comes only when the pasteboard's hand-over wait
    // runs out, and it is reported as not handed over.
    pasteboard.holdContent({State::reading, "", {"text/plain"}});
    service.takeForSend([&](const PasteboardContent& content) { chosen.push_back(content); });
    ASSERT_TRUE(waitUntil([&] { return chosen.size() == 2; })) << "answered by Pasteboard::handOverWait";
    EXPECT_EQ(chosen[1].forSend(), PasteboardContent::ForSend::notHandedOver);
}

TEST_F(ClipboardServiceTests, AReceivedTextIsCutToOneHundredThousandCharacters) {
    // 100005 pairs are cut to 100000 whole pairs, from 300015 bytes to 300000, so the cut never
    // separates a letter from its accent.
    const std::string long_ = repeated("e\u0301", 100005);
    service.receive(long_, "Pixel", "key-a");
    QCoreApplication::processEvents();
    const std::string kept = repeated("e\u0301", 100000);
    EXPECT_EQ(pasteboard.writes, std::vector<std::string>{kept});
    EXPECT_EQ(history.clips().value().front().text, kept);
    EXPECT_EQ(notifier.calls, std::vector<std::string>{"text Pixel copied " + kept});
}

}  // namespace
}  // namespace fernlatch::menu
