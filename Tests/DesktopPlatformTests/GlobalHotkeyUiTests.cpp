/*
 * Tests GlobalHotkey with its X11 grabber against a real X server, sending synthetic presses and
 * using RivalClient as a second X client that holds grabs of its own. Presses arrive
 * asynchronously, so most tests also register ⌃⌥A as a marker and wait for it before checking
 * counts. The tests cover matching regardless of lock keys, key auto-repeat, all-or-nothing grabs
 * across lock states, giving a combination back on unregister, and the behaviour when there is no
 * display. The numbers 8, 0 and 9 are the stored key codes of C, A and V.
 */
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "DesktopPlatform/GlobalHotkey.h"
#include "DesktopPlatform/X11HotkeyGrabber.h"
#include "Support/LogCapture.h"
#include "SupportQt/Waiting.h"
#include "SupportQt/X11Input.h"

// After the Qt headers, whose names Xlib's macros would replace.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace fernlatch::platform {
namespace {

constexpr std::uint32_t controlOption = KeyModifiers::control | KeyModifiers::option;

using fernlatch::testing::pressKeys;
using fernlatch::testing::RivalClient;
using fernlatch::testing::typeKeys;
using fernlatch::testing::waitUntil;

TEST(GlobalHotkeyUiTests, APressRunsTheCallbackWhateverTheLocksButOnlyWithItsOwnModifiers) {
    GlobalHotkey hotkeys;
    EXPECT_TRUE(hotkeys.available());
    int clipPresses = 0;
    int markerPresses = 0;
    // Identifiers start at 1, so the marker registered next gets 2.
    ASSERT_EQ(hotkeys.registerHotkey(8, controlOption, [&] { ++clipPresses; }), 1u);
    ASSERT_EQ(hotkeys.registerHotkey(0, controlOption, [&] { ++markerPresses; }), 2u);

    // Events arrive in order, so by the time the marker's press is heard, a wrong one would have been too.
    pressKeys(QStringLiteral("ctrl+c"));
    // Extra Shift, a missing Control and, on the line above, a missing Alt must all fail to match
    // the clip combination.
    pressKeys(QStringLiteral("ctrl+alt+shift+c"));
    pressKeys(QStringLiteral("alt+c"));
    pressKeys(QStringLiteral("ctrl+alt+a"));
    ASSERT_TRUE(waitUntil([&] { return markerPresses >= 1; }));
    EXPECT_EQ(clipPresses, 0);

    pressKeys(QStringLiteral("ctrl+alt+c"));
    ASSERT_TRUE(waitUntil([&] { return clipPresses >= 1; }));
    int expected = 1;
    // Each lock is switched on, the combination pressed, then the lock switched off again, so the
    // grab must also match with Num Lock's or Caps Lock's state bit set; the expected count goes
    // 2, then 3.
    for (const QString& lock : {QStringLiteral("Num_Lock"), QStringLiteral("Caps_Lock")}) {
        SCOPED_TRACE(lock.toStdString());
        pressKeys(lock);
        pressKeys(QStringLiteral("ctrl+alt+c"));
        pressKeys(lock);
        ++expected;
        EXPECT_TRUE(waitUntil([&] { return clipPresses >= expected; }));
    }
    pressKeys(QStringLiteral("ctrl+alt+a"));
    ASSERT_TRUE(waitUntil([&] { return markerPresses >= 2; }));
    EXPECT_EQ(clipPresses, 3);
}

TEST(GlobalHotkeyUiTests, HoldingTheKeysIsOnePress) {
    RivalClient rival;
    unsigned int delay = 0;
    unsigned int interval = 0;
    // The current server-wide rate is read first so it can be restored at the end.
    ASSERT_TRUE(XkbGetAutoRepeatRate(rival.display(), XkbUseCoreKbd, &delay, &interval));
    // A 10 ms delay and interval make repeats come quickly; the rival's connection changes this
    // setting for the whole server, and XSync makes sure it takes effect before the keys are held.
    XkbSetAutoRepeatRate(rival.display(), XkbUseCoreKbd, 10, 10);
    XSync(rival.display(), False);

    GlobalHotkey hotkeys;
    int clipPresses = 0;
    int markerPresses = 0;
    hotkeys.registerHotkey(8, controlOption, [&] { ++clipPresses; });
    hotkeys.registerHotkey(0, controlOption, [&] { ++markerPresses; });
    typeKeys({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+c")});
    constexpr int heldMs = 200;  // twenty repeats at the rate set above
    QTest::qWait(heldMs);
    typeKeys({QStringLiteral("keyup"), QStringLiteral("ctrl+alt+c")});
    pressKeys(QStringLiteral("ctrl+alt+a"));
    EXPECT_TRUE(waitUntil([&] { return markerPresses >= 1; }));
    // However many repeated presses the server sent while the keys were held, the callback ran
    // once.
    EXPECT_EQ(clipPresses, 1);

    XkbSetAutoRepeatRate(rival.display(), XkbUseCoreKbd, delay, interval);
    XSync(rival.display(), False);
}

TEST(GlobalHotkeyUiTests, ACombinationAnotherClientHoldsInOneLockStateIsRefusedWithoutPartialGrabs) {
    RivalClient rival;
    // The rival holds V with Ctrl, Alt and Caps Lock, which is only one of the lock states the
    // registry needs to grab.
    ASSERT_TRUE(rival.grab(XK_v, ControlMask | Mod1Mask | LockMask));

    GlobalHotkey hotkeys;
    // The registration fails as a whole and still uses up identifier 1, so the later one gets 2.
    ASSERT_EQ(hotkeys.registerHotkey(9, controlOption, [] {}), std::nullopt);
    // The rival can now take the state without a lock, so the registry kept none of the grabs it
    // had already obtained.
    EXPECT_TRUE(rival.grab(XK_v, ControlMask | Mod1Mask)) << "the three lock states granted first were given back";
    rival.ungrabAll();

    int presses = 0;
    EXPECT_EQ(hotkeys.registerHotkey(9, controlOption, [&] { ++presses; }), 2u);
    pressKeys(QStringLiteral("ctrl+alt+v"));
    EXPECT_TRUE(waitUntil([&] { return presses >= 1; }));
}

TEST(GlobalHotkeyUiTests, UnregisteringGivesTheCombinationBack) {
    GlobalHotkey hotkeys;
    int clipPresses = 0;
    int markerPresses = 0;
    // Command and shift become Super and Shift on X, so this is grabbed as Mod4 plus Shift.
    const auto clip = hotkeys.registerHotkey(8, KeyModifiers::command | KeyModifiers::shift, [&] { ++clipPresses; });
    ASSERT_TRUE(clip);
    hotkeys.registerHotkey(0, controlOption, [&] { ++markerPresses; });
    pressKeys(QStringLiteral("super+shift+c"));
    ASSERT_TRUE(waitUntil([&] { return clipPresses >= 1; }));

    RivalClient rival;
    // X refuses a second client's grab of a combination that is already held.
    EXPECT_FALSE(rival.grab(XK_c, Mod4Mask | ShiftMask)) << "held while registered";
    hotkeys.unregister(*clip);
    EXPECT_TRUE(rival.grab(XK_c, Mod4Mask | ShiftMask));
    rival.ungrabAll();

    pressKeys(QStringLiteral("super+shift+c"));
    pressKeys(QStringLiteral("ctrl+alt+a"));
    ASSERT_TRUE(waitUntil([&] { return markerPresses >= 1; }));
    EXPECT_EQ(clipPresses, 1);
}

TEST(GlobalHotkeyUiTests, WithoutAnXDisplayEveryRegistrationFails) {
    // Saved so it can be put back once the registry created without a display has been destroyed.
    const std::string display = ::getenv("DISPLAY");
    ::unsetenv("DISPLAY");
    fernlatch::testing::LogCapture log;
    {
        // The inner scope destroys the registry before DISPLAY is restored and the log is read.
        GlobalHotkey hotkeys;
        EXPECT_FALSE(hotkeys.available());
        EXPECT_EQ(hotkeys.registerHotkey(8, controlOption, [] {}), std::nullopt);
        EXPECT_EQ(hotkeys.registerHotkey(0, controlOption, [] {}), std::nullopt);
        hotkeys.unregister(1);
    }
    ::setenv("DISPLAY", display.c_str(), 1);
    // Only the constructor logs; the failed registrations and the unregister add no lines.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"no X display: global hot keys are unavailable"});
}

}  // namespace
}  // namespace fernlatch::platform
