// The X11 selection client on the tests' X server (Xvfb), with xclip and a program that owns the clipboard
// as real ones do (ClipboardOwner: answers late, hangs, holds an image, changes it in a burst) as the other
// programs.
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "DesktopPlatform/X11SelectionClient.h"
#include "Support/ChildProcess.h"
#include "SupportQt/Waiting.h"
#include "SupportQt/X11Input.h"

namespace fernlatch::platform {
namespace {

using fernlatch::testing::waitMs;
using fernlatch::testing::waitUntil;

using fernlatch::testing::ChildProcess;
using State = SelectionContent::State;

// Another program that owns the clipboard (or, with "--primary", the selection), with these options; it
// owns it once this returns.
std::unique_ptr<ChildProcess> owner(std::vector<std::string> options) {
    options.insert(options.begin(), {FERNLATCH_CLIPBOARD_OWNER, "--x11"});
    return std::make_unique<ChildProcess>(options);
}

// xclip holding `text` in `selection` ("clipboard", "primary") until it loses it; it answers as long as it
// lives.
class Xclip {
public:
    Xclip(const char* selection, const std::string& text) {
        process_.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                                 QString::fromLatin1(selection), QStringLiteral("-in")});
        if (!process_.waitForStarted(waitMs)) throw std::runtime_error("xclip is not installed");
        process_.write(text.data(), static_cast<qint64>(text.size()));
        process_.closeWriteChannel();
    }
    ~Xclip() {
        process_.kill();
        process_.waitForFinished();
    }

private:
    QProcess process_;
};

class X11SelectionClientUiTests : public ::testing::Test {
protected:
    void SetUp() override {
        client_ = connect(400001);
        ASSERT_NE(client_, nullptr) << "Xvfb has XFixes";
    }

    std::unique_ptr<X11SelectionClient> connect(std::size_t readLimit) {
        return X11SelectionClient::connect({.readLimit = readLimit,
                                            .handOverWait = std::chrono::milliseconds(1000),
                                            .onChange = [this] { ++notices_; },
                                            .local = {},
                                            .heldHere = {}});
    }

    SelectionContent now(Selection selection) { return client_->take()[static_cast<std::size_t>(selection)]; }
    bool holds(const std::string& text, Selection selection = Selection::clipboard) {
        return waitUntil([&] {
            const SelectionContent content = now(selection);
            return content.state == State::held && content.text == text;
        });
    }

    bool placed(const std::string& text) {
        std::promise<bool> answer;
        client_->write(text, [&](bool took) { answer.set_value(took); });
        return answer.get_future().get();
    }

    std::atomic<int> notices_ = 0;
    std::unique_ptr<X11SelectionClient> client_;
};

TEST_F(X11SelectionClientUiTests, FollowsTheClipboardAndTheSelectionApartInTheOrderOfTheChanges) {
    const Xclip copied("clipboard", "copied ✓");
    ASSERT_TRUE(holds("copied ✓"));
    const std::vector<std::string> types = now(Selection::clipboard).types;
    EXPECT_NE(std::ranges::find(types, "UTF8_STRING"), types.end());
    const Xclip selected("primary", "selected later");
    ASSERT_TRUE(holds("selected later", Selection::primary));
    EXPECT_GT(now(Selection::primary).order, now(Selection::clipboard).order);
    EXPECT_EQ(now(Selection::clipboard).text, "copied ✓");
}

TEST_F(X11SelectionClientUiTests, AWrittenTextIsKnownAtOnceAndIsWhatAnotherProgramPastes) {
    ASSERT_TRUE(placed("from the phone ✓\nsecond line"));
    EXPECT_EQ(now(Selection::clipboard).text, "from the phone ✓\nsecond line") << "published before the answer";
    EXPECT_EQ(fernlatch::testing::clipboardSeenByAnotherClient(), QStringLiteral("from the phone ✓\nsecond line"));

    // Another program takes the clipboard from it; a later write takes it back.
    {
        const Xclip copied("clipboard", "copied later");
        ASSERT_TRUE(holds("copied later"));
    }
    ASSERT_TRUE(placed("and again"));
    EXPECT_EQ(fernlatch::testing::clipboardSeenByAnotherClient(), QStringLiteral("and again"));
}

// An owner that never hands its text over leaves the clipboard without a text: never the one before it.
TEST_F(X11SelectionClientUiTests, AnOwnerThatNeverHandsItOverLeavesNoTextAndALateOneIsWaitedFor) {
    std::optional<Xclip> before(std::in_place, "clipboard", "the text before");
    ASSERT_TRUE(holds("the text before"));
    const std::uint64_t order = now(Selection::clipboard).order;
    const auto hung = owner({"--hang", "never handed over"});
    std::vector<SelectionContent> seen;  // every content of the new owner taken until its time ran out
    ASSERT_TRUE(waitUntil([&] {
        const SelectionContent content = now(Selection::clipboard);
        if (content.order > order) seen.push_back(content);
        return !seen.empty() && seen.back().state == State::notHandedOver;
    }));
    for (const SelectionContent& each : seen) EXPECT_EQ(each.text, "");

    const auto late = owner({"--late", "300", "handed over late"});
    EXPECT_TRUE(holds("handed over late"));
}

TEST_F(X11SelectionClientUiTests, AnImageIsNamedByItsTypeWithoutAText) {
    const auto image = owner({"--image", "picture"});
    ASSERT_TRUE(waitUntil([&] {
        const SelectionContent content = now(Selection::clipboard);
        return content.state == State::none && content.types == std::vector<std::string>{"image/png"};
    }));
}

// However many changes come before the user takes them, the user hears of them once and takes the last; an
// owner re-taking the selection without ever answering leaves it without a text.
TEST_F(X11SelectionClientUiTests, ABurstOfChangesIsToldOnceAndEndsWithTheLast) {
    ASSERT_EQ(notices_, 1) << "the content found at start";
    {
        const auto burst = owner({"--changes", "300", "burst"});
        EXPECT_EQ(notices_, 1) << "nothing taken since";
        EXPECT_TRUE(holds("burst 300"));
    }
    const auto silent = owner({"--hang", "--changes", "300", "silent burst"});
    EXPECT_TRUE(waitUntil([&] { return now(Selection::clipboard).state == State::notHandedOver; }));
}

// xclip hands a text this long over in pieces; it is read up to the limit and the owner served to its end,
// so the next copy is read as any other.
TEST_F(X11SelectionClientUiTests, ATextHandedOverInPiecesIsReadUpToTheLimit) {
    std::string text;
    for (int i = 0; text.size() < 3'000'000; ++i) text += "line " + std::to_string(i) + " é\n";
    client_ = connect(400001);
    {
        const Xclip copied("clipboard", text);
        ASSERT_TRUE(holds(text.substr(0, 400001)));
    }
    const Xclip next("clipboard", "the next copy");
    EXPECT_TRUE(holds("the next copy"));
}

}  // namespace
}  // namespace fernlatch::platform
