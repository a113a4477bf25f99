// The two global keys on a desktop where the program cannot grab keys itself (a Wayland session, played
// by WAYLAND_DISPLAY while the tray is made): the desktop's shortcuts portal, faked on the ui tests'
// session bus, binding both shortcuts and reporting their presses; without it, the two commands of the
// program itself reaching this running copy; either way the desktop's activation token reaching the
// popover's showing; and what the Shortcuts page says in each case.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchAppTests/AppTesting.h"
#include "FernLatchMenu/Services/HotkeyRoute.h"
#include "FernLatchMenu/Tray/StatusTray.h"
#include "FernLatchMenu/Windows/Settings/ShortcutsPane.h"
#include "OstrelTests/KitRendering.h"
#include "SupportCore/SimulatedPhone.h"
#include "SupportQt/DesktopSession.h"
#include "SupportQt/FakeShortcutsPortal.h"

namespace fernlatch::menu {
namespace {

using namespace testing;
using fernlatch::testing::DesktopSession;
using fernlatch::testing::FakeShortcutsPortal;
using fernlatch::testing::SimulatedPhone;
using Kind = HotkeyRoute::Kind;

constexpr int waitMs = 10000;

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

struct CommandRun {
    int exitCode = -1;
    std::string errors;
};

class DesktopKeysUiTests : public ::testing::Test {
protected:
    DesktopKeysUiTests() {
        phone_.setBehaviour(SimulatedPhone::Behaviour::replying(SimulatedPhone::MessageReply::close));
    }

    // The program's launch with its own services, its tray made in a Wayland session.
    void launch() {
        home_.pair({phone_.peerRecord()});
        app_.emplace(home_, Services::desktop, platform::Clock::system(), [this](const AppEnvironment& environment) {
            auto made = app_->desktop->trayFactory(app_->thumbnails)(environment);
            tray_ = dynamic_cast<StatusTray*>(made.get());
            return made;
        });
        ::setenv("WAYLAND_DISPLAY", "wayland-test", 1);
        app_->delegate->applicationDidFinishLaunching();
        ::unsetenv("WAYLAND_DISPLAY");
        ASSERT_NE(tray_, nullptr);
    }

    HotkeyRoute& route() { return app_->desktop->hotkeyRoute(); }
    bool waitForRoute(Kind kind) {
        return QTest::qWaitFor([&] { return route().state.value().kind == kind; }, waitMs);
    }
    bool waitForPopover(bool shown) const {
        return QTest::qWaitFor([&] { return tray_->popover()->isVisible() == shown; }, waitMs);
    }

    // The clipboard holds `text` and nothing is selected, as after a Ctrl+C in another program.
    static void copy(const QString& text) {
        QApplication::clipboard()->setText(text);
        QApplication::clipboard()->clear(QClipboard::Selection);
    }

    void expectSent(const std::string& text) {
        // The program's events run while it waits: a press reaches it through them (the portal's signal,
        // then a queued call), where the phone's own wait would hold them up until it gave up.
        ASSERT_TRUE(QTest::qWaitFor([&] { return phone_.waitForFinishedConnections(1, std::chrono::milliseconds(0)); },
                                    waitMs));
        const std::vector<TransportMessage> expected = {transport::Clipboard{text, "text/plain"}};
        EXPECT_EQ(phone_.messages(), expected);
        // Beside the notice that the desktop has no tray for the icon.
        const auto& shown = session_.notifications();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return std::any_of(shown.notifications().begin(), shown.notifications().end(), [](const auto& n) {
                    return n.summary == QStringLiteral("Sent to simulated-phone");
                });
            },
            waitMs));
    }

    // The program itself with `option`, as a desktop's shortcut runs it, while this copy answers; the
    // launcher gave it `token` under the environment variable `tokenVariable`, if any.
    static CommandRun runCommand(const char* option, const char* tokenVariable = nullptr, const char* token = "") {
        QProcess command;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        environment.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
        if (tokenVariable != nullptr)
            environment.insert(QString::fromLatin1(tokenVariable), QString::fromLatin1(token));
        command.setProcessEnvironment(environment);
        command.start(QStringLiteral(FERNLATCH_PROGRAM), {QString::fromLatin1(option)});
        EXPECT_TRUE(QTest::qWaitFor([&] { return command.state() == QProcess::NotRunning; }, waitMs));
        return {command.exitStatus() == QProcess::NormalExit ? command.exitCode() : -1,
                command.readAllStandardError().toStdString()};
    }

    static ShortcutsPane* page(HotkeyRoute& route, Preferences& preferences) {
        auto* pane = new ShortcutsPane(preferences, &route);
        pane->setAttribute(Qt::WA_DeleteOnClose);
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

    DesktopSession session_;
    AppHome home_;
    SimulatedPhone phone_;
    std::optional<Composition> app_;
    StatusTray* tray_ = nullptr;  // owned by the delegate
};

