// The two global keys on a desktop where the program cannot grab keys itself (a Wayland session, played
// by WAYLAND_DISPLAY while the tray is made): the desktop's shortcuts portal, faked on the ui tests'
// session bus after the desktops that have one, binding the shortcuts and reporting their presses, also
// after it restarted; without it, the two commands of the program itself reaching this running copy;
// either way the desktop's activation token reaching the popover's showing; and what the Shortcuts page
// and the notice of a desktop without a tray say in each case, on X11 too.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QLabel>
#include <QProcessEnvironment>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchAppTests/AppTesting.h"
#include "FernLatchMenu/Services/HotkeyRoute.h"
#include "FernLatchMenu/Tray/StatusTray.h"
#include "FernLatchMenu/Windows/Settings/ShortcutsPane.h"
#include "OstrelTests/KitRendering.h"
#include "SupportCore/SimulatedPhone.h"
#include "SupportMenu/RecordingClipboard.h"
#include "SupportQt/DesktopSession.h"
#include "SupportQt/FakeShortcutsPortal.h"
#include "SupportQt/ProgramProcess.h"
#include "SupportQt/Waiting.h"
#include "SupportQt/X11Input.h"

// After the Qt headers, whose names Xlib's macros would replace.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitUntil;

using namespace testing;
using fernlatch::testing::DesktopSession;
using fernlatch::testing::FakeShortcutsPortal;
using fernlatch::testing::ProgramProcess;
using fernlatch::testing::SimulatedPhone;
using Backend = FakeShortcutsPortal::Backend;
using Kind = HotkeyRoute::Kind;

const QMap<QString, QString> twoTriggers = {{"popover", "Ctrl+Alt+A"}, {"send-clipboard", "Ctrl+Alt+C"}};

// The activation token the toolkit hands the compositor as a window is shown: what XDG_ACTIVATION_TOKEN
// holds at each of its Show events (the toolkit reads it there on Wayland).
class ShownTokens : public QObject {
public:
    explicit ShownTokens(QWidget* window) { window->installEventFilter(this); }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) tokens.push_back(qEnvironmentVariable("XDG_ACTIVATION_TOKEN"));
        return false;
    }

    std::vector<QString> tokens;
};

class DesktopKeysUiTests : public ::testing::Test {
protected:
    DesktopKeysUiTests() {
        phone_.setBehaviour(SimulatedPhone::Behaviour::replying(SimulatedPhone::MessageReply::close));
    }

    // The program's launch with its own services, its tray made in a Wayland session unless `x11`.
    void launch(bool x11 = false) {
        home_.pair({phone_.peerRecord()});
        app_.emplace(home_, Services::desktop, platform::Clock::system(), [this](const AppEnvironment& environment) {
            auto made = app_->desktop->trayFactory(app_->thumbnails)(environment);
            tray_ = dynamic_cast<StatusTray*>(made.get());
            return made;
        });
        if (!x11) ::setenv("WAYLAND_DISPLAY", "wayland-test", 1);
        app_->root->applicationDidFinishLaunching();
        ::unsetenv("WAYLAND_DISPLAY");
        ASSERT_NE(tray_, nullptr);
    }

    HotkeyRoute& route() { return app_->desktop->hotkeyRoute(); }
    bool waitForRoute(Kind kind) {
        return waitUntil([&] { return route().state().value().kind == kind; });
    }
    bool waitForPopover(bool shown) const {
        return waitUntil([&] { return tray_->popover()->isVisible() == shown; });
    }

    // The clipboard holds `text` and nothing is selected, as after a Ctrl+C in another program.
    static void copy(const QString& text) {
        QApplication::clipboard()->setText(text);
        QApplication::clipboard()->clear(QClipboard::Selection);
    }

    // The phone received the texts, in order.
    void expectSent(const std::vector<std::string>& texts) {
        // The program's events run while it waits: a press reaches it through them (the portal's signal,
        // then a queued call), where the phone's own wait would hold them up until it gave up.
        ASSERT_TRUE(
            waitUntil([&] { return phone_.waitForFinishedConnections(texts.size(), std::chrono::milliseconds(0)); }));
        std::vector<TransportMessage> expected;
        for (const std::string& text : texts) expected.push_back(transport::Clipboard{text, "text/plain"});
        EXPECT_EQ(phone_.messages(), expected);
        // Beside the notice that the desktop has no tray for the icon.
        const auto& shown = session_.notifications();
        EXPECT_TRUE(waitUntil([&] {
            return std::any_of(shown.notifications().begin(), shown.notifications().end(),
                               [](const auto& n) { return n.summary == QStringLiteral("Sent to simulated-phone"); });
        }));
    }

