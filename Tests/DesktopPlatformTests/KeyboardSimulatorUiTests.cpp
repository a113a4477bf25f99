/*
 * Checks on the tests' X display that a synthesized copy moves the text another client has
 * selected onto the clipboard, as a second client reads it back. Each test first puts an earlier
 * text on the clipboard, so a copy that did nothing shows as that text and not as an empty
 * clipboard.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include "DesktopPlatform/X11KeyboardSimulator.h"
#include "SupportQt/X11Input.h"

namespace fernlatch::platform {
namespace {

using fernlatch::testing::clipboardSeenByAnotherClient;
using fernlatch::testing::SelectingClient;

TEST(KeyboardSimulatorUiTests, CopiesTheTextSelectedInAnotherProgramToTheClipboard) {
    QGuiApplication::clipboard()->setText(QStringLiteral("copied earlier"), QClipboard::Clipboard);
    const QString selected = QStringLiteral("Selected ✓ text\nwith a second line");
    SelectingClient client(selected);

    X11KeyboardSimulator keyboard;
    EXPECT_TRUE(keyboard.synthesizeCopy());
    EXPECT_EQ(clipboardSeenByAnotherClient(), selected);
}

TEST(KeyboardSimulatorUiTests, WithNothingSelectedTheClipboardKeepsWhatItHolds) {
    QGuiApplication::clipboard()->setText(QStringLiteral("copied earlier"), QClipboard::Clipboard);
    // With the selection emptied there is nothing to copy, yet synthesizeCopy still reports
    // success and the earlier text must stay.
    QGuiApplication::clipboard()->clear(QClipboard::Selection);

    X11KeyboardSimulator keyboard;
    EXPECT_TRUE(keyboard.synthesizeCopy()) << "the selection was reachable, only empty";
    EXPECT_EQ(clipboardSeenByAnotherClient(), QStringLiteral("copied earlier"));
}

}  // namespace
}  // namespace fernlatch::platform
