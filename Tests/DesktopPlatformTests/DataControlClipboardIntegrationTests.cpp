// The data-control clipboard against a real compositor (sway, headless), with wl-copy and wl-paste as the
// other programs: none of them has the keyboard focus, as a program in the tray never has it. What it does
// as the X11 client does is tried on both desktops in SelectionClientUiTests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "DesktopPlatform/DataControlClipboard.h"
#include "Support/SwaySession.h"
#include "Support/Waiting.h"

namespace fernlatch::platform {
namespace {

using fernlatch::testing::pollUntil;
using fernlatch::testing::SwaySession;
using State = SelectionContent::State;

class DataControlClipboardIntegrationTests : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sway_.started()) {
            GTEST_SKIP() << sway_.whyNot();
        }
        clipboard_ = connect(400001);
        ASSERT_NE(clipboard_, nullptr) << "sway offers a data-control manager";
    }

    std::unique_ptr<DataControlClipboard> connect(std::size_t readLimit) {
        return DataControlClipboard::connect({.readLimit = readLimit,
                                              .handOverWait = std::chrono::milliseconds(1000),
                                              .onChange = [this] { ++notices_; }});
    }

    void copyElsewhere(const std::vector<std::string>& options, const std::string& text) {
        std::vector<std::string> arguments{"wl-copy"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        sway_.run(arguments, false, text);
    }

    SelectionContent now(Selection selection) { return clipboard_->take()[static_cast<std::size_t>(selection)]; }
    bool holds(const std::string& text, Selection selection = Selection::clipboard) {
        return pollUntil([&] {
            const SelectionContent content = now(selection);
            return content.state == State::held && content.text == text;
        });
    }

    bool placed(const std::string& text) {
        std::promise<bool> answer;
        clipboard_->write(text, [&](bool took) { answer.set_value(took); });
        return answer.get_future().get();
    }

    SwaySession sway_;
    std::atomic<int> notices_ = 0;
    std::unique_ptr<DataControlClipboard> clipboard_;
};

TEST_F(DataControlClipboardIntegrationTests, FollowsWhatAnotherProgramCopiesWithoutTheFocus) {
    for (const std::string text : {"first copy", "second, fresher copy"}) {
        clipboard_->take();
        const int before = notices_;
        copyElsewhere({}, text);
        ASSERT_TRUE(holds(text)) << text;
        EXPECT_GT(notices_, before) << "a change after a take is told";
    }
    const SelectionContent content = now(Selection::clipboard);
    EXPECT_NE(std::ranges::find(content.types, "text/plain;charset=utf-8"), content.types.end());
    EXPECT_EQ(content.passwordHint, "");
}

// Larger than a pipe's buffer both ways, so reads and pastes go in several turns.
TEST_F(DataControlClipboardIntegrationTests, ALongTextArrivesWholeEitherWayUpToTheReadLimit) {
    std::string text;
    for (int i = 0; text.size() < 300000; ++i) text += "line " + std::to_string(i) + " é\n";
    ASSERT_TRUE(placed(text));
    EXPECT_EQ(sway_.run({"wl-paste", "--no-newline"}), text);

    const std::string other = text + "and more";
    copyElsewhere({}, other);
    EXPECT_TRUE(holds(other));

    // A text beyond the limit is read up to it, the rest left unread.
    clipboard_ = connect(1000);
    EXPECT_TRUE(holds(other.substr(0, 1000)));
}

TEST_F(DataControlClipboardIntegrationTests, ThePrimarySelectionIsReadApartInTheOrderOfTheChanges) {
    ASSERT_TRUE(clipboard_->offersPrimary()) << "sway's manager is of version 2";
    ASSERT_TRUE(placed("on the clipboard"));
    copyElsewhere({"--primary"}, "selected text");
    ASSERT_TRUE(holds("selected text", Selection::primary));
    EXPECT_EQ(now(Selection::clipboard).text, "on the clipboard");
    EXPECT_GT(now(Selection::primary).order, now(Selection::clipboard).order) << "selected after the copy";
}

TEST_F(DataControlClipboardIntegrationTests, ACompositorThatWentAwayTakesNothing) {
    copyElsewhere({}, "before it went");
    ASSERT_TRUE(holds("before it went"));
    sway_.stop();
    EXPECT_TRUE(pollUntil([&] { return now(Selection::clipboard) == SelectionContent{}; }));
    EXPECT_FALSE(placed("lost"));
}

TEST(DataControlClipboardWithoutWaylandTests, ThereIsNoneWithoutAWaylandDisplay) {
    const char* saved = std::getenv("WAYLAND_DISPLAY");
    const std::string kept = saved == nullptr ? std::string() : saved;
    ::unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(
        DataControlClipboard::connect({.readLimit = 1, .handOverWait = std::chrono::milliseconds(1), .onChange = {}}),
        nullptr);
    EXPECT_FALSE(DataControlClipboard::available());
    if (saved != nullptr) ::setenv("WAYLAND_DISPLAY", kept.c_str(), 1);
}

}  // namespace
}  // namespace fernlatch::platform
