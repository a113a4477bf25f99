// The X11 selection client on the tests' X server (Xvfb), with xclip as the other program. What it does as
// the data-control client does is tried on both desktops in SelectionClientUiTests.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "DesktopPlatform/X11SelectionClient.h"
#include "SupportQt/ClipboardDesktop.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::platform {
namespace {

using fernlatch::testing::ClipboardDesktop;
using fernlatch::testing::waitUntil;
using State = SelectionContent::State;

class X11SelectionClientUiTests : public ::testing::Test {
protected:
    void SetUp() override {
        client_ = X11SelectionClient::connect({.readLimit = 400001, .handOverWait = std::chrono::milliseconds(1000)});
        ASSERT_NE(client_, nullptr) << "Xvfb has XFixes";
    }

    SelectionContent now(Selection selection) { return client_->take()[static_cast<std::size_t>(selection)]; }
    bool holds(const std::string& text, Selection selection = Selection::clipboard) {
        return waitUntil([&] {
            const SelectionContent content = now(selection);
            return content.state == State::held && content.text == text;
        });
    }

    ClipboardDesktop desktop_{ClipboardDesktop::Kind::x11, FERNLATCH_CLIPBOARD_OWNER};
    std::unique_ptr<X11SelectionClient> client_;
};

TEST_F(X11SelectionClientUiTests, FollowsTheClipboardAndTheSelectionApartInTheOrderOfTheChanges) {
    desktop_.copy("copied ✓");
    ASSERT_TRUE(holds("copied ✓"));
    const std::vector<std::string> types = now(Selection::clipboard).types;
    EXPECT_NE(std::ranges::find(types, "UTF8_STRING"), types.end());
    desktop_.select("selected later");
    ASSERT_TRUE(holds("selected later", Selection::primary));
    EXPECT_GT(now(Selection::primary).order, now(Selection::clipboard).order);
    EXPECT_EQ(now(Selection::clipboard).text, "copied ✓");
}

// xclip hands a text this long over in pieces; it is read up to the limit and the owner served to its end,
// so the next copy is read as any other.
TEST_F(X11SelectionClientUiTests, ATextHandedOverInPiecesIsReadUpToTheLimit) {
    std::string text;
    for (int i = 0; text.size() < 3'000'000; ++i) text += "line " + std::to_string(i) + " é\n";
    desktop_.copy(text);
    ASSERT_TRUE(holds(text.substr(0, 400001)));
    desktop_.copy("the next copy");
    EXPECT_TRUE(holds("the next copy"));
}

}  // namespace
}  // namespace fernlatch::platform