    // The program itself with `option`, as a desktop's shortcut runs it, while this copy answers; the
    // launcher gave it `token` under the environment variable `tokenVariable`, if any.
    static ProgramProcess::Run runCommand(const char* option, const char* tokenVariable = nullptr,
                                          const char* token = "") {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        environment.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
        if (tokenVariable != nullptr)
            environment.insert(QString::fromLatin1(tokenVariable), QString::fromLatin1(token));
        return ProgramProcess::run(FERNLATCH_PROGRAM, {QString::fromLatin1(option)}, environment);
    }

    // The page goes before the route it reads: a status answer still on its way must find no page.
    static std::unique_ptr<ShortcutsPane> page(HotkeyRoute& route, Preferences& preferences,
                                               ClipboardText* clipboard = nullptr) {
        auto pane = std::make_unique<ShortcutsPane>(preferences, &route, clipboard);
        ostrel::testing::layOut(*pane, QSize(620, 560));
        return pane;
    }

    static QString text(QWidget* pane, const char* name) {
        const auto* label = pane->findChild<QLabel*>(QString::fromLatin1(name));
        return label != nullptr && label->isVisibleTo(pane) ? label->text() : QStringLiteral("<hidden>");
    }
    static bool shown(QWidget* pane, const char* name) {
        const auto* widget = pane->findChild<QWidget*>(QString::fromLatin1(name));
        return widget != nullptr && widget->isVisibleTo(pane);
    }
    // The commands the page offers in place of keys, by their rows' names.
    static std::vector<std::string> commandsShown(QWidget* pane) {
        std::vector<std::string> shownRows;
        if (!shown(pane, "commandsCard")) return shownRows;
        for (const char* row : {"popoverCommandRow", "clipCommandRow"}) {
            if (shown(pane, row)) shownRows.emplace_back(row);
        }
        return shownRows;
    }

    // The body of the notice that the desktop has no tray for the icon, once it came; among the
    // notifications after the first `skipped`.
    std::string noTrayNotice(std::size_t skipped = 0) {
        const auto& server = session_.notifications();
        const auto find = [&] {
            const auto& shown = server.notifications();
            return std::find_if(
                shown.begin() + static_cast<std::ptrdiff_t>(std::min(skipped, shown.size())), shown.end(),
                [](const auto& n) { return n.summary == QString::fromUtf8(StatusTray::noTrayTitle.data()); });
        };
        if (!waitUntil([&] { return find() != server.notifications().end(); })) return "<none>";
        return find()->body.toStdString();
    }

    DesktopSession session_;
    ProgramHome home_;
    SimulatedPhone phone_;
    std::optional<Composition> app_;
    StatusTray* tray_ = nullptr;  // owned by the root
};

