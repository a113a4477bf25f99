// The data-control clipboard against a real compositor (sway, headless), with wl-copy and wl-paste as the
// other programs: none of them has the keyboard focus, as a program in the tray never has it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "DesktopPlatform/DataControlClipboard.h"
#include "Support/SwaySession.h"

namespace fernlatch::platform {
namespace {

using testing::SwaySession;
using Selection = DataControlClipboard::Selection;

// Waits for `condition`, giving up after a generous time for a loaded machine.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class DataControlClipboardIntegrationTests : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sway_.started()) {
            GTEST_SKIP() << sway_.whyNot();
        }
        clipboard_ = DataControlClipboard::connect([this] { ++changes_; });
        ASSERT_NE(clipboard_, nullptr) << "sway offers a data-control manager";
    }

    void copyElsewhere(const std::vector<std::string>& options, const std::string& text) {
        std::vector<std::string> arguments{"wl-copy"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        sway_.run(arguments, false, text);
    }

    SwaySession sway_;
    std::atomic<int> changes_ = 0;
    std::unique_ptr<DataControlClipboard> clipboard_;
};

TEST_F(DataControlClipboardIntegrationTests, FollowsWhatAnotherProgramCopiesWithoutTheFocus) {
    for (const std::string text : {"first copy", "second, fresher copy"}) {
        const int before = changes_;
        copyElsewhere({}, text);
        ASSERT_TRUE(eventually([&] { return clipboard_->read(Selection::clipboard).text == text; })) << text;
        EXPECT_TRUE(eventually([&] { return changes_ > before; })) << "each change is told";
    }
    const DataControlClipboard::Content content = clipboard_->read(Selection::clipboard);
    EXPECT_NE(std::ranges::find(content.types, "text/plain;charset=utf-8"), content.types.end());
    EXPECT_EQ(content.passwordHint, "");
}

TEST_F(DataControlClipboardIntegrationTests, AWrittenTextIsWhatAnotherProgramPastes) {
    ASSERT_TRUE(clipboard_->write("from the phone"));
    EXPECT_EQ(sway_.run({"wl-paste", "--no-newline"}), "from the phone");
    EXPECT_TRUE(eventually([&] { return clipboard_->read(Selection::clipboard).text == "from the phone"; }));

    copyElsewhere({}, "copied later");
    EXPECT_TRUE(eventually([&] { return clipboard_->read(Selection::clipboard).text == "copied later"; }));
    ASSERT_TRUE(clipboard_->write("and again"));
    EXPECT_EQ(sway_.run({"wl-paste", "--no-newline"}), "and again");
}

// Larger than a pipe's buffer both ways, so reads and pastes go in several turns.
TEST_F(DataControlClipboardIntegrationTests, ALongTextArrivesWholeEitherWay) {
    std::string text;
    for (int i = 0; text.size() < 400000; ++i) text += "line " + std::to_string(i) + " é\n";
    ASSERT_TRUE(clipboard_->write(text));
    EXPECT_EQ(sway_.run({"wl-paste", "--no-newline"}), text);

    const std::string other = text + "and more";
    copyElsewhere({}, other);
    EXPECT_TRUE(eventually([&] { return clipboard_->read(Selection::clipboard).text == other; }));
}

TEST_F(DataControlClipboardIntegrationTests, ThePrimarySelectionIsReadApart) {
    ASSERT_TRUE(clipboard_->offersPrimary()) << "sway's manager is of version 2";
    ASSERT_TRUE(clipboard_->write("on the clipboard"));
    copyElsewhere({"--primary"}, "selected text");
    EXPECT_TRUE(eventually([&] { return clipboard_->read(Selection::primary).text == "selected text"; }));
    EXPECT_EQ(clipboard_->read(Selection::clipboard).text, "on the clipboard");
}

TEST_F(DataControlClipboardIntegrationTests, ACompositorThatWentAwayTakesNothing) {
    sway_.stop();
    EXPECT_FALSE(clipboard_->write("lost"));
    EXPECT_EQ(clipboard_->read(Selection::clipboard).text, "");
}

TEST(DataControlClipboardWithoutWaylandTests, ThereIsNoneWithoutAWaylandDisplay) {
    const char* saved = std::getenv("WAYLAND_DISPLAY");
    const std::string kept = saved == nullptr ? std::string() : saved;
    ::unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(DataControlClipboard::connect({}), nullptr);
    if (saved != nullptr) ::setenv("WAYLAND_DISPLAY", kept.c_str(), 1);
}

}  // namespace
}  // namespace fernlatch::platform
