// The composition root in process: the launch sequence over recording stand-ins, the two windows, the
// router and what the launch hands to the report service and the updater.
#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "DesktopPlatform/DockPresence.h"
#include "FernLatchAppTests/AppTesting.h"
#include "FernLatchMenu/App/CompositionRoot.h"
#include "FernLatchMenu/Models/ProductTexts.h"
#include "Ostrel/Theme.h"
#include "OstrelTests/KitRendering.h"
#include "Platform/SecureFile.h"
#include "Platform/Uuid.h"
#include "Support/FileChecks.h"
#include "SupportCore/SimulatedPhone.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitMs;
using fernlatch::testing::waitUntil;

using namespace testing;
using fernlatch::testing::SimulatedPhone;
using nlohmann::json;
using platform::DockPresence;

// Each test gets a fresh ProgramHome, and the helpers read back what the program wrote into it, so
// checks cover the files on disk as well as the in-memory state.
class CompositionRootUiTests : public ::testing::Test {
protected:
    // Runs after the test body, when its Compositions are already gone, so windows whose deletion
    // was posted during the test or its teardown are destroyed before the next test starts.
    ~CompositionRootUiTests() override {
        // Windows released by a close are deleted on the next turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // json::parse throws on text that is not JSON, which fails the test; callers index the result
    // by the full key, such as "fernlatch.welcomeCompleted".
    json defaultsFile() const { return json::parse(asText(platform::SecureFile::readAll(home_.defaultsFile()))); }

    json sharePeers() const {
        // appGroup is dereferenced without a check, so this needs a home whose folders include an
        // app group; peers.json there holds the phone names that
        // NewNamesForPhonesReachTheShareHelperAtOnce checks.
        return json::parse(asText(platform::SecureFile::readAll(*home_.folders().appGroup / "peers.json")));
    }

    // The window's view, by its name (the window also holds the shadows its cards cast).
    static QWidget* contentOf(const ostrel::HostedWindow& window, const QString& name) {
        // Only direct children are searched, so shadow widgets and views nested deeper never
        // match; the result is nullptr when no child has the name, which tests compare against.
        return window.window()->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
    }

    // Several Compositions may be built on this one home, one after another or side by side, and
    // each sees what an earlier one saved.
    ProgramHome home_;
};

TEST_F(CompositionRootUiTests, TheLaunchRunsItsStepsInTheDesignedOrder) {
    home_.pair({phone("key-a", 1)});
    Composition app(home_);

    // Every test calls this once per Composition before it looks at windows, events or services.
    app.root->applicationDidFinishLaunching();

    // The claim comes first and the peer sync flush last; the tray is built before the receiver
    // and outbox start, and its menus and hot keys are set up only after both.
    EXPECT_EQ(app.events, (Events{"claim", "notifier.setUp", "notifier.onShowClips", "tray.build", "receiver.start",
                                  "outbox.start", "tray.menusAndHotkeys", "peerSync.flush"}));
    // Pointer equality: the tray was handed the very updater object the root exposes.
    EXPECT_EQ(app.trayEnvironmentUpdater, app.root->updater()) << "the updater exists before the tray";
    EXPECT_EQ(app.diagnostics->recordingStarts, 1) << "the report service started";
    EXPECT_EQ(app.root->welcomeWindow(), nullptr) << "a phone is paired";
    EXPECT_EQ(app.root->settingsWindow(), nullptr);

    // Clearing the list leaves only what the three triggers below record.
    app.events.clear();
    app.appState.pairingsChanged();
    app.notifier.clickReceivedText();
    EXPECT_EQ(app.appState.forget(app.appState.peers().value()[0].peer_pubkey, true), std::nullopt);
    // A change of pairings restarts the receiver, a click on the received-text notification shows
    // the clips, and forgetting a peer queues a sync for its key and then restarts the receiver
    // again.
    EXPECT_EQ(app.events, (Events{"receiver.restart", "tray.showClips", "peerSync.queue key-a", "receiver.restart"}));
}

// A quit first takes away what the desktop and a new copy see of the program, before the engine's threads
// are waited for (a step stuck on a disk may hold them): the tray icon, then the listening port.
TEST_F(CompositionRootUiTests, AQuitTakesTheTrayIconAwayAndStopsListeningFirst) {
    home_.pair({phone("key-a", 1)});
    Composition app(home_);
    app.root->applicationDidFinishLaunching();
    app.events.clear();

    app.root->applicationWillTerminate();

    // The quit records exactly these two events, the tray's removal before the receiver stops.
    EXPECT_EQ(app.events, (Events{"tray.gone", "receiver.stop"}));
}

TEST_F(CompositionRootUiTests, AnInstallWaitsWhileAFileIsBeingReceived) {
    home_.pair({phone("key-a", 1)});
    Composition app(home_);
    app.root->applicationDidFinishLaunching();
    // The busy callback must be set before it is called; with no transfer and no send it reports
    // idle.
    ASSERT_TRUE(app.updates->busy);
    EXPECT_FALSE(app.updates->busy());
    app.receiver.transfers = true;
    EXPECT_TRUE(app.updates->busy());

    // A second Composition on the same home with Services::none: its busy callback stays false.
    Composition without(home_, Services::none);
    without.root->applicationDidFinishLaunching();
    EXPECT_FALSE(without.updates->busy());
}

TEST_F(CompositionRootUiTests, WithoutTheServicesTheLaunchRunsTheRest) {
    Composition app(home_, Services::none);
    app.root->applicationDidFinishLaunching();
    // Without services only the claim is recorded, yet an updater is still made and, with no phone
    // paired, the welcome opens.
    EXPECT_EQ(app.events, Events{"claim"});
    EXPECT_NE(app.root->updater(), nullptr);
    ASSERT_NE(app.root->welcomeWindow(), nullptr);
    // The router still opens settings when no services were given.
    app.root->router().showSettings(SettingsSection::about);
    EXPECT_TRUE(app.root->settingsWindow()->isVisible());
}

TEST_F(CompositionRootUiTests, AFirstStartWithoutAPhoneOpensTheWelcomeAndClosingItCompletesIt) {
    {
        Composition app(home_);
        app.root->applicationDidFinishLaunching();
        ostrel::HostedWindow* welcome = app.root->welcomeWindow();
        ASSERT_NE(welcome, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(welcome->window(), waitMs));
        EXPECT_EQ(welcome->window()->size(), QSize(720, 500));
        // Equal minimum and maximum sizes pin the window at 720 by 500.
        EXPECT_EQ(welcome->window()->minimumSize(), welcome->window()->maximumSize()) << "not resizable";
        EXPECT_EQ(welcome->window()->windowTitle(), "Welcome to FernLatch");
        EXPECT_NE(contentOf(*welcome, "welcomeView"), nullptr);
        // The dock count is 1 while the welcome is open and drops to 0 once it closes.
        EXPECT_EQ(DockPresence::openCount(), 1);

        welcome->window()->close();  // as the user does with the title bar's close button

        EXPECT_EQ(app.root->welcomeWindow(), nullptr);
        EXPECT_TRUE(app.preferences.welcomeCompleted.value());
        // Completion is kept both in the preferences and in the defaults file, which the next
        // start below reads.
        EXPECT_EQ(defaultsFile()["fernlatch.welcomeCompleted"], true);
        EXPECT_EQ(DockPresence::openCount(), 0);
    }
    // The next start of the program, on the same home.
    Composition again(home_);
    again.root->applicationDidFinishLaunching();
    EXPECT_EQ(again.root->welcomeWindow(), nullptr);
}

TEST_F(CompositionRootUiTests, APairedPhoneMeansNoWelcomeEvenWhenItWasNeverCompleted) {
    home_.pair({phone("key-a", 1)});
    Composition app(home_);
    app.root->applicationDidFinishLaunching();
    EXPECT_EQ(app.root->welcomeWindow(), nullptr);
    // Pairing alone keeps the welcome away; the completed flag is left false.
    EXPECT_FALSE(app.preferences.welcomeCompleted.value());
}

TEST_F(CompositionRootUiTests, QuittingWithTheWelcomeOpenDoesNotCompleteIt) {
    Composition app(home_);
    app.root->applicationDidFinishLaunching();
    QWidget* window = app.root->welcomeWindow()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, waitMs));

    QEvent quit(QEvent::Quit);  // what the Quit action, a newer copy or the session's end delivers
    // The Quit event goes to the application instance; it closes the welcome without writing the
    // completed key at all.
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);

    EXPECT_EQ(app.root->welcomeWindow(), nullptr) << "the quit closed the window";
    EXPECT_FALSE(app.preferences.welcomeCompleted.value());
    EXPECT_FALSE(platform::DefaultsStore(home_.defaultsFile()).contains("fernlatch.welcomeCompleted"));
}

