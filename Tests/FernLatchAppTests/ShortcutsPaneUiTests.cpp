// The Shortcuts page in the program's settings window: the recorder driven by real key presses on the
// test's X server (xdotool), what it stores and what the program registers from it; and the right-click menu
// status from a share helper of the test's own.
#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "FernLatchAppTests/AppTesting.h"
#include "FernLatchAppTests/SettingsTesting.h"
#include "FernLatchMenu/DesignSystem/Keycap.h"
#include "FernLatchMenu/Windows/Settings/ShortcutsPane.h"
#include "Ostrel/StatusPill.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitMs;
using fernlatch::testing::waitUntil;

using namespace testing;

// The value that ctrl+alt+k presses are stored as, per the checks of the stored key code and
// modifiers below.
constexpr HotkeyCombo controlOptionK{40, 6144};

class ShortcutsPaneUiTests : public ::testing::Test {
protected:
    // Members start in declaration order. home_ comes first, then the fake helper goes first on
    // PATH before the Composition is built and the page asks it.
    ShortcutsPaneUiTests() : tool_(home_.home.root(), "+ com.pellwick.fernlatch.share"), app_(home_) {
        app_.root->applicationDidFinishLaunching();
        app_.root->router().showSettings(SettingsSection::shortcuts);
        window_ = app_.root->settingsWindow()->window();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_, waitMs));
        window_->activateWindow();
        // xdotool types to the window with the focus, so every test needs this window active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window_, waitMs)) << "the window takes the keyboard";
        settle();
    }
    // Runs work that the last presses or clicks queued before the members are destroyed.
    ~ShortcutsPaneUiTests() override { settle(); }

    // The pane is looked up anew each time, because leaving and returning to the page makes a new
    // one.
    ShortcutsPane* page() const { return window_->findChild<ShortcutsPane*>(QStringLiteral("shortcutsPane")); }
    QAbstractButton* button(const char* name) const { return page()->findChild<QAbstractButton*>(name); }
    QString recordTitle() const { return button("recordButton")->text(); }
    bool resetShown() const { return button("resetButton")->isVisible(); }
    QLabel* hint() const { return page()->findChild<QLabel*>(QStringLiteral("recordHint")); }
    QString keycaps() const { return page()->findChild<QWidget*>(QStringLiteral("keycaps"))->accessibleName(); }

    void record() const {
        button("recordButton")->click();
        settle();
        ASSERT_TRUE(page()->isRecording());
    }

    bool waitUntilStopped() const {
        return waitUntil([this] { return !page()->isRecording(); });
    }

    ProgramHome home_;
    FakeShareTool tool_;
    Composition app_;
    QWidget* window_ = nullptr;
};

TEST_F(ShortcutsPaneUiTests, AShortcutIsStoredByItsKeysPlaceWithItsModifiersAndRegistered) {
    EXPECT_EQ(recordTitle(), "Record new shortcut");
    EXPECT_EQ(keycaps(), "Shortcut Ctrl+Alt+C");
    EXPECT_FALSE(resetShown()) << "the default is stored";

    record();
    EXPECT_EQ(recordTitle(), "Press the new shortcut\u2026");
    // While recording, each keycap is dimmed to 0.4 opacity; after a stored shortcut they are back
    // at 1.0.
    for (Keycap* cap : page()->findChildren<Keycap*>()) EXPECT_DOUBLE_EQ(cap->opacity(), 0.4);
    type(QStringLiteral("ctrl+alt+k"));
    ASSERT_TRUE(waitUntilStopped());
    settle();

    EXPECT_EQ(app_.preferences.clipHotkey.value(), controlOptionK);
    // The defaults file is read directly, so the combination must be written to disk and not only
    // held in preferences.
    EXPECT_EQ(platform::DefaultsStore(home_.defaultsFile()).integer("fernlatch.clipHotkey.keyCode"), 40);
    EXPECT_EQ(platform::DefaultsStore(home_.defaultsFile()).integer("fernlatch.clipHotkey.modifiers"), 6144);
    // The tray saw exactly one registration, the new combination.
    EXPECT_EQ(app_.tray->registered, std::vector<HotkeyCombo>{controlOptionK}) << "the program registers it again";
    EXPECT_EQ(recordTitle(), "Record new shortcut");
    EXPECT_EQ(keycaps(), "Shortcut Ctrl+Alt+K");
    for (Keycap* cap : page()->findChildren<Keycap*>()) EXPECT_DOUBLE_EQ(cap->opacity(), 1.0);
    EXPECT_TRUE(resetShown());
}

TEST_F(ShortcutsPaneUiTests, APressWithoutControlOptionOrCommandIsRefusedAndRecordingGoesOn) {
    record();
    // A bare key, shift with a key, and a modifier pressed alone all leave recording running.
    for (const char* keys : {"k", "shift+k", "ctrl", "shift"}) {
        type(QString::fromLatin1(keys));
        EXPECT_TRUE(page()->isRecording()) << keys;
    }
    EXPECT_TRUE(hint()->isVisible());
    EXPECT_EQ(hint()->text(), "Use at least one of Ctrl, Alt or Super.");
    EXPECT_EQ(app_.preferences.clipHotkey.value(), HotkeyCombo::clipboardDefault());

    type(QStringLiteral("super+shift+Return"));
    ASSERT_TRUE(waitUntilStopped());
    // Super with shift is accepted; Return's key code is stored as 36.
    EXPECT_EQ(app_.preferences.clipHotkey.value(), (HotkeyCombo{36, HotkeyCombo::command | HotkeyCombo::shift}));
    settle();
    // The hint shown by the refused presses stays visible after a later success.
    EXPECT_TRUE(hint()->isVisible()) << "the hint stays until the next recording";
    record();
    EXPECT_FALSE(hint()->isVisible());
}

