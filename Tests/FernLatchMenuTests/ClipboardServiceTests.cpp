#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchMenu/Services/ClipboardService.h"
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
          service_(history_, *home_.preferences, notifier_, pasteboard_, state_->identity()) {
        service_.onIncoming = [this](const Clip& clip, bool copied) {
            incoming_.push_back(described(clip) + (copied ? " (copied)" : ""));
        };
    }

    std::vector<std::string> history() const {
        std::vector<std::string> clips;
        for (const Clip& clip : history_.clips.value()) clips.push_back(described(clip));
        return clips;
    }

    // The error a refused send reports, once the main loop has delivered it.
    std::exception_ptr refusal(const std::string& text) {
        std::exception_ptr error;
        bool sent = false;
        service_.send(
            text, testing::phone("key-a", 1), "Pixel", [&] { sent = true; },
            [&](std::exception_ptr failure) { error = failure; });
        EXPECT_FALSE(error) << "reported during the call";
        EXPECT_TRUE(QTest::qWaitFor([&] { return error || sent; }, 5000));
        return error;
    }

    testing::MenuHome home_;
    std::unique_ptr<AppState> state_;
    ClipHistory history_;
    testing::RecordingNotifier notifier_;
    testing::RecordingPasteboard pasteboard_;
    ClipboardService service_;
    std::vector<std::string> incoming_;
};

TEST_F(ClipboardServiceTests, AnEmptyOrTooLongTextIsRefusedBeforeTheKeyIsLoaded) {
    for (const std::string& text : {std::string(), repeated("a", 100001), repeated("e\u0301", 100001)}) {
        const auto error = refusal(text);
        try {
            std::rethrow_exception(error);
        } catch (const ClipboardSendError& refused) {
            EXPECT_EQ(refused.errorCase(),
                      text.empty() ? ClipboardSendErrorCase::empty : ClipboardSendErrorCase::tooLong);
            EXPECT_STREQ(refused.what(),
                         text.empty() ? "There's nothing to send." : "That's too much text to send at once.");
        }
    }
    EXPECT_FALSE(std::filesystem::exists(state_->keyVault().filePath()));
    EXPECT_TRUE(history().empty());
}

TEST_F(ClipboardServiceTests, AKeyThatCannotBeLoadedIsReportedAsIs) {
    platform::SecureFile::writeAtomically(state_->keyVault().filePath(), toBytes("short"));
    try {
        std::rethrow_exception(refusal("hello"));
    } catch (const KeyVaultError& error) {
        EXPECT_EQ(error.errorCase(), KeyVaultErrorCase::malformedKeyMaterial);
    }
    EXPECT_TRUE(history().empty());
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
