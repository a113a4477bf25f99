// The Updater over a scripted engine: its states, the answers to offers, download progress, the two
// install paths with the reopen flag, the log lines, and the order of version notes.
#include <QTest>
#include <gtest/gtest.h>

#include "Ostrel/SettingsShell.h"
#include "OstrelUpdates/Updater.h"
#include "OstrelUpdates/VersionOrder.h"
#include "Support/TempHome.h"
#include "UpdateTestSupport.h"

namespace ostrel::updates {
namespace {

using testing::FakeUpdateEngine;

// Each test gets a fresh temporary home whose defaults file backs the reopen flag. `engine_` is
// overwritten by every `makeUpdater` call, so `engine()` always means the engine handed to the
// most recently built Updater. The Updater owns that engine, so the pointer is only good while
// that Updater lives.
class UpdaterTest : public ::testing::Test {
protected:
    // The Updater and the engine post to the main thread, so a core application has to exist
    // before any Updater is built.
    void SetUp() override { testing::ensureQtCore(); }

    // An updater over a fake engine prepared by `setUp`.
    std::unique_ptr<Updater> makeUpdater(const std::function<void(FakeUpdateEngine&)>& setUp = {}) {
        // The engine is set up before the Updater exists because the Updater reacts to it while
        // being constructed. The start-failure test reads its log line straight after
        // construction.
        auto engine = std::make_unique<FakeUpdateEngine>();
        if (setUp) setUp(*engine);
        // `handOver` stores the engine's address in `engine_` and gives ownership to the Updater
        // through the factory, which also fills in the engine's driver and delegate.
        return std::make_unique<Updater>("FernLatch", testing::handOver(std::move(engine), engine_), defaults_);
    }

    // Valid only after `makeUpdater`; dereferencing before that follows a null pointer.
    FakeUpdateEngine& engine() { return *engine_; }

    // Offers `version` and returns the choices its reply received.
    std::shared_ptr<std::vector<UpdateChoice>> offer(const QString& version, bool userInitiated = true) {
        // Shared ownership lets the reply lambda, which the Updater may keep after this call
        // returns, still append to the list the test inspects.
        auto choices = std::make_shared<std::vector<UpdateChoice>>();
        engine().driver->updateFound(UpdateItem{version, {}}, userInitiated,
                                     [choices](UpdateChoice choice) { choices->push_back(choice); });
        return choices;
    }

