/*
 * Checks the static open-window count of DockPresence: each opening adds one, a closing takes one
 * away, and closings beyond the open windows leave it at zero.
 */
#include <gtest/gtest.h>

#include "DesktopPlatform/DockPresence.h"

namespace fernlatch::platform {
namespace {

TEST(DockPresenceTests, CountsOpenWindowsAndNeverGoesBelowZero) {
    ASSERT_EQ(DockPresence::openCount(), 0);
    DockPresence::windowOpened();
    DockPresence::windowOpened();
    EXPECT_EQ(DockPresence::openCount(), 2);
    DockPresence::windowClosed();
    DockPresence::windowClosed();
    DockPresence::windowClosed();
    EXPECT_EQ(DockPresence::openCount(), 0);
    DockPresence::windowOpened();
    EXPECT_EQ(DockPresence::openCount(), 1);
    // Closing the last window returns the shared static count to zero, which the starting
    // assertion of any later run in the same process needs.
    DockPresence::windowClosed();
}

}  // namespace
}  // namespace fernlatch::platform
