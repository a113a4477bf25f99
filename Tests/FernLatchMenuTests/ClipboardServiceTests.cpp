#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "FernLatchMenuTests/ClipboardServiceTesting.h"
#include "Platform/SecureFile.h"
#include "Platform/Uuid.h"

namespace fernlatch::menu {
namespace {

std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// The clip's text, sender and key; identifiers and dates are checked apart.
std::string described(const Clip& clip) {
    return std::string(directionName(clip.direction)) + " " + clip.peerName + " " + clip.peerPubkey.value_or("-") +
           " " + clip.text;
}

class ClipboardServiceTests : public ::testing::Test, protected testing::ClipboardServiceRig {
protected:
    ClipboardServiceTests() {
        service.onIncoming = [this](const Clip& clip, bool copied) {
            incoming_.push_back(described(clip) + (copied ? " (copied)" : ""));
        };
    }

    std::vector<std::string> recorded() const {
        std::vector<std::string> clips;
        for (const Clip& clip : history.clips.value()) clips.push_back(described(clip));
        return clips;
    }

    // How a send to a phone that is never reached ends, once the main loop has delivered it.
    std::optional<TextSendOutcome> outcome(const std::string& text) {
        std::optional<TextSendOutcome> ended;
        service.send(text, testing::phone("key-a", 1), "Pixel", true,
                     [&](TextSendOutcome outcome) { ended = outcome; });
        EXPECT_FALSE(ended) << "reported during the call";
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, 5000));
        return ended;
    }

    std::vector<std::string> incoming_;
};

TEST_F(ClipboardServiceTests, AnEmptyOrTooLongTextIsRefusedBeforeTheKeyIsLoaded) {
    const std::vector<std::pair<std::string, TextSendOutcome>> cases{
        {std::string(), TextSendOutcome::empty},
        {repeated("a", 100001), TextSendOutcome::tooLong},
        {repeated("e\u0301", 100001), TextSendOutcome::tooLong},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(outcome(text), expected) << text.size();
    EXPECT_FALSE(std::filesystem::exists(state->keyVault().filePath()));
    EXPECT_TRUE(recorded().empty());
}

TEST_F(ClipboardServiceTests, AKeyThatCannotBeLoadedEndsTheSendBeforeAnyConnection) {
    platform::SecureFile::writeAtomically(state->keyVault().filePath(), toBytes("short"));
    EXPECT_EQ(outcome("hello"), TextSendOutcome::keyFailed);
    EXPECT_TRUE(recorded().empty());
    EXPECT_TRUE(notifier.calls.empty());
}

TEST_F(ClipboardServiceTests, AReceivedTextGoesOnTheClipboardIntoTheHistoryAndIsAnnounced) {
    const Date before = currentDate();
    service.receive("hello", "Pixel", "key-a");
    service.receive("from afar", "Old phone", std::nullopt);

    EXPECT_EQ(pasteboard.writes, std::vector<std::string>()) << "the write takes effect on the main loop";
    QCoreApplication::processEvents();
    EXPECT_EQ(pasteboard.writes, (std::vector<std::string>{"hello", "from afar"}));
    EXPECT_EQ(recorded(), (std::vector<std::string>{"incoming Old phone - from afar", "incoming Pixel key-a hello"}));
    EXPECT_GE(history.clips.value().front().date, before);
    EXPECT_TRUE(platform::isUuidString(history.clips.value().front().id));
    EXPECT_EQ(notifier.calls, (std::vector<std::string>{"text Pixel copied hello", "text Old phone copied from afar"}));
    EXPECT_EQ(incoming_, (std::vector<std::string>{"incoming Pixel key-a hello (copied)",
                                                   "incoming Old phone - from afar (copied)"}));
}

TEST_F(ClipboardServiceTests, WithCopyingOffTheClipboardStaysAsItWas) {
    home.preferences->copyReceivedText = false;
    service.receive("hello", "Pixel", "key-a");
    QCoreApplication::processEvents();
    EXPECT_TRUE(pasteboard.writes.empty());
    EXPECT_EQ(recorded(), std::vector<std::string>{"incoming Pixel key-a hello"});
    EXPECT_EQ(notifier.calls, std::vector<std::string>{"text Pixel kept hello"});
    EXPECT_EQ(incoming_, std::vector<std::string>{"incoming Pixel key-a hello"});
}

TEST_F(ClipboardServiceTests, AnEmptyTextIsNotKeptButStillReplacesTheClipboardAndIsTold) {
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
    pasteboard.copiedElsewhere("copied before");
    EXPECT_EQ(service.clipboardText.value(), "copied before");
    std::vector<std::string> seenWhenTold;
    service.onIncoming = [&](const Clip& clip, bool) {
        seenWhenTold.push_back(service.clipboardText.value().value_or("-") + " | " +
                               history.clips.value().front().text + " | " + clip.text);
    };

    service.receive("hello", "Pixel", "key-a");
    EXPECT_TRUE(recorded().empty()) << "nothing is recorded before the clipboard took the text";
    QCoreApplication::processEvents();
    EXPECT_EQ(seenWhenTold, std::vector<std::string>{"hello | hello | hello"});
    EXPECT_EQ(notifier.calls, std::vector<std::string>{"text Pixel copied hello"});
}

TEST_F(ClipboardServiceTests, ATextTheDesktopDoesNotTakeIsKeptInClipsAndNeverSaidToBeOnTheClipboard) {
    pasteboard.copiedElsewhere("copied before");
    pasteboard.takes = false;
    service.receive("hello", "Pixel", "key-a");
    QCoreApplication::processEvents();
    EXPECT_EQ(pasteboard.writes, std::vector<std::string>{"hello"});
    EXPECT_EQ(recorded(), std::vector<std::string>{"incoming Pixel key-a hello"});
    EXPECT_EQ(notifier.calls, std::vector<std::string>{"text Pixel kept hello"});
    EXPECT_EQ(incoming_, std::vector<std::string>{"incoming Pixel key-a hello"});
    EXPECT_EQ(service.clipboardText.value(), "copied before");

    std::vector<bool> copies;
    service.copy("copy again", [&](bool placed) { copies.push_back(placed); });
    QCoreApplication::processEvents();
    pasteboard.takes = true;
    service.copy("copy again", [&](bool placed) { copies.push_back(placed); });
    QCoreApplication::processEvents();
    EXPECT_EQ(copies, (std::vector<bool>{false, true}));
    EXPECT_EQ(service.clipboardText.value(), "copy again");
}

TEST_F(ClipboardServiceTests, TheClipboardsValueFollowsItsChangesAndIsNoneWithoutText) {
    std::vector<std::string> values;
    const Subscription watch = service.clipboardText.subscribeToChanges(
        [&](const std::optional<std::string>& value) { values.push_back(value.value_or("(none)")); });
    pasteboard.copiedElsewhere("one");
    pasteboard.copiedElsewhere("");
    pasteboard.copiedElsewhere("two");
    EXPECT_EQ(values, (std::vector<std::string>{"one", "(none)", "two"}));
}

TEST_F(ClipboardServiceTests, AReceivedTextIsCutToOneHundredThousandCharacters) {
    const std::string long_ = repeated("e\u0301", 100005);
    service.receive(long_, "Pixel", "key-a");
    QCoreApplication::processEvents();
    const std::string kept = repeated("e\u0301", 100000);
    EXPECT_EQ(pasteboard.writes, std::vector<std::string>{kept});
    EXPECT_EQ(history.clips.value().front().text, kept);
    EXPECT_EQ(notifier.calls, std::vector<std::string>{"text Pixel copied " + kept});
}

}  // namespace
}  // namespace fernlatch::menu
