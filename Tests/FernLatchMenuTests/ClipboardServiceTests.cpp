#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "FernLatchMenu/Services/ClipboardService.h"
#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenuTests/MenuTesting.h"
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

class ClipboardServiceTests : public ::testing::Test {
protected:
    ClipboardServiceTests()
        : state_(home_.makeState()), history_(home_.folders().clipsFile()),
          service_(history_, *home_.preferences, notifier_, pasteboard_, state_->identity(), peerSync_) {
        service_.onIncoming = [this](const Clip& clip, bool copied) {
            incoming_.push_back(described(clip) + (copied ? " (copied)" : ""));
        };
    }

    std::vector<std::string> history() const {
        std::vector<std::string> clips;
        for (const Clip& clip : history_.clips.value()) clips.push_back(described(clip));
        return clips;
    }

    // How a send to a phone that is never reached ends, once the main loop has delivered it.
    std::optional<TextSendOutcome> outcome(const std::string& text) {
        std::optional<TextSendOutcome> ended;
        service_.send(text, testing::phone("key-a", 1), "Pixel", true,
                      [&](TextSendOutcome outcome) { ended = outcome; });
        EXPECT_FALSE(ended) << "reported during the call";
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, 5000));
        return ended;
    }

    testing::MenuHome home_;
    std::unique_ptr<AppState> state_;
    ClipHistory history_;
    testing::RecordingNotifier notifier_;
    testing::RecordingPasteboard pasteboard_;
    PeerSync peerSync_{*state_, notifier_};
    ClipboardService service_;
    std::vector<std::string> incoming_;
};

TEST_F(ClipboardServiceTests, AnEmptyOrTooLongTextIsRefusedBeforeTheKeyIsLoaded) {
    const std::vector<std::pair<std::string, TextSendOutcome>> cases{
        {std::string(), TextSendOutcome::empty},
        {repeated("a", 100001), TextSendOutcome::tooLong},
        {repeated("e\u0301", 100001), TextSendOutcome::tooLong},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(outcome(text), expected) << text.size();
    EXPECT_FALSE(std::filesystem::exists(state_->keyVault().filePath()));
    EXPECT_TRUE(history().empty());
}

TEST_F(ClipboardServiceTests, AKeyThatCannotBeLoadedEndsTheSendBeforeAnyConnection) {
    platform::SecureFile::writeAtomically(state_->keyVault().filePath(), toBytes("short"));
    EXPECT_EQ(outcome("hello"), TextSendOutcome::keyFailed);
    EXPECT_TRUE(history().empty());
    EXPECT_TRUE(notifier_.calls.empty());
}

TEST_F(ClipboardServiceTests, AReceivedTextGoesOnTheClipboardIntoTheHistoryAndIsAnnounced) {
    const Date before = currentDate();
    service_.receive("hello", "Pixel", "key-a");
    service_.receive("from afar", "Old phone", std::nullopt);

    EXPECT_EQ(pasteboard_.writes, std::vector<std::string>()) << "the write takes effect on the main loop";
    QCoreApplication::processEvents();
    EXPECT_EQ(pasteboard_.writes, (std::vector<std::string>{"hello", "from afar"}));
    EXPECT_EQ(history(), (std::vector<std::string>{"incoming Old phone - from afar", "incoming Pixel key-a hello"}));
    EXPECT_GE(history_.clips.value().front().date, before);
    EXPECT_TRUE(platform::isUuidString(history_.clips.value().front().id));
    EXPECT_EQ(notifier_.calls,
              (std::vector<std::string>{"text Pixel copied hello", "text Old phone copied from afar"}));
    EXPECT_EQ(incoming_, (std::vector<std::string>{"incoming Pixel key-a hello (copied)",
                                                   "incoming Old phone - from afar (copied)"}));
}

TEST_F(ClipboardServiceTests, WithCopyingOffTheClipboardStaysAsItWas) {
    home_.preferences->copyReceivedText = false;
    service_.receive("hello", "Pixel", "key-a");
    QCoreApplication::processEvents();
    EXPECT_TRUE(pasteboard_.writes.empty());
    EXPECT_EQ(history(), std::vector<std::string>{"incoming Pixel key-a hello"});
    EXPECT_EQ(notifier_.calls, std::vector<std::string>{"text Pixel kept hello"});
    EXPECT_EQ(incoming_, std::vector<std::string>{"incoming Pixel key-a hello"});
}

TEST_F(ClipboardServiceTests, AnEmptyTextIsNotKeptButStillReplacesTheClipboardAndIsTold) {
    service_.receive("", "Pixel", "key-a");
    QCoreApplication::processEvents();
    EXPECT_EQ(pasteboard_.writes, std::vector<std::string>{""});
    EXPECT_TRUE(history().empty());
    EXPECT_EQ(notifier_.calls, std::vector<std::string>{"text Pixel copied "});
    EXPECT_EQ(incoming_, std::vector<std::string>{"incoming Pixel key-a  (copied)"});
}

TEST_F(ClipboardServiceTests, AReceivedTextIsCutToOneHundredThousandCharacters) {
    const std::string long_ = repeated("e\u0301", 100005);
    service_.receive(long_, "Pixel", "key-a");
    QCoreApplication::processEvents();
    const std::string kept = repeated("e\u0301", 100000);
    EXPECT_EQ(pasteboard_.writes, std::vector<std::string>{kept});
    EXPECT_EQ(history_.clips.value().front().text, kept);
    EXPECT_EQ(notifier_.calls, std::vector<std::string>{"text Pixel copied " + kept});
}

}  // namespace
}  // namespace fernlatch::menu