TEST_F(CompositionRootUiTests, ShowingTheVisibleWelcomeAgainOnlyBringsItForward) {
    Composition app(home_);
    app.root->applicationDidFinishLaunching();
    ostrel::HostedWindow* welcome = app.root->welcomeWindow();
    QWidget* view = contentOf(*welcome, "welcomeView");
    app.events.clear();

    // Asking for the visible welcome keeps the same window and view, and only closes the popover.
    app.root->router().showWelcome(true);

    EXPECT_EQ(app.root->welcomeWindow(), welcome);
    EXPECT_EQ(contentOf(*welcome, "welcomeView"), view) << "the view was not made again at another step";
    EXPECT_EQ(app.events, Events{"tray.closePopover"});
}

TEST_F(CompositionRootUiTests, SettingsOpenOnTheAskedPageAndComeBackOnTheLastOne) {
    home_.pair({phone("key-a", 1)});
    Composition app(home_);
    app.root->applicationDidFinishLaunching();
    app.events.clear();

    app.root->router().showSettings(SettingsSection::shortcuts);

    ostrel::HostedWindow* settings = app.root->settingsWindow();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings->window(), waitMs));
    EXPECT_EQ(app.root->settingsNavigation().section.value(), SettingsSection::shortcuts);
    EXPECT_EQ(app.events, Events{"tray.closePopover"});
    EXPECT_EQ(settings->window()->size(), QSize(820, 540));
    EXPECT_EQ(settings->window()->minimumSize(), settings->window()->maximumSize());
    EXPECT_EQ(settings->window()->windowTitle(), "FernLatch Settings");
    EXPECT_NE(contentOf(*settings, "settingsView"), nullptr);

    // Closing the window stores its frame under "windowFrame.FernLatchSettings"; showSettings with
    // no section then shows the same window object again on the section last shown.
    settings->window()->close();
    app.root->router().showSettings(std::nullopt);
    EXPECT_EQ(app.root->settingsWindow(), settings) << "the window object is kept";
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(app.root->settingsNavigation().section.value(), SettingsSection::shortcuts);
    EXPECT_TRUE(platform::DefaultsStore(home_.defaultsFile()).contains("windowFrame.FernLatchSettings"));
}

