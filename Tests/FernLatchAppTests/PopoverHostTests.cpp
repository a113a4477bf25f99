/*
 * Checks where PopoverHost::placement puts a popover of a given size. It goes centred below or
 * above the tray icon's rectangle with a small gap, or at the pointer when that rectangle is
 * empty, and is pushed back inside the given screen.
 */
#include <gtest/gtest.h>

#include "FernLatchMenu/Tray/PopoverHost.h"

namespace fernlatch::menu {
namespace {

TEST(PopoverHostTests, ThePopoverOpensUnderTheIconOrAtThePointerInsideTheScreen) {
    const QRect screen(0, 0, 1920, 1080);
    const QSize size(360, 400);
    const QPoint pointer(700, 300);
    struct Case {
        const char* what;
        QRect anchor;
        QRect screen;
        QPoint expected;
    };
    // Qt's centre of QRect(1500, 0, 24, 24) is x 1511, so the popover starts 180 to its left. The
    // icon's bottom edge 23, plus one, plus a 4 pixel gap gives y 28.
    const Case cases[] = {
        {"centred under an icon of a top panel", QRect(1500, 0, 24, 24), screen, QPoint(1511 - 180, 28)},
        {"moved left of the screen's right edge", QRect(1900, 0, 20, 20), screen, QPoint(1560, 24)},
        {"above an icon of a bottom panel, moved right of the left edge", QRect(100, 1056, 24, 24), screen,
         QPoint(0, 1056 - 4 - 400)},
        {"at the pointer when the tray tells no place", QRect(), screen, pointer},
        {"on the second screen, moved right of its left edge", QRect(2000, 0, 24, 24), QRect(1920, 0, 1280, 1024),
         QPoint(1920, 28)},
        {"inside a screen smaller than the popover", QRect(), QRect(0, 0, 300, 300), QPoint(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PopoverHost::placement(size, c.anchor, pointer, c.screen), c.expected);
    }
    // The pointer is clamped as well: (1900, 1000) becomes (1920 - 360, 1080 - 400).
    EXPECT_EQ(PopoverHost::placement(size, QRect(), QPoint(1900, 1000), screen), QPoint(1560, 680));
}

}  // namespace
}  // namespace fernlatch::menu