TEST_F(DesktopKeysUiTests, ThePortalBindsBothShortcutsWhosePressesReachTheProgramAndThePageShowsTheirKeys) {
    FakeShortcutsPortal portal(QString::fromStdString(session_.busAddress()),
                               {.triggers = twoTriggers, .registry = true});
    launch();
    ASSERT_TRUE(portal.waitForBindCalls(1));
    EXPECT_EQ(portal.bindCalls()[0],
              (std::vector<FakeShortcutsPortal::Shortcut>{
                  {"popover", "Open or close the FernLatch popover", "CTRL+ALT+a"},
                  {"send-clipboard", "Send the text selected or copied last to the selected phone", "CTRL+ALT+c"}}));
    EXPECT_EQ(portal.registeredApps(), std::vector<QString>{"com.pellwick.fernlatch"});
    ASSERT_TRUE(waitForRoute(Kind::portal));
    EXPECT_EQ(route().state().value(), (HotkeyRoute::State{Kind::portal, "Ctrl+Alt+A", "Ctrl+Alt+C"}));
    EXPECT_EQ(noTrayNotice(), "This desktop has no tray to show it in. Press Ctrl+Alt+A to open FernLatch.");

    ShownTokens showings(tray_->popover());
    portal.activate(QStringLiteral("popover"), {}, QStringLiteral("token-of-the-press"));
    ASSERT_TRUE(waitForPopover(true));
    portal.activate(QStringLiteral("popover"));
    ASSERT_TRUE(waitForPopover(false));
    EXPECT_EQ(showings.tokens, std::vector<QString>{"token-of-the-press"});
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN")) << "no later window takes the token";

    copy(QStringLiteral("copied for the key"));
    portal.activate(QStringLiteral("send-clipboard"));
    expectSent({"copied for the key"});

    // The page shows what the desktop bound, and hands a change to the desktop.
    std::unique_ptr<ShortcutsPane> pane = page(route(), app_->preferences);
    EXPECT_EQ(text(pane.get(), "clipTrigger"), "Ctrl+Alt+C");
    EXPECT_EQ(text(pane.get(), "routeNote"), "Open the popover: Ctrl+Alt+A");
    EXPECT_FALSE(shown(pane.get(), "recordButton"));
    EXPECT_FALSE(shown(pane.get(), "keycaps"));
    EXPECT_EQ(commandsShown(pane.get()), std::vector<std::string>{});
    pane->findChild<QAbstractButton*>(QStringLiteral("changeLink"))->click();
    EXPECT_TRUE(waitUntil([&] { return portal.configureCalls() == 1; }));
    portal.changeTriggers({{"send-clipboard", "Super+V"}});
    EXPECT_TRUE(waitUntil([&] { return text(pane.get(), "clipTrigger") == "Super+V"; }));
    EXPECT_EQ(text(pane.get(), "routeNote"), "Open the popover: Not set");
    pane.reset();
}

// The portal is started on demand and may exit or crash: the program binds again by itself, the page
// follows, and the keys work again without the program restarting.
TEST_F(DesktopKeysUiTests, AfterThePortalLeftAndCameBackTheKeysWorkAgainWithoutTheProgramRestarting) {
    FakeShortcutsPortal portal(QString::fromStdString(session_.busAddress()), {.triggers = twoTriggers});
    launch();
    ASSERT_TRUE(waitForRoute(Kind::portal));
    std::unique_ptr<ShortcutsPane> pane = page(route(), app_->preferences);

    portal.leave();
    ASSERT_TRUE(waitForRoute(Kind::commands));
    EXPECT_TRUE(waitUntil([&] {
        return commandsShown(pane.get()) == std::vector<std::string>{"popoverCommandRow", "clipCommandRow"};
    }));
    portal.comeBack();
    ASSERT_TRUE(portal.waitForSessions(2));
    ASSERT_TRUE(waitForRoute(Kind::portal));
    EXPECT_EQ(route().state().value(), (HotkeyRoute::State{Kind::portal, "Ctrl+Alt+A", "Ctrl+Alt+C"}));
    EXPECT_TRUE(waitUntil([&] { return text(pane.get(), "clipTrigger") == "Ctrl+Alt+C"; }));
    EXPECT_EQ(commandsShown(pane.get()), std::vector<std::string>{});

    portal.activate(QStringLiteral("popover"));
    ASSERT_TRUE(waitForPopover(true));
    copy(QStringLiteral("after the restart"));
    portal.activate(QStringLiteral("send-clipboard"));
    expectSent({"after the restart"});
    pane.reset();
}