TEST_F(DesktopKeysUiTests, ThePortalBindsBothShortcutsWhosePressesReachTheProgramAndThePageShowsTheirKeys) {
    FakeShortcutsPortal portal(QString::fromStdString(session_.busAddress()),
                               {{"popover", "Ctrl+Alt+A"}, {"send-clipboard", "Ctrl+Alt+C"}});
    launch();
    ASSERT_TRUE(portal.waitForBindings(1));
    EXPECT_EQ(portal.bindings()[0], (std::vector<FakeShortcutsPortal::Shortcut>{
                                        {"popover", "Open or close the FernLatch popover", "CTRL+ALT+a"},
                                        {"send-clipboard", "Send the clipboard to the selected phone", "CTRL+ALT+c"}}));
    ASSERT_TRUE(waitForRoute(Kind::portal));
    EXPECT_EQ(route().state.value(), (HotkeyRoute::State{Kind::portal, "Ctrl+Alt+A", "Ctrl+Alt+C"}));

    ShownTokens showings(tray_->popover());
    portal.activate(QStringLiteral("popover"), {}, QStringLiteral("token-of-the-press"));
    ASSERT_TRUE(waitForPopover(true));
    portal.activate(QStringLiteral("popover"));
    ASSERT_TRUE(waitForPopover(false));
    EXPECT_EQ(showings.tokens, std::vector<QString>{"token-of-the-press"});
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN")) << "no later window takes the token";

    copy(QStringLiteral("copied for the key"));
    portal.activate(QStringLiteral("send-clipboard"));
    expectSent("copied for the key");

    // The page shows what the desktop bound, and hands a change to the desktop.
    ShortcutsPane* pane = page(route(), app_->preferences);
    EXPECT_EQ(text(pane, "clipTrigger"), "Ctrl+Alt+C");
    EXPECT_EQ(text(pane, "routeNote"), "Open the popover: Ctrl+Alt+A");
    EXPECT_FALSE(shown(pane, "recordButton"));
    EXPECT_FALSE(shown(pane, "keycaps"));
    EXPECT_FALSE(shown(pane, "commandsCard"));
    pane->findChild<QAbstractButton*>(QStringLiteral("changeLink"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return portal.configureCalls() == 1; }, waitMs));
    portal.changeTriggers({{"send-clipboard", "Super+V"}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return text(pane, "clipTrigger") == "Super+V"; }, waitMs));
    EXPECT_EQ(text(pane, "routeNote"), "Open the popover: Not set");
    pane->close();
}

TEST_F(DesktopKeysUiTests, WithoutThePortalTheTwoCommandsReachTheRunningCopyAndNeverStartOne) {
    const CommandRun alone = runCommand("--popover");
    EXPECT_EQ(alone.exitCode, 1);
    EXPECT_THAT(alone.errors, ::testing::StartsWith("FernLatch isn't running. Start it first, then run this command "
                                                    "again.\n"));

    launch();
    ASSERT_TRUE(waitForRoute(Kind::commands));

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
    expectSent("copied for the command");

    app_.reset();
    EXPECT_EQ(runCommand("--send-clipboard").exitCode, 1) << "the copy that answered has quit";
}

TEST_F(DesktopKeysUiTests, WhereNoKeyCouldBeRegisteredThePageShowsTheCommandsAndWhatTheKeySends) {
    app_.emplace(home_);
    HotkeyRoute route(nullptr, false);
    ShortcutsPane* pane = page(route, app_->preferences);
    EXPECT_TRUE(shown(pane, "recordButton")) << "before the route is known, as on X11";
    EXPECT_FALSE(shown(pane, "commandsCard"));
    EXPECT_EQ(text(pane, "hotkeyCaption").toStdString(), ShortcutsPane::clipboardCaption);

    route.useDesktop(
        StatusTray::popoverHotkey, HotkeyCombo::clipboardDefault(), [](const QString&) {}, [] {});
    ASSERT_EQ(route.state.value().kind, Kind::commands);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(pane, "commandsCard"); }, waitMs));
    EXPECT_FALSE(shown(pane, "recordButton"));
    EXPECT_FALSE(shown(pane, "resetButton"));
    EXPECT_FALSE(shown(pane, "keycaps"));
    EXPECT_FALSE(shown(pane, "changeLink"));
    EXPECT_EQ(text(pane, "popoverCommand"), "fernlatch --popover");
    EXPECT_EQ(text(pane, "clipCommand"), "fernlatch --send-clipboard");
    pane->findChild<QAbstractButton*>(QStringLiteral("clipCommandCopy"))->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "fernlatch --send-clipboard");
    pane->findChild<QAbstractButton*>(QStringLiteral("popoverCommandCopy"))->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "fernlatch --popover");

    const QString folder = ostrel::testing::galleryFolder(QStringLiteral("light"));
    EXPECT_TRUE(pane->grab().save(folder + "/settings-shortcuts-commands.png"));
    pane->close();
}

}  // namespace
}  // namespace fernlatch::menu
