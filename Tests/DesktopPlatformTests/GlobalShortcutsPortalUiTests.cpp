// The global-shortcuts portal client against a fake portal on the ui tests' session bus, with the back
// end behind it played after each desktop that has one.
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
#include "SupportQt/Waiting.h"

namespace fernlatch::platform {
namespace {

using fernlatch::testing::waitUntil;

using testing::FakeShortcutsPortal;
using Backend = FakeShortcutsPortal::Backend;
using Binding = GlobalShortcutsPortal::Binding;
using Status = GlobalShortcutsPortal::Status;

// The fake portal joins the same session bus that QDBusConnection::sessionBus() gives the client.
QString busAddress() {
    return QString::fromUtf8(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
}

// Each shortcut carries an id, a description and a preferred trigger in the portal's upper-case
// modifier format.
const std::vector<GlobalShortcutsPortal::Shortcut> twoShortcuts = {
    {"popover", "Open or close the popover", "CTRL+ALT+a"}, {"send-clipboard", "Send the clipboard", "CTRL+ALT+c"}};
// The same shortcuts as the fake portal records them when a session offers them or a bind asks for
// them.
const std::vector<FakeShortcutsPortal::Shortcut> twoOffered = {{"popover", "Open or close the popover", "CTRL+ALT+a"},
                                                               {"send-clipboard", "Send the clipboard", "CTRL+ALT+c"}};
// What the fake desktop reports as bound, in its own spelling, which differs from the preferred
// triggers.
const QMap<QString, QString> twoTriggers = {{"popover", "Ctrl+Alt+A"}, {"send-clipboard", "Ctrl+Alt+C"}};
// The client's bindings are expected to carry the desktop's spelling, not the preferred one.
const std::vector<Binding> twoBound = {{"popover", "Ctrl+Alt+A"}, {"send-clipboard", "Ctrl+Alt+C"}};

class GlobalShortcutsPortalUiTests : public ::testing::Test {
protected:
    GlobalShortcutsPortal portal_{QDBusConnection::sessionBus()};
    // Declared after portal_, so the spies are constructed once the object they watch exists.
    QSignalSpy changed_{&portal_, &GlobalShortcutsPortal::changed};
    QSignalSpy activated_{&portal_, &GlobalShortcutsPortal::activated};
};

TEST_F(GlobalShortcutsPortalUiTests, BindsTheShortcutsAsDescribedAndHearsTheirPressesAndTheDesktopsChanges) {
    // With the registry option set, the client is expected to register its application id before
    // it opens a session.
    FakeShortcutsPortal desktop(busAddress(), {.triggers = twoTriggers, .registry = true});
    portal_.bind(twoShortcuts);
    ASSERT_TRUE(waitUntil([&] { return portal_.status() == Status::open; }));
    EXPECT_EQ(desktop.registeredApps(), std::vector<QString>{"com.pellwick.fernlatch"});
    ASSERT_EQ(desktop.sessions().size(), 1U);
    EXPECT_EQ(desktop.sessions()[0].token, "fernlatch");
    EXPECT_EQ(desktop.sessions()[0].app, "com.pellwick.fernlatch");
    EXPECT_EQ(desktop.sessions()[0].offered, twoOffered) << "offered in the session's options too";
    ASSERT_EQ(desktop.bindCalls().size(), 1U);
    EXPECT_EQ(desktop.bindCalls()[0], twoOffered);
    EXPECT_EQ(portal_.bindings(), twoBound);
    EXPECT_EQ(portal_.trigger("popover"), "Ctrl+Alt+A");

    // The first press names another session's path and must be dropped, so only two of the three
    // presses reach the activated signal.
    desktop.activate(QStringLiteral("send-clipboard"),
                     QStringLiteral("/org/freedesktop/portal/desktop/session/1_1/other"));
    desktop.activate(QStringLiteral("send-clipboard"));
    desktop.activate(QStringLiteral("popover"), {}, QStringLiteral("token-of-the-press"));
    ASSERT_TRUE(waitUntil([&] { return activated_.count() == 2; }));
    EXPECT_EQ(activated_[0][0].toString(), QStringLiteral("send-clipboard")) << "another session's press is not ours";
    EXPECT_EQ(activated_[0][1].toString(), QString()) << "no token given";
    EXPECT_EQ(activated_[1][0].toString(), QStringLiteral("popover"));
    EXPECT_EQ(activated_[1][1].toString(), QStringLiteral("token-of-the-press"));

    const qsizetype changes = changed_.count();
    // The desktop now lists only popover, under a new key; send-clipboard stays in the bindings
    // with an empty trigger rather than being dropped.
    desktop.changeTriggers({{"popover", "Super+P"}});
    ASSERT_TRUE(waitUntil([&] { return changed_.count() == changes + 1; }));
    EXPECT_EQ(portal_.bindings(), (std::vector<Binding>{{"popover", "Super+P"}, {"send-clipboard", ""}}));
    EXPECT_EQ(portal_.trigger("send-clipboard"), "") << "registered, without a key";

    // The default fake offers its own dialog, so change() asks it to configure instead of binding
    // again.
    EXPECT_TRUE(portal_.hasDialog());
    portal_.change();
    EXPECT_TRUE(waitUntil([&] { return desktop.configureCalls() == 1; }));
}

// Each desktop's back end as it behaves, at a first start and at the next one (a new client over the same
// desktop, which kept what it registered): only what the desktop lists counts as registered, and a desktop
// that holds the shortcuts is not asked to bind them again, which would open its settings each time.
TEST_F(GlobalShortcutsPortalUiTests, EachDesktopsBackEndEndsWithTheShortcutsItRegisteredAndIsNotAskedAgainNextStart) {
    struct Case {
        const char* name;
        FakeShortcutsPortal::Options desktop;
        std::vector<Binding> first;  // once the first start's exchange ended
        bool confirm;                // the user confirms the desktop's dialog after the first exchange
        // The number of bind calls over both starts together, since the second start must add
        // none.
        std::size_t firstBinds;
        // Only the first bind opens the settings in the one back end that does so, so the total
        // stays at one.
        int settingsOpened;
    };
    // In the version-1 back end the keys come from the session's options, so no bind call is made
    // at all; the confirming back end starts with nothing bound.
    const std::vector<Case> cases = {
        {"binds at once", {.backend = Backend::bindsAtOnce, .triggers = twoTriggers}, twoBound, false, 1, 0},
        {"keys only from the session's options",
         {.backend = Backend::keysFromSession, .triggers = twoTriggers, .version = 1},
         twoBound,
         false,
         0,
         0},
        {"settings at each bind",
         {.backend = Backend::settingsAtEachBind, .triggers = twoTriggers},
         twoBound,
         false,
         1,
         1},
        {"empty until confirmed", {.backend = Backend::confirmsLater, .triggers = twoTriggers}, {}, true, 1, 0},
        {"registers with the app's registry", {.triggers = twoTriggers, .registry = true}, twoBound, false, 1, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FakeShortcutsPortal desktop(busAddress(), test.desktop);
        {
            GlobalShortcutsPortal first(QDBusConnection::sessionBus());
            QSignalSpy changed(&first, &GlobalShortcutsPortal::changed);
            first.bind(twoShortcuts);
            ASSERT_TRUE(waitUntil([&] { return first.status() == Status::open; }));
            EXPECT_EQ(first.bindings(), test.first);
            EXPECT_EQ(desktop.bindCalls().size(), test.firstBinds);
            // A trigger is found only when the first start ended with something bound.
            EXPECT_EQ(first.trigger("popover").has_value(), !test.first.empty());
            if (test.confirm) {
                const qsizetype changes = changed.count();
                desktop.confirm();
                ASSERT_TRUE(waitUntil([&] { return changed.count() > changes; }));
                EXPECT_EQ(first.bindings(), twoBound);
                EXPECT_EQ(first.status(), Status::open);
            }
        }
        // A new client over the same fake, which kept what it registered, so the desktop already
        // lists the shortcuts.
        GlobalShortcutsPortal next(QDBusConnection::sessionBus());
        next.bind(twoShortcuts);
        ASSERT_TRUE(waitUntil([&] { return next.status() == Status::open; }));
        EXPECT_EQ(next.bindings(), twoBound);
        EXPECT_EQ(desktop.bindCalls().size(), test.firstBinds) << "bound again at the next start";
        EXPECT_EQ(desktop.settingsOpened(), test.settingsOpened);
        ASSERT_EQ(desktop.sessions().size(), 2U);
        // Both sessions must use the same application name, or the desktop would file the keys
        // kept from the first start under another name.
        EXPECT_EQ(desktop.sessions()[1].app, desktop.sessions()[0].app) << "the desktop keeps the keys under one name";
        EXPECT_TRUE(desktop.sessions()[0].closed);
    }
}

// Changing the keys where the portal has no dialog of its own binds them anew in a session of the same
// name, where the desktop's settings then show them: under the name the next start finds them.
TEST_F(GlobalShortcutsPortalUiTests, APortalWithoutItsOwnDialogIsAskedToBindAgainUnderTheSameName) {
    // A version-1 portal that takes keys from the session's options offers no dialog of its own.
    FakeShortcutsPortal desktop(busAddress(),
                                {.backend = Backend::keysFromSession, .triggers = twoTriggers, .version = 1});
    portal_.bind(twoShortcuts);
    ASSERT_TRUE(waitUntil([&] { return portal_.status() == Status::open; }));
    const QString first = desktop.session();
    EXPECT_FALSE(portal_.hasDialog());
    EXPECT_EQ(desktop.bindCalls().size(), 0U);

    // Without a dialog, change() closes the session and binds in a new one under the same name,
    // which opens the desktop's settings once and never calls configure.
    portal_.change();
    ASSERT_TRUE(desktop.waitForBindCalls(1));
    ASSERT_TRUE(waitUntil([&] { return portal_.status() == Status::open; }));
    EXPECT_EQ(desktop.settingsOpened(), 1);
    EXPECT_EQ(desktop.configureCalls(), 0);
    ASSERT_EQ(desktop.sessions().size(), 2U);
    EXPECT_TRUE(desktop.sessions()[0].closed);
    EXPECT_EQ(desktop.sessions()[1].app, desktop.sessions()[0].app);
    // The new bind answers with nothing, yet the bindings the desktop listed before are kept.
    EXPECT_EQ(portal_.bindings(), twoBound) << "the desktop's empty answer takes nothing it listed away";

    // Presses in the new session are heard.
    desktop.activate(QStringLiteral("popover"));
    ASSERT_TRUE(waitUntil([&] { return activated_.count() == 1; }));
}

// The portal is started on demand and may exit, crash or close the session: the shortcuts are bound again
// by themselves, in a new session whose presses are heard, and a portal that was missing is used once it
// comes.
TEST_F(GlobalShortcutsPortalUiTests, WhenThePortalGoesAndComesBackTheShortcutsAreBoundAgainByThemselves) {
    enum class Event { restarts, leavesThenComesBack, closesTheSession, comesLater };
    for (const Event event :
         {Event::restarts, Event::leavesThenComesBack, Event::closesTheSession, Event::comesLater}) {
        SCOPED_TRACE(static_cast<int>(event));
        // Optional, so that in the last case the fake can be created only after the client has
        // already tried to bind.
        std::optional<FakeShortcutsPortal> desktop;
        GlobalShortcutsPortal portal(QDBusConnection::sessionBus());
        QSignalSpy activated(&portal, &GlobalShortcutsPortal::activated);
        if (event != Event::comesLater)
            desktop.emplace(busAddress(), FakeShortcutsPortal::Options{.triggers = twoTriggers});
        portal.bind(twoShortcuts);
        switch (event) {
        case Event::restarts:
            ASSERT_TRUE(waitUntil([&] { return portal.status() == Status::open; }));
            // Leaves and comes back at once, without waiting for the client to notice it was gone.
            desktop->leave();
            desktop->comeBack();
            break;
        case Event::leavesThenComesBack:
            ASSERT_TRUE(waitUntil([&] { return portal.status() == Status::open; }));
            desktop->leave();
            // The client passes through unavailable and drops its bindings while the portal is
            // missing.
            ASSERT_TRUE(waitUntil([&] { return portal.status() == Status::unavailable; }));
            EXPECT_TRUE(portal.bindings().empty());
            desktop->comeBack();
            break;
        case Event::closesTheSession:
            ASSERT_TRUE(waitUntil([&] { return portal.status() == Status::open; }));
            desktop->closeSession();
            break;
        case Event::comesLater:
            ASSERT_TRUE(waitUntil([&] { return portal.status() == Status::unavailable; }));
            desktop.emplace(busAddress(), FakeShortcutsPortal::Options{.triggers = twoTriggers});
            break;
        }
        // When the portal comes late, only its first session exists, because the earlier attempt
        // found nobody to talk to.
        const std::size_t sessions = event == Event::comesLater ? 1 : 2;
        ASSERT_TRUE(desktop->waitForSessions(sessions));
        ASSERT_TRUE(waitUntil([&] { return portal.status() == Status::open; }));
        EXPECT_EQ(portal.bindings(), twoBound);
        // One bind in all: the fake kept the shortcuts, so the new session is not asked to bind
        // them again.
        EXPECT_EQ(desktop->bindCalls().size(), 1U) << "the desktop kept them";
        desktop->activate(QStringLiteral("popover"));
        ASSERT_TRUE(waitUntil([&] { return activated.count() == 1; }));
    }
}

TEST_F(GlobalShortcutsPortalUiTests, WithoutThePortalOrWhenTheUserDeclinesItIsUnavailableOnce) {
    // Runs once with no portal at all and once with a portal whose back end declines.
    for (const bool portalRuns : {false, true}) {
        SCOPED_TRACE(portalRuns ? "declined" : "no portal");
        GlobalShortcutsPortal portal(QDBusConnection::sessionBus());
        QSignalSpy changed(&portal, &GlobalShortcutsPortal::changed);
        std::optional<FakeShortcutsPortal> desktop;
        if (portalRuns) desktop.emplace(busAddress(), FakeShortcutsPortal::Options{.backend = Backend::declines});
        portal.bind(twoShortcuts);
        ASSERT_TRUE(waitUntil([&] { return portal.status() == Status::unavailable; }));
        // Exactly two changes, with no retries after the refusal or after the missing portal.
        EXPECT_EQ(changed.count(), 2) << "asking, then unavailable";
        EXPECT_TRUE(portal.bindings().empty());
        EXPECT_EQ(portal.trigger("popover"), std::nullopt);
        if (desktop) {
            EXPECT_EQ(desktop->bindCalls().size(), 1U);
            // After a refusal, the declined session ends up closed.
            EXPECT_TRUE(waitUntil([&] { return desktop->sessions().back().closed; }));
        }
    }
}

TEST(GlobalShortcutsPortalTriggerTests, ASuggestedTriggerIsInTheShortcutsFormat) {
    // Modifiers are written in upper case and letters in lower case, named keys by their key
    // names, and a key code without a key gives an empty trigger.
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
