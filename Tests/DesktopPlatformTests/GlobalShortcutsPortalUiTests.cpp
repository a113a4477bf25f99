// The global-shortcuts portal client against a fake portal on the ui tests' session bus.
#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "DesktopPlatform/GlobalShortcutsPortal.h"
#include "SupportQt/FakeShortcutsPortal.h"

namespace fernlatch::platform {
namespace {

using testing::FakeShortcutsPortal;
using Binding = GlobalShortcutsPortal::Binding;

constexpr int waitMs = 5000;

QString busAddress() {
    return QString::fromUtf8(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
}

const std::vector<GlobalShortcutsPortal::Shortcut> twoShortcuts = {
    {"popover", "Open or close the popover", "CTRL+ALT+a"}, {"send-clipboard", "Send the clipboard", "CTRL+ALT+c"}};

class GlobalShortcutsPortalUiTests : public ::testing::Test {
protected:
    GlobalShortcutsPortal portal_{QDBusConnection::sessionBus()};
    QSignalSpy bound_{&portal_, &GlobalShortcutsPortal::bindingsChanged};
    QSignalSpy unavailable_{&portal_, &GlobalShortcutsPortal::unavailable};
    QSignalSpy activated_{&portal_, &GlobalShortcutsPortal::activated};
};

TEST_F(GlobalShortcutsPortalUiTests, BindsTheShortcutsAsDescribedAndHearsTheirPressesAndTheDesktopsChanges) {
    FakeShortcutsPortal desktop(busAddress(), {{"popover", "Ctrl+Alt+A"}, {"send-clipboard", "Ctrl+Alt+C"}});
    portal_.bind(twoShortcuts);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bound_.count() == 1; }, waitMs));
    EXPECT_EQ(unavailable_.count(), 0);
    EXPECT_TRUE(portal_.isBound());
    ASSERT_EQ(desktop.bindings().size(), 1U);
    EXPECT_EQ(desktop.bindings()[0],
              (std::vector<FakeShortcutsPortal::Shortcut>{{"popover", "Open or close the popover", "CTRL+ALT+a"},
                                                          {"send-clipboard", "Send the clipboard", "CTRL+ALT+c"}}));
    EXPECT_EQ(portal_.bindings(), (std::vector<Binding>{{"popover", "Ctrl+Alt+A"}, {"send-clipboard", "Ctrl+Alt+C"}}));

    desktop.activate(QStringLiteral("send-clipboard"),
                     QStringLiteral("/org/freedesktop/portal/desktop/session/1_1/other"));
    desktop.activate(QStringLiteral("send-clipboard"));
    desktop.activate(QStringLiteral("popover"), {}, QStringLiteral("token-of-the-press"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activated_.count() == 2; }, waitMs));
    EXPECT_EQ(activated_[0][0].toString(), QStringLiteral("send-clipboard")) << "another session's press is not ours";
    EXPECT_EQ(activated_[0][1].toString(), QString()) << "no token given";
    EXPECT_EQ(activated_[1][0].toString(), QStringLiteral("popover"));
    EXPECT_EQ(activated_[1][1].toString(), QStringLiteral("token-of-the-press"));

    desktop.changeTriggers({{"popover", "Super+P"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return bound_.count() == 2; }, waitMs));
    EXPECT_EQ(portal_.bindings(), (std::vector<Binding>{{"popover", "Super+P"}, {"send-clipboard", ""}}));

    EXPECT_TRUE(portal_.hasDialog());
    portal_.change();
    EXPECT_TRUE(QTest::qWaitFor([&] { return desktop.configureCalls() == 1; }, waitMs));
}

TEST_F(GlobalShortcutsPortalUiTests, APortalWithoutItsOwnDialogIsAskedAgainInANewSession) {
    FakeShortcutsPortal desktop(busAddress(), {{"popover", "Ctrl+Alt+A"}}, 0, 1);
    portal_.bind(twoShortcuts);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bound_.count() == 1; }, waitMs));
    const QString first = desktop.session();
    EXPECT_FALSE(portal_.hasDialog());

    portal_.change();
    ASSERT_TRUE(desktop.waitForBindings(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.closedSessions().size() == 1; }, waitMs));
    EXPECT_EQ(desktop.closedSessions(), std::vector<QString>{first});
    EXPECT_NE(desktop.session(), first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bound_.count() == 2; }, waitMs));
    EXPECT_EQ(desktop.configureCalls(), 0);

    desktop.activate(QStringLiteral("popover"), first);
    desktop.activate(QStringLiteral("popover"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activated_.count() == 1; }, waitMs));
    QTest::qWait(100);
    EXPECT_EQ(activated_.count(), 1) << "the closed session's presses are not heard";
}

TEST_F(GlobalShortcutsPortalUiTests, WithoutThePortalOrWhenTheUserDeclinesItIsUnavailableOnce) {
    for (const bool portalRuns : {false, true}) {
        SCOPED_TRACE(portalRuns ? "declined" : "no portal");
        GlobalShortcutsPortal portal(QDBusConnection::sessionBus());
        QSignalSpy unavailable(&portal, &GlobalShortcutsPortal::unavailable);
        QSignalSpy bound(&portal, &GlobalShortcutsPortal::bindingsChanged);
        std::optional<FakeShortcutsPortal> desktop;
        if (portalRuns) desktop.emplace(busAddress(), QMap<QString, QString>{}, 1);
        portal.bind(twoShortcuts);
        ASSERT_TRUE(QTest::qWaitFor([&] { return unavailable.count() == 1; }, waitMs));
        EXPECT_EQ(bound.count(), 0);
        EXPECT_FALSE(portal.isBound());
        if (desktop) {
            EXPECT_EQ(desktop->bindings().size(), 1U);
            EXPECT_TRUE(QTest::qWaitFor([&] { return desktop->closedSessions().size() == 1; }, waitMs));
            EXPECT_EQ(desktop->closedSessions(), std::vector<QString>{desktop->session()});
        }
    }
}

TEST(GlobalShortcutsPortalTriggerTests, ASuggestedTriggerIsInTheShortcutsFormat) {
    const std::vector<std::pair<HotkeyCombination, QString>> cases = {
        {{8, KeyModifiers::control | KeyModifiers::option}, "CTRL+ALT+c"},
        {{0, KeyModifiers::control | KeyModifiers::option}, "CTRL+ALT+a"},
        {{36, KeyModifiers::command | KeyModifiers::shift}, "SHIFT+LOGO+Return"},
        {{122, KeyModifiers::option}, "ALT+F1"},
        {{0xFFFF, KeyModifiers::control}, ""},
    };
    for (const auto& [combination, trigger] : cases) {
        EXPECT_EQ(GlobalShortcutsPortal::preferredTrigger(combination), trigger) << combination.keyCode;
    }
}

}  // namespace
}  // namespace fernlatch::platform
