// What both selection clients do alike, each on its desktop: the X11 client on the tests' X server (Xvfb)
// and the data-control client on a real compositor (sway, headless), with the programs a user has there
// and a program that owns the clipboard as real ones do (ClipboardOwner) as the others.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "DesktopPlatform/DataControlClipboard.h"
#include "DesktopPlatform/X11SelectionClient.h"
#include "SupportQt/ClipboardDesktop.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::platform {
namespace {

using fernlatch::testing::ClipboardDesktop;
using fernlatch::testing::waitUntil;
using State = SelectionContent::State;

class SelectionClientUiTests : public ::testing::TestWithParam<ClipboardDesktop::Kind> {
protected:
    void SetUp() override {
        if (!desktop_.started()) {
            GTEST_SKIP() << desktop_.whyNot();
        }
        const SelectionClient::Settings settings{
            .readLimit = 400001, .handOverWait = std::chrono::milliseconds(1000), .onChange = [this] { ++notices_; }};
        if (GetParam() == ClipboardDesktop::Kind::wayland) {
            client_ = DataControlClipboard::connect(settings);
        } else {
            client_ = X11SelectionClient::connect(settings);
        }
        ASSERT_NE(client_, nullptr) << "the desktop offers what the client needs";
    }

    SelectionContent now(Selection selection) { return client_->take()[static_cast<std::size_t>(selection)]; }
    bool holds(const std::string& text) {
        return waitUntil([&] {
            const SelectionContent content = now(Selection::clipboard);
            return content.state == State::held && content.text == text;
        });
    }

    bool placed(const std::string& text) {
        std::promise<bool> answer;
        client_->write(text, [&](bool took) { answer.set_value(took); });
        return answer.get_future().get();
    }

    ClipboardDesktop desktop_{GetParam(), FERNLATCH_CLIPBOARD_OWNER};
    std::atomic<int> notices_ = 0;
    std::unique_ptr<SelectionClient> client_;
};

TEST_P(SelectionClientUiTests, AWrittenTextIsKnownAtOnceAndIsWhatAnotherProgramPastes) {
    ASSERT_TRUE(placed("from the phone ✓\nsecond line"));
    EXPECT_EQ(now(Selection::clipboard).text, "from the phone ✓\nsecond line") << "published before the answer";
    EXPECT_EQ(desktop_.pasted(), "from the phone ✓\nsecond line");

    // Another program takes the clipboard from it; a later write takes it back.
    desktop_.copy("copied later");
    ASSERT_TRUE(holds("copied later"));
    EXPECT_GT(now(Selection::clipboard).order, 0U) << "a change after the start";
    ASSERT_TRUE(placed("and again"));
    EXPECT_EQ(desktop_.pasted(), "and again");
}

// An owner that never hands its text over leaves the clipboard without a text: never the one before it.
TEST_P(SelectionClientUiTests, AnOwnerThatNeverHandsItOverLeavesNoTextAndALateOneIsWaitedFor) {
    desktop_.copy("the text before");
    ASSERT_TRUE(holds("the text before"));
    const std::uint64_t before = now(Selection::clipboard).order;
    const auto hung = desktop_.owner({"--hang", "never handed over"});
    std::vector<SelectionContent> seen;  // every content of the new owner taken until its time ran out
    ASSERT_TRUE(waitUntil([&] {
        const SelectionContent content = now(Selection::clipboard);
        if (content.order > before) seen.push_back(content);
        return !seen.empty() && seen.back().state == State::notHandedOver;
    }));
    for (const SelectionContent& each : seen) EXPECT_EQ(each.text, "");
    // A compositor names the types on offer with the change; an X owner that never answers names none.
    const std::vector<std::string> types = now(Selection::clipboard).types;
    if (GetParam() == ClipboardDesktop::Kind::wayland) {
        EXPECT_NE(std::ranges::find(types, "text/plain;charset=utf-8"), types.end());
    } else {
        EXPECT_EQ(types, std::vector<std::string>{});
    }

    const auto late = desktop_.owner({"--late", "300", "handed over late"});
    EXPECT_TRUE(holds("handed over late"));
}

TEST_P(SelectionClientUiTests, AnImageIsNamedByItsTypeWithoutAText) {
    const auto image = desktop_.owner({"--image", "picture"});
    ASSERT_TRUE(waitUntil([&] {
        const SelectionContent content = now(Selection::clipboard);
        return content.state == State::none && content.types == std::vector<std::string>{"image/png"};
    }));
}

// However many changes come before the user takes them, the user hears of them once and takes the last; an
// owner re-taking the clipboard without ever answering leaves it without a text.
TEST_P(SelectionClientUiTests, ABurstOfChangesIsToldOnceAndEndsWithTheLast) {
    ASSERT_EQ(notices_, 1) << "the content found at start";
    {
        const auto burst = desktop_.owner({"--changes", "300", "burst"});
        EXPECT_EQ(notices_, 1) << "nothing taken since";
        EXPECT_TRUE(holds("burst 300"));
    }
    const auto silent = desktop_.owner({"--hang", "--changes", "300", "silent burst"});
    EXPECT_TRUE(waitUntil([&] { return now(Selection::clipboard).state == State::notHandedOver; }));
}

INSTANTIATE_TEST_SUITE_P(Desktops, SelectionClientUiTests,
                         ::testing::Values(ClipboardDesktop::Kind::x11, ClipboardDesktop::Kind::wayland),
                         [](const auto& desktop) { return fernlatch::testing::nameOf(desktop.param); });

}  // namespace
}  // namespace fernlatch::platform