// A desktop that answers the bind with none or only some of the shortcuts: only what it lists counts, the
// others are offered as commands on the page and in the notice, until the desktop lists them.
TEST_F(DesktopKeysUiTests, WhatTheDesktopDidNotRegisterIsOfferedAsItsCommandUntilItDoes) {
    struct Case {
        const char* name;
        FakeShortcutsPortal::Options desktop;
        HotkeyRoute::State bound;
        std::vector<std::string> commands;
        std::string notice;
    };
    const std::string pressKey = "This desktop has no tray to show it in. Press Ctrl+Alt+A to open FernLatch.";
    const std::string runCommand = "This desktop has no tray to show it in. Run fernlatch --popover to open FernLatch.";
    const std::vector<Case> cases = {
        {"empty until confirmed",
         {.backend = Backend::confirmsLater, .triggers = twoTriggers},
         {Kind::portal, std::nullopt, std::nullopt},
         {"popoverCommandRow", "clipCommandRow"},
         runCommand},
        {"the send-clipboard key left out",
         {.triggers = twoTriggers, .leavesOut = {"send-clipboard"}},
         {Kind::portal, "Ctrl+Alt+A", std::nullopt},
         {"clipCommandRow"},
         pressKey},
        {"the popover key left out",
         {.triggers = twoTriggers, .leavesOut = {"popover"}},
         {Kind::portal, std::nullopt, "Ctrl+Alt+C"},
         {"popoverCommandRow"},
         runCommand},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FakeShortcutsPortal portal(QString::fromStdString(session_.busAddress()), test.desktop);
        const std::size_t earlier = session_.notifications().notifications().size();
        launch();
        ASSERT_TRUE(portal.waitForBindCalls(1));
        ASSERT_TRUE(waitForRoute(Kind::portal));
        EXPECT_EQ(route().state().value(), test.bound);
        EXPECT_EQ(noTrayNotice(earlier), test.notice);
        std::unique_ptr<ShortcutsPane> pane = page(route(), app_->preferences);
        EXPECT_EQ(commandsShown(pane.get()), test.commands);
        EXPECT_TRUE(shown(pane.get(), "changeLink")) << "the desktop's settings can still bind them";
        if (test.desktop.backend == Backend::confirmsLater) {
            EXPECT_FALSE(shown(pane.get(), "clipTrigger"));
            EXPECT_FALSE(shown(pane.get(), "routeNote"));
            portal.confirm();
            ASSERT_TRUE(waitUntil([&] { return commandsShown(pane.get()).empty(); }));
            EXPECT_EQ(route().state().value(), (HotkeyRoute::State{Kind::portal, "Ctrl+Alt+A", "Ctrl+Alt+C"}));
            EXPECT_EQ(text(pane.get(), "clipTrigger"), "Ctrl+Alt+C");
            EXPECT_EQ(text(pane.get(), "routeNote"), "Open the popover: Ctrl+Alt+A");
        }
        pane.reset();
        app_.reset();
    }
}

TEST_F(DesktopKeysUiTests, WithoutThePortalTheTwoCommandsReachTheRunningCopyAndNeverStartOne) {
    const ProgramProcess::Run alone = runCommand("--popover");
    EXPECT_EQ(alone.exitCode, 1);
    EXPECT_THAT(alone.errorOutput,
                ::testing::StartsWith("FernLatch isn't running. Start it first, then run this command "
                                      "again.\n"));

    launch();
    ASSERT_TRUE(waitForRoute(Kind::commands));
    EXPECT_EQ(noTrayNotice(), "This desktop has no tray to show it in. Run fernlatch --popover to open FernLatch.");

    // The launcher's token, by either name, goes with the command to the window it brings up.
    ShownTokens showings(tray_->popover());
    for (const char* variable : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        SCOPED_TRACE(variable);
        EXPECT_EQ(runCommand("--popover", variable, "token-of-the-launcher").exitCode, 0);
        ASSERT_TRUE(waitForPopover(true));
        EXPECT_EQ(runCommand("--popover").exitCode, 0);
        ASSERT_TRUE(waitForPopover(false));
    }
    EXPECT_EQ(showings.tokens, (std::vector<QString>{"token-of-the-launcher", "token-of-the-launcher"}));

    copy(QStringLiteral("copied for the command"));
    EXPECT_EQ(runCommand("--send-clipboard").exitCode, 0);
    expectSent({"copied for the command"});

    app_.reset();
    EXPECT_EQ(runCommand("--send-clipboard").exitCode, 1) << "the copy that answered has quit";
}