TEST_F(ShortcutsPaneUiTests, EscapeOrTheButtonEndsRecordingWithoutAChange) {
    record();
    // Escape stops recording even with modifiers held, and stores nothing.
    type(QStringLiteral("ctrl+alt+Escape"));
    ASSERT_TRUE(waitUntilStopped());
    record();
    button("recordButton")->click();
    settle();
    EXPECT_FALSE(page()->isRecording());
    EXPECT_EQ(recordTitle(), "Record new shortcut");
    EXPECT_EQ(app_.preferences.clipHotkey.value(), HotkeyCombo::clipboardDefault());
    // Nothing was stored, so the tray was never asked to register.
    EXPECT_TRUE(app_.tray->registered.empty());
    // Once recording has stopped, presses reach nothing that stores them.
    type(QStringLiteral("ctrl+alt+k"));
    EXPECT_EQ(app_.preferences.clipHotkey.value(), HotkeyCombo::clipboardDefault()) << "no longer listening";
}

TEST_F(ShortcutsPaneUiTests, TheWindowsOwnShortcutsAreTakenWhileRecording) {
    QAction action(window_);
    action.setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+K")));
    window_->addAction(&action);
    int triggered = 0;
    QObject::connect(&action, &QAction::triggered, [&] { ++triggered; });
    type(QStringLiteral("ctrl+alt+k"));
    // Outside recording, the window's own action fires on the same combination.
    ASSERT_TRUE(waitUntil([&] { return triggered == 1; })) << "the shortcut works when not recording";

    record();
    type(QStringLiteral("ctrl+alt+k"));
    ASSERT_TRUE(waitUntilStopped());
    // While recording, the press goes to the recorder and the action count stays at 1.
    EXPECT_EQ(triggered, 1);
    EXPECT_EQ(app_.preferences.clipHotkey.value(), controlOptionK);
    window_->removeAction(&action);
}

TEST_F(ShortcutsPaneUiTests, ResetIsOfferedOnlyForAnotherCombinationAndStoresTheDefault) {
    // Setting the preference directly also registers it, which is why the tray list starts with
    // controlOptionK.
    app_.preferences.clipHotkey = controlOptionK;
    settle();
    ASSERT_TRUE(resetShown());
    record();
    EXPECT_FALSE(resetShown()) << "not while recording";
    button("recordButton")->click();
    settle();
    button("resetButton")->click();
    settle();
    EXPECT_EQ(app_.preferences.clipHotkey.value(), HotkeyCombo::clipboardDefault());
    EXPECT_FALSE(resetShown());
    // Reset stores the default, and the program registers it as a second entry.
    EXPECT_EQ(app_.tray->registered, (std::vector<HotkeyCombo>{controlOptionK, HotkeyCombo::clipboardDefault()}));

    record();
    type(QStringLiteral("ctrl+alt+c"));  // the combination already stored
    ASSERT_TRUE(waitUntilStopped());
    // Storing the combination that is already stored is not skipped: the tray gets a third
    // registration.
    EXPECT_EQ(app_.tray->registered.size(), 3u) << "storing it again registers it again";
}

TEST_F(ShortcutsPaneUiTests, LeavingThePageWhileRecordingStopsListening) {
    record();
    // Leaving the page while recording must stop listening, so the presses that follow store
    // nothing.
    clickSidebarRow(*window_, QStringLiteral("General"));
    type(QStringLiteral("ctrl+alt+k"));
    EXPECT_EQ(app_.preferences.clipHotkey.value(), HotkeyCombo::clipboardDefault());
    clickSidebarRow(*window_, QStringLiteral("Shortcuts"));
    EXPECT_FALSE(page()->isRecording());
    EXPECT_EQ(recordTitle(), "Record new shortcut");
}

TEST_F(ShortcutsPaneUiTests, TheShareMenuStatusFollowsTheHelpersAnswer) {
    const struct {
        const char* output;  // nullptr: no helper at all
        const char* pill;    // nullptr: none shown
    } cases[] = {
        {"+ com.pellwick.fernlatch.share\n", "On"},
        {"- com.pellwick.fernlatch.share\n", "Off"},
        {" \n\t\n", nullptr},
        {nullptr, nullptr},
    };
    // Each case rewrites or removes the helper, then rebuilds the page so it asks again.
    for (const auto& [output, pill] : cases) {
        SCOPED_TRACE(output == nullptr ? "no helper" : output);
        if (output == nullptr) {
            tool_.remove();
        } else {
            tool_.answer(output);
        }
        clickSidebarRow(*window_, QStringLiteral("General"));
        clickSidebarRow(*window_, QStringLiteral("Shortcuts"));  // the page is made and shown anew
        ASSERT_TRUE(waitUntil([this] { return page()->shareChecked(); }));
        settle();
        auto* shown = page()->findChild<ostrel::StatusPill*>(QStringLiteral("sharePill"));
        // A helper that prints only white space, or no helper at all, gives no pill.
        EXPECT_EQ(shown == nullptr ? QString() : shown->text(), pill == nullptr ? QString() : QString(pill));
        // The link to turn the entry on shows only when the helper answers Off.
        EXPECT_EQ(button("turnOnLink")->isVisible(), pill != nullptr && QString(pill) == "Off");
    }
}

}  // namespace
}  // namespace fernlatch::menu