TEST_F(CompositionRootUiTests, TheRoutersActionsDoNothingOnceTheRootIsGone) {
    Composition app(home_, Services::none);
    app.root->applicationDidFinishLaunching();
    // The router is copied before the root is reset, and its actions afterwards open nothing, so
    // the dock count stays 0.
    const AppRouter router = app.root->router();
    app.root.reset();
    router.showSettings(SettingsSection::about);
    router.showWelcome(false);
    router.closePopover();
    EXPECT_EQ(DockPresence::openCount(), 0);
}

TEST_F(CompositionRootUiTests, AnUpdateFoundInTheBackgroundIsToldAsANotification) {
    Composition app(home_);
    app.root->applicationDidFinishLaunching();
    ASSERT_NE(app.updates, nullptr);

    // The second argument marks a check the user started; such an offer sends no notification.
    app.updates->driver->updateFound({QStringLiteral("2.1"), {}}, true, [](ostrel::updates::UpdateChoice) {});
    EXPECT_TRUE(app.notifier.messages.empty()) << "a check the user started shows its offer in the window";
    // A background find sends one notification whose title carries the version, here 2.2.
    app.updates->driver->updateFound({QStringLiteral("2.2"), {}}, false, [](ostrel::updates::UpdateChoice) {});

    ASSERT_EQ(app.notifier.messages.size(), 1u);
    EXPECT_EQ(app.notifier.messages[0].first, "FernLatch 2.2 is available");
    EXPECT_EQ(app.notifier.messages[0].second, "Install it from Settings › Updates.");
}

TEST_F(CompositionRootUiTests, UpdatesWaitWhileAFileIsSentOrReceived) {
    Composition app(home_);
    app.root->applicationDidFinishLaunching();
    ASSERT_TRUE(app.updates->busy);
    EXPECT_FALSE(app.updates->busy());

    // A send on the card, while its phone keeps the file's end unanswered.
    SimulatedPhone pixel;
    // The phone holds back its answer to the file's end, so the queue stays busy until release is
    // called.
    pixel.setBehaviour(SimulatedPhone::Behaviour::endingWith(SimulatedPhone::Ending::holdAfterDone));
    const std::filesystem::path file = home_.home.root() / "a.txt";
    platform::SecureFile::writeAtomically(file, Bytes{'x'});
    ASSERT_TRUE(app.popoverSends.send({file}, {pixel.pairedAs("Pixel")}));
    ASSERT_TRUE(waitUntil([&] { return app.sendQueue.phase().value().busy(); }));
    EXPECT_TRUE(app.updates->busy()) << "a send on the card";
    pixel.release();
    ASSERT_TRUE(waitUntil([&] { return !app.sendQueue.isBusy(); }));
    EXPECT_FALSE(app.updates->busy());
    // Any send, the share helper's batches too, is a job of the one queue: busy from its start.
    ASSERT_TRUE(app.popoverSends.send({file}, {phone("key-a", 1, "Pixel", {.ip = "127.0.0.1", .port = 1})}));
    EXPECT_TRUE(app.updates->busy()) << "a send before its first card";
    ASSERT_TRUE(waitUntil([&] { return !app.sendQueue.isBusy(); }));
    EXPECT_FALSE(app.updates->busy());
    app.receiver.transfers = true;
    EXPECT_TRUE(app.updates->busy()) << "a file from a phone";
}