    fernlatch::testing::TempHome home_;
    fernlatch::platform::DefaultsStore defaults_{home_.configHome() / "defaults.json"};
    FakeUpdateEngine* engine_ = nullptr;
};

// 1000 bytes are announced and arrive in pieces of 250, giving 0.25, 0.5, 0.75 and 1.0. The fifth
// piece makes 1250 of 1000, which stays at 1.0 rather than 1.25.
TEST_F(UpdaterTest, ProgressIsTheShareOfTheAnnouncedLengthAndStopsAtOne) {
    auto updater = makeUpdater();
    offer("2.1");
    updater->install();
    UpdateDriver& driver = *engine().driver;
    // An empty cancel function: this download offers nothing to cancel.
    driver.downloadStarted({});
    EXPECT_EQ(updater->checkState(), CheckState::downloading(std::nullopt));
    driver.downloadLengthKnown(1000);
    std::vector<std::optional<double>> seen;
    for (int piece = 0; piece < 5; ++piece) {
        driver.downloadReceived(250);
        ASSERT_EQ(updater->checkState().kind(), CheckState::Case::downloading);
        seen.push_back(updater->checkState().progress());
    }
    EXPECT_EQ(seen, (std::vector<std::optional<double>>{0.25, 0.5, 0.75, 1.0, 1.0}));

    // A new download starts counting afresh; without an announced length the state keeps no fraction.
    driver.downloadStarted({});
    driver.downloadReceived(250);
    EXPECT_EQ(updater->checkState(), CheckState::downloading(std::nullopt));
}

// Each row pairs a public action with the single choice it must send and the state it leaves.
// "remind later" answers `dismiss`.
TEST_F(UpdaterTest, EachOfferIsAnsweredOnceWithTheChosenAnswer) {
    struct Case {
        const char* name;
        void (Updater::*action)();
        UpdateChoice choice;
        CheckState next;
    };
    const Case cases[] = {
        {"install", &Updater::install, UpdateChoice::install, CheckState::downloading(std::nullopt)},
        {"skip", &Updater::skip, UpdateChoice::skip, CheckState::idle()},
        {"remind later", &Updater::remindLater, UpdateChoice::dismiss, CheckState::idle()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto updater = makeUpdater();
        auto choices = offer("2.1");
        EXPECT_EQ(updater->checkState(), CheckState::available("2.1"));
        (updater.get()->*c.action)();
        EXPECT_EQ(updater->checkState(), c.next);
        (updater.get()->*c.action)();
        updater->install();
        updater->skip();
        updater->remindLater();
        EXPECT_EQ(*choices, std::vector<UpdateChoice>{c.choice});
        EXPECT_EQ(updater->checkState(), c.next);
        // The offered version outlives the answer; answering does not clear it.
        EXPECT_EQ(updater->offeredVersion(), "2.1");
    }
}

// A second offer replaces the first reply. The first reply never receives a choice, not even
// `dismiss`; only the newer one gets `install`.
TEST_F(UpdaterTest, ANewerOfferReplacesThePendingReplyWhichIsNeverCalled) {
    auto updater = makeUpdater();
    auto first = offer("2.1");
    auto second = offer("2.2");
    EXPECT_EQ(updater->checkState(), CheckState::available("2.2"));
    updater->install();
    EXPECT_TRUE(first->empty());
    EXPECT_EQ(*second, std::vector<UpdateChoice>{UpdateChoice::install});
}

// The hook fires for `userInitiated == false` only. A user-initiated offer still updates
// `offeredVersion` without calling it.
TEST_F(UpdaterTest, OnlyABackgroundOfferCallsItsHook) {
    auto updater = makeUpdater();
    std::vector<QString> found;
    updater->setOnBackgroundUpdateFound([&](const QString& version) { found.push_back(version); });
    offer("2.1", false);
    EXPECT_EQ(found, std::vector<QString>{"2.1"});
    EXPECT_EQ(updater->offeredVersion(), "2.1");
    EXPECT_EQ(updater->checkState(), CheckState::available("2.1"));
    offer("2.2", true);
    EXPECT_EQ(found, std::vector<QString>{"2.1"});
    EXPECT_EQ(updater->offeredVersion(), "2.2");
}

// The reply reads the flag from defaults at the moment it is called, which proves the flag was
// written before the install answer went out.
TEST_F(UpdaterTest, ReadyToInstallSetsTheReopenFlagBeforeAnsweringInstallAndItIsTakenOnce) {
    auto updater = makeUpdater();
    offer("2.1");
    updater->install();
    std::vector<UpdateChoice> answers;
    std::optional<bool> flagWhenAnswered;
    engine().driver->readyToInstall([&](UpdateChoice choice) {
        answers.push_back(choice);
        flagWhenAnswered = defaults_.boolValue("com.pellwick.fernlatch.reopenUpdatesAfterInstall");
    });
    EXPECT_EQ(answers, std::vector<UpdateChoice>{UpdateChoice::install});
    EXPECT_EQ(flagWhenAnswered, true);
    EXPECT_EQ(updater->checkState(), CheckState::installing());

    // `takeReopenAfterInstall` reads and removes the flag: true the first time, false after, and
    // the key is gone from defaults.
    EXPECT_TRUE(Updater::takeReopenAfterInstall(defaults_));
    EXPECT_FALSE(Updater::takeReopenAfterInstall(defaults_));
    EXPECT_FALSE(defaults_.contains("com.pellwick.fernlatch.reopenUpdatesAfterInstall"));
}

// The first failure follows a `readyToInstall` that set the flag, so the flag is cleared. The
// second failure happens while the flag was written straight into defaults, as a previous run
// would leave it, and that flag survives.
TEST_F(UpdaterTest, AFailedInstallRemovesTheReopenFlagItSetButNotAnEarlierRunsFlag) {
    auto updater = makeUpdater();
    offer("2.1");
    updater->install();
    engine().driver->readyToInstall([](UpdateChoice) {});
    engine().driver->failed("update install: cannot replace the link");
    EXPECT_FALSE(Updater::takeReopenAfterInstall(defaults_));

    defaults_.setBool("com.pellwick.fernlatch.reopenUpdatesAfterInstall", true);
    engine().driver->failed("update feed: HTTP status 503");
    EXPECT_TRUE(Updater::takeReopenAfterInstall(defaults_));
}

// Cancelling calls the engine's cancel function once. The second call does nothing and cancelling
// is no longer offered.
TEST_F(UpdaterTest, ARunningDownloadCanBeCancelledOnceAndNotOnceUnpackingBegan) {
    auto updater = makeUpdater();
    offer("2.1");
    updater->install();
    int cancels = 0;
    engine().driver->downloadStarted([&] { ++cancels; });
    EXPECT_TRUE(updater->canCancelDownload());
    updater->cancelDownload();
    updater->cancelDownload();
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(updater->canCancelDownload());

    // Once extraction starts, a running download can no longer be cancelled and the new cancel
    // function is never called.
    engine().driver->downloadStarted([&] { ++cancels; });
    engine().driver->extractionStarted();
    EXPECT_FALSE(updater->canCancelDownload());
    updater->cancelDownload();
    EXPECT_EQ(cancels, 1);
}

// The install callback runs during `automaticUpdateReady` itself. By then the state is already
// `installing` and the reopen flag is already written.
TEST_F(UpdaterTest, AnAutomaticUpdateIsInstalledAtOnceWithTheReopenFlagSet) {
    auto updater = makeUpdater();
    int installs = 0;
    engine().delegate->automaticUpdateReady(UpdateItem{"2.1", {}}, [&] {
        ++installs;
        EXPECT_EQ(updater->checkState(), CheckState::installing());
    });
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(updater->offeredVersion(), "2.1");
    EXPECT_TRUE(Updater::takeReopenAfterInstall(defaults_));
}

// Idle, up to date and failed count as resting states and start a check. An offer, a download or
// an install in progress leaves both the engine and the state untouched.
TEST_F(UpdaterTest, CheckNowStartsACheckOnlyFromARestingState) {
    struct Case {
        const char* name;
        std::function<void(UpdateDriver&)> reach;
        bool checks;
    };
    const Case cases[] = {
        {"idle", [](UpdateDriver&) {}, true},
        {"up to date", [](UpdateDriver& d) { d.noUpdateFound(); }, true},
        {"failed", [](UpdateDriver& d) { d.failed("offline"); }, true},
        {"available",
         [](UpdateDriver& d) {
             d.updateFound(UpdateItem{"2.1", {}}, true, [](UpdateChoice) {});
         },
         false},
        {"downloading", [](UpdateDriver& d) { d.downloadStarted({}); }, false},
        {"installing", [](UpdateDriver& d) { d.installing(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto updater = makeUpdater();
        c.reach(*engine().driver);
        // Kept so non-resting cases can show that `checkNow` changed nothing.
        const CheckState before = updater->checkState();
        updater->checkNow();
        EXPECT_EQ(engine().checks, c.checks ? 1 : 0);
        EXPECT_EQ(updater->checkState(), c.checks ? CheckState::checking() : before);
        // While checking, a second request asks the engine nothing more.
        updater->checkNow();
        EXPECT_EQ(engine().checks, c.checks ? 1 : 0);
    }

    // An engine that reports it cannot check gets no `checkForUpdates` call, and the state stays
    // idle instead of becoming `checking`.
    auto busyEngine = makeUpdater([](FakeUpdateEngine& e) { e.canCheck = false; });
    busyEngine->checkNow();
    EXPECT_EQ(engine().checks, 0);
    EXPECT_EQ(busyEngine->checkState(), CheckState::idle());
}

// Said once, as information where the build or the install is as it was made, and as an error otherwise.
TEST_F(UpdaterTest, AnEngineThatCannotStartLeavesUpdatesOffAndSaysSoOnce) {
    using Level = fernlatch::platform::LogLevel;
    // A missing feed or a package-manager install is logged at info level as "updater off". Any
    // other start failure is logged at error level as "failed to start".
    const struct {
        UpdateError failure;
        std::string line;
        Level level;
    } cases[] = {
        {UpdateError::noFeed(), "FernLatch updater off: updates aren't set up: no update feed is built in",
         Level::info},
        {UpdateError::systemPackage("/usr/lib/fernlatch/1.0/system-package"),
         "FernLatch updater off: updates come from the system's package manager "
         "(/usr/lib/fernlatch/1.0/system-package)",
         Level::info},
        {UpdateError::feed("unreadable"), "FernLatch updater failed to start: update feed: unreadable", Level::error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        testing::LogCapture log;
        // The temporary Updater is destroyed at once; its single log line is written during
        // construction.
        makeUpdater([&](FakeUpdateEngine& e) { e.startFailure = c.failure; });
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
        EXPECT_EQ(log.levels(), std::vector<Level>{c.level});
    }

    auto updater = makeUpdater([](FakeUpdateEngine& e) {
        e.startFailure = UpdateError::noFeed();
        e.automatic = true;
        // The values are set so the Updater can be shown to mirror them even though `start()`
        // threw.
        e.lastCheck = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    });
    EXPECT_FALSE(updater->isAvailable());
    // The engine's values are still mirrored, but nothing is written back to it.
    EXPECT_TRUE(updater->automaticallyInstalls());
    EXPECT_EQ(updater->lastChecked(), QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
    // Changes only the Updater's own copy; `automaticWrites` stays empty because the engine did
    // not start.
    updater->setAutomaticallyInstalls(false);
    EXPECT_FALSE(updater->automaticallyInstalls());
    EXPECT_TRUE(engine().automaticWrites.empty());
    updater->checkNow();
    EXPECT_EQ(engine().checks, 0);
    EXPECT_EQ(updater->checkState(), CheckState::idle());
}

// On a successful start the Updater writes its mirrored setting back to the engine, which records
// the first `true`; the test's `false` follows.
TEST_F(UpdaterTest, AStartedEngineGetsTheAutomaticSettingWrittenBack) {
    auto updater = makeUpdater([](FakeUpdateEngine& e) { e.automatic = true; });
    EXPECT_TRUE(updater->isAvailable());
    updater->setAutomaticallyInstalls(false);
    EXPECT_EQ(engine().automaticWrites, (std::vector<bool>{true, false}));
}

// A failure reported by the engine goes to the log with the prefix "Update error: " and moves the
// state to failed.
TEST_F(UpdaterTest, AReportedFailureIsLoggedAndShownAsFailed) {
    testing::LogCapture log;
    auto updater = makeUpdater();
    updater->checkNow();
    engine().driver->failed("update feed: HTTP status 503");
    EXPECT_EQ(updater->checkState(), CheckState::failed());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Update error: update feed: HTTP status 503"});
}

TEST_F(UpdaterTest, ReportsOfTheEngineSetTheirStates) {
    auto updater = makeUpdater();
    UpdateDriver& driver = *engine().driver;
    updater->checkNow();
    // The state moves from `checking` to `upToDate`.
    driver.noUpdateFound();
    EXPECT_EQ(updater->checkState(), CheckState::upToDate());
    // Extraction moves the state to installing even from upToDate; the report does not check the
    // previous state.
    driver.extractionStarted();
    EXPECT_EQ(updater->checkState(), CheckState::installing());

    // Brought to the front while checking with no offer pending: back to rest.
    auto fresh = makeUpdater();
    fresh->checkNow();
    engine().driver->broughtToFront();
    EXPECT_EQ(fresh->checkState(), CheckState::idle());
    // With an offer pending it shows the offer again.
    offer("2.1");
    engine().driver->downloadStarted({});
    engine().driver->broughtToFront();
    // With an offer pending, bringing the window forward during a download shows the offer again
    // instead of resting.
    EXPECT_EQ(fresh->checkState(), CheckState::available("2.1"));
}

TEST_F(UpdaterTest, LastCheckedFollowsTheEngineOnTheMainQueue) {
    const QDateTime first = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    auto updater = makeUpdater([&](FakeUpdateEngine& e) { e.lastCheck = first; });
    EXPECT_EQ(updater->lastChecked(), first);
    int changes = 0;
    QObject::connect(updater.get(), &Updater::changed, [&] { ++changes; });
    const QDateTime later = first.addDays(1);
    // The observer is called here on the main thread, and the new date and one `changed` signal
    // are visible without running the event loop.
    engine().observer(later);
    EXPECT_EQ(updater->lastChecked(), later);
    EXPECT_EQ(changes, 1);
}

// Two equal `noUpdateFound` reports and writing `false` over `false` still give three `changed`
// signals; equal values are not filtered out.
TEST_F(UpdaterTest, EveryAssignmentIsAnnouncedEvenWhenEqual) {
    auto updater = makeUpdater();
    int changes = 0;
    QObject::connect(updater.get(), &Updater::changed, [&] { ++changes; });
    engine().driver->noUpdateFound();
    engine().driver->noUpdateFound();
    updater->setAutomaticallyInstalls(false);
    EXPECT_EQ(changes, 3);
}

TEST_F(UpdaterTest, TheBusyHookReachesTheEngine) {
    auto updater = makeUpdater();
    bool transferRunning = true;
    // The hook is stored, not evaluated once: the engine sees each later value of
    // `transferRunning`.
    updater->setBusyHook([&] { return transferRunning; });
    ASSERT_TRUE(engine().busy);
    EXPECT_TRUE(engine().busy());
    transferRunning = false;
    EXPECT_FALSE(engine().busy());
}

TEST_F(UpdaterTest, TheFeedOverrideIsWhatTheDelegateAnswers) {
    auto updater = makeUpdater();
    // With no override the delegate supplies no feed URL.
    EXPECT_EQ(engine().delegate->feedUrl(), std::nullopt);
    updater->setFeedUrlOverride(QStringLiteral("https://updates.example/beta.json"));
    EXPECT_EQ(engine().delegate->feedUrl(), "https://updates.example/beta.json");
}

// With no bundle info, or bundle info without a short version, the version reads as an en dash;
// otherwise it is the short version.
TEST(UpdaterVersion, IsTheBundleShortVersionOrADash) {
    SettingsShell::setMainBundleInfo(std::nullopt);
    EXPECT_EQ(Updater::appVersion(), QString::fromUtf8("\u2013"));
    SettingsShell::setMainBundleInfo(BundleInfo{std::nullopt, "7"});
    EXPECT_EQ(Updater::appVersion(), QString::fromUtf8("\u2013"));
    SettingsShell::setMainBundleInfo(BundleInfo{"2.0", "45"});
    EXPECT_EQ(Updater::appVersion(), "2.0");
    // The bundle info is global, so it is put back for the tests that follow.
    SettingsShell::setMainBundleInfo(SettingsShell::generatedBundleInfo());
}

// "1.10" sorts above "1.9" because digit runs compare as numbers. `current()` gives the notes of
// the running version, or nothing when that version has no entry.
TEST(VersionNotes, ListsNewestFirstByNumberAndGivesTheRunningVersionsNotes) {
    const VersionNotes notes({{"1.9", {"nine"}}, {"1.10", {"ten"}}, {"1.2", {"two"}}});
    EXPECT_EQ(notes.versionsNewestFirst(), (QStringList{"1.10", "1.9", "1.2"}));

    SettingsShell::setMainBundleInfo(BundleInfo{"1.10", std::nullopt});
    EXPECT_EQ(notes.current(), QStringList{"ten"});
    SettingsShell::setMainBundleInfo(BundleInfo{"1.11", std::nullopt});
    EXPECT_TRUE(notes.current().isEmpty());
    SettingsShell::setMainBundleInfo(SettingsShell::generatedBundleInfo());

    // Versions equal as numbers keep the map's order.
    const VersionNotes equal({{"1.01", {}}, {"1.1", {}}, {"0.9", {}}});
    EXPECT_EQ(equal.versionsNewestFirst(), (QStringList{"1.01", "1.1", "0.9"}));
}

// Each pair is checked both ways, so every row also asserts the reverse result. An empty string
// sorts below "0".
TEST(VersionOrder, ComparesDigitRunsAsNumbers) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        {"1.10", "1.9", 1}, {"2.0", "2.0", 0},       {"2.0.1", "2.0", 1}, {"1.01", "1.1", 0},
        {"10", "9", 1},     {"2.0b3", "2.0b10", -1}, {"2.1", "2.10", -1}, {"", "0", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.order) << c.a << " vs " << c.b;
        EXPECT_EQ(compareVersions(QString::fromLatin1(c.b), QString::fromLatin1(c.a)), -c.order)
            << c.b << " vs " << c.a;
    }
}

}  // namespace
}  // namespace ostrel::updates