TEST_F(DesktopKeysUiTests, WhereNoKeyCouldBeRegisteredThePageShowsTheCommandsAndWhatTheKeySends) {
    app_.emplace(home_);
    HotkeyRoute route(nullptr, false);
    RecordingClipboard clipboard;  // the program's clipboard, never the toolkit's own
    std::unique_ptr<ShortcutsPane> pane = page(route, app_->preferences, &clipboard);
    EXPECT_TRUE(shown(pane.get(), "recordButton")) << "before the route is known, as on X11";
    EXPECT_EQ(commandsShown(pane.get()), std::vector<std::string>{});
    EXPECT_EQ(text(pane.get(), "hotkeyCaption").toStdString(), ShortcutsPane::clipboardCaption);

    route.useDesktop(
        StatusTray::popoverHotkey, HotkeyCombo::clipboardDefault(), [](const QString&) {}, [] {});
    ASSERT_EQ(route.state().value().kind, Kind::commands);
    ASSERT_TRUE(waitUntil([&] { return shown(pane.get(), "commandsCard"); }));
    EXPECT_EQ(commandsShown(pane.get()), (std::vector<std::string>{"popoverCommandRow", "clipCommandRow"}));
    EXPECT_FALSE(shown(pane.get(), "recordButton"));
    EXPECT_FALSE(shown(pane.get(), "resetButton"));
    EXPECT_FALSE(shown(pane.get(), "keycaps"));
    EXPECT_FALSE(shown(pane.get(), "changeLink"));
    EXPECT_FALSE(shown(pane.get(), "routeNote"));
    EXPECT_EQ(text(pane.get(), "popoverCommand"), "fernlatch --popover");
    EXPECT_EQ(text(pane.get(), "clipCommand"), "fernlatch --send-clipboard");
    pane->findChild<QAbstractButton*>(QStringLiteral("clipCommandCopy"))->click();
    pane->findChild<QAbstractButton*>(QStringLiteral("popoverCommandCopy"))->click();
    EXPECT_EQ(clipboard.copies, (std::vector<std::string>{"fernlatch --send-clipboard", "fernlatch --popover"}));

    const QString folder = ostrel::testing::galleryFolder(QStringLiteral("light"));
    EXPECT_TRUE(pane->grab().save(folder + "/settings-shortcuts-commands.png"));
    pane.reset();
}

// On X11 the program grabs its keys itself: the page names the popover key beside the recorder and says
// that the key sends the text selected last; where another program holds the popover key, the page and
// the notice give its command instead.
TEST_F(DesktopKeysUiTests, OnX11ThePageNamesThePopoverKeyOnlyWhenTheProgramHoldsIt) {
    for (const bool rivalHoldsIt : {false, true}) {
        SCOPED_TRACE(rivalHoldsIt ? "another program holds Ctrl+Alt+A" : "free");
        fernlatch::testing::RivalClient rival;
        if (rivalHoldsIt) {
            ASSERT_TRUE(rival.grab(XK_a, ControlMask | Mod1Mask));
        }
        const std::size_t earlier = session_.notifications().notifications().size();
        launch(true);
        ASSERT_TRUE(waitForRoute(Kind::grabs));
        std::unique_ptr<ShortcutsPane> pane = page(route(), app_->preferences);
        EXPECT_EQ(text(pane.get(), "hotkeyCaption").toStdString(), ShortcutsPane::selectionCaption);
        EXPECT_TRUE(shown(pane.get(), "recordButton"));
        EXPECT_TRUE(shown(pane.get(), "keycaps"));
        EXPECT_FALSE(shown(pane.get(), "changeLink"));
        EXPECT_FALSE(shown(pane.get(), "clipTrigger"));
        if (rivalHoldsIt) {
            EXPECT_FALSE(shown(pane.get(), "routeNote"));
            EXPECT_EQ(commandsShown(pane.get()), std::vector<std::string>{"popoverCommandRow"});
            EXPECT_EQ(noTrayNotice(earlier),
                      "This desktop has no tray to show it in. Run fernlatch --popover to open FernLatch.");
        } else {
            EXPECT_EQ(text(pane.get(), "routeNote"), "Open the popover: Ctrl+Alt+A");
            EXPECT_EQ(commandsShown(pane.get()), std::vector<std::string>{});
            EXPECT_EQ(noTrayNotice(earlier),
                      "This desktop has no tray to show it in. Press Ctrl+Alt+A to open FernLatch.");
            const QString folder = ostrel::testing::galleryFolder(QStringLiteral("light"));
            EXPECT_TRUE(pane->grab().save(folder + "/settings-shortcuts-x11.png"));
        }
        pane.reset();
        app_.reset();
    }
}

}  // namespace
}  // namespace fernlatch::menu