TEST_F(CompositionRootUiTests, AnUpdateJustInstalledOpensTheUpdatesPage) {
    // The flag is written to the defaults before launch; the launch opens settings on the updates
    // page and then removes the key.
    platform::DefaultsStore(home_.defaultsFile()).setBool("com.pellwick.fernlatch.reopenUpdatesAfterInstall", true);
    Composition app(home_);
    app.root->applicationDidFinishLaunching();
    ASSERT_NE(app.root->settingsWindow(), nullptr);
    EXPECT_TRUE(app.root->settingsWindow()->isVisible());
    EXPECT_EQ(app.root->settingsNavigation().section.value(), SettingsSection::updates);
    EXPECT_FALSE(app.defaults.contains("com.pellwick.fernlatch.reopenUpdatesAfterInstall")) << "taken once";
}

TEST_F(CompositionRootUiTests, TheReportServiceGetsTheSettingsSummaryAndTheCrashAction) {
    home_.pair({phone("key-a", 2), phone("key-b", 1)});
    Composition app(home_);
    // One past crash record is given to the report service before launch, so the launch shows one
    // crash notification.
    app.diagnostics->past.push_back({{toBytes(R"({"signal":11})")}, std::chrono::system_clock::now()});

    app.root->applicationDidFinishLaunching();

    EXPECT_EQ(app.notifier.crashes, 1);
    EXPECT_EQ(app.reports.settingsSummary().at("pairedDevices"), "2");
    EXPECT_EQ(app.reports.settingsSummary().at("customSaveFolder"), "false");
    app.root.reset();
    // After the root is reset the summary is empty.
    EXPECT_TRUE(app.reports.settingsSummary().empty()) << "the service outlives the program's state";
}

TEST_F(CompositionRootUiTests, NewNamesForPhonesReachTheShareHelperAtOnce) {
    home_.pair({phone("key-a", 1, "Pixel")});
    Composition app(home_);
    app.root->applicationDidFinishLaunching();
    int redraws = 0;
    Subscription watch = app.appState.objectWillChange.subscribe([&] { ++redraws; });

    // A new display name is written to peers.json at once and fires objectWillChange exactly once.
    app.preferences.setDisplayName("Work phone", "key-a");

    EXPECT_EQ(sharePeers()[0]["hostname"], "Work phone");
    EXPECT_EQ(redraws, 1);
}

TEST_F(CompositionRootUiTests, TheClipboardHotKeyIsRegisteredAgainOnEveryLaterAssignment) {
    Composition app(home_);
    app.root->applicationDidFinishLaunching();
    // The launch does not go through this list, so it starts empty.
    EXPECT_TRUE(app.tray->registered.empty()) << "the launch registers it with the other hot keys";

    app.preferences.clipHotkey = HotkeyCombo{40, 0x1800};
    // Assigning the same combination twice registers it twice: each assignment counts, equal or
    // not.
    app.preferences.clipHotkey = HotkeyCombo{40, 0x1800};

    EXPECT_EQ(app.tray->registered, (std::vector<HotkeyCombo>{{40, 0x1800}, {40, 0x1800}}));
}

TEST_F(CompositionRootUiTests, AStartKeepsTheClipsAndRecentFilesPrivateToTheUser) {
    {
        Composition app(home_);
        app.root->applicationDidFinishLaunching();
        // clear triggers a full save, so clips.json exists even before the add.
        app.clips.clear();  // a whole save, which writes clips.json
        app.clips.add({.id = platform::randomUuidString(),
                       .text = "hello",
                       .direction = Clip::Direction::incoming,
                       .peerName = "Pixel",
                       .peerPubkey = std::nullopt,
                       .date = currentDate()});
        app.appState.recordFile({.id = platform::randomUuidString(),
                                 .path = "/tmp/a.pdf",
                                 .bytes = 1,
                                 .date = currentDate(),
                                 .direction = FileLog::Direction::sent,
                                 .peerName = "Pixel",
                                 .peerPubkey = "key-a"});
    }  // quitting finishes the writes
    // Once the Composition is gone both files must be readable only by their owner (0600) and
    // their folder open only to its owner (0700).
    for (const char* name : {"clips.json", "recent-files.json"}) {
        const auto file = home_.folders().support / name;
        EXPECT_EQ(fernlatch::testing::modeOf(file), 0600) << name;
        EXPECT_EQ(fernlatch::testing::modeOf(file.parent_path()), 0700) << name;
    }
}

}  // namespace
}  // namespace fernlatch::menu
