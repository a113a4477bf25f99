// The Updates pane over an updater and a scripted engine: each state's headline, status line, pill and
// button; the split button's menu; the notes, the history sheet and the switch; and screenshots of every
// state in both appearances (gallery/{light,dark}/updates-*.png).
#include <QDialog>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include "Ostrel/ButtonStyles.h"
#include "Ostrel/SettingsShell.h"
#include "Ostrel/StatusPill.h"
#include "Ostrel/ThemeLabel.h"
#include "Ostrel/ThemeToggle.h"
#include "OstrelUpdates/UpdatesPane.h"
#include "OstrelUpdates/WhiteSpinner.h"
#include "PaneRendering.h"
#include "Support/TempHome.h"
#include "UpdateTestSupport.h"

namespace ostrel::updates {
namespace {

using fernlatch::platform::Appearance;
using testing::FakeUpdateEngine;

// Shown under the automatic-install switch.
const QString hint = QStringLiteral("Checks once a day. Never interrupts a transfer.");
// Two notes for the running version, shown in the notes section.
const QStringList notes{QStringLiteral("Phones in the menu bar window are rectangles that wrap onto a new line "
                                       "instead of scrolling."),
                        QStringLiteral("The welcome window now says the Android app needs Android 10 or later.")};

class UpdatesPaneTest : public ::testing::Test {
public:
    // The bundle version is set to 2.0 so every status line reads "FernLatch 2.0".
    void SetUp() override {
        QApplication::setWindowIcon(testing::standInIcon());
        SettingsShell::setMainBundleInfo(BundleInfo{"2.0", std::nullopt});
        // The relative check time is worded in the program's language.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // Locale, bundle info and window icon are process-wide, so they are put back after each test.
    void TearDown() override {
        QLocale::setDefault(QLocale::system());
        SettingsShell::setMainBundleInfo(SettingsShell::generatedBundleInfo());
        QApplication::setWindowIcon(QIcon());
    }

    // `starts == false` makes `start()` throw `noFeed`. `fromSystemPackage` makes it throw the
    // package-manager refusal first. Replacing `updater_` destroys the previous Updater and its
    // engine.
    Updater& makeUpdater(bool starts = true, bool fromSystemPackage = false) {
        auto engine = std::make_unique<FakeUpdateEngine>();
        if (!starts) engine->startFailure = UpdateError::noFeed();
        engine->fromSystemPackage = fromSystemPackage;
        updater_ = std::make_unique<Updater>("FernLatch", testing::handOver(std::move(engine), engine_), defaults_);
        return *updater_;
    }

    UpdateDriver& driver() { return *engine_->driver; }

    // Always user-initiated, so the background hook is never involved.
    std::shared_ptr<std::vector<UpdateChoice>> offer(const QString& version) {
        auto choices = std::make_shared<std::vector<UpdateChoice>>();
        driver().updateFound(UpdateItem{version, {}}, true, [choices](UpdateChoice c) { choices->push_back(c); });
        return choices;
    }

    fernlatch::testing::TempHome home_;
    fernlatch::platform::DefaultsStore defaults_{home_.configHome() / "defaults.json"};
    std::unique_ptr<Updater> updater_;
    FakeUpdateEngine* engine_ = nullptr;
};

QString labelText(const QWidget& host, const char* name) {
    const auto* label = host.findChild<ThemeLabel*>(QString::fromLatin1(name));
    return label != nullptr ? label->text() : QStringLiteral("<none>");
}

// What the status card shows, as text: the button as its kind and label.
struct CardView {
    QString headline;
    QString statusLine;
    QString pill;    // "" for none
    QString button;  // "check: Check now", "install: Install 2.1", "busy: Downloading 45%"
    bool buttonEnabled;

    // The defaulted equality compares every field, so a single `EXPECT_EQ` checks the whole card.
    bool operator==(const CardView&) const = default;
};

// gtest uses this to print both cards when a comparison fails.
void PrintTo(const CardView& view, std::ostream* out) {
    *out << view.headline.toStdString() << " | " << view.statusLine.toStdString() << " | " << view.pill.toStdString()
         << " | " << view.button.toStdString() << (view.buttonEnabled ? " (enabled)" : " (disabled)");
}

// The button is looked for in a fixed order: install split button, then busy button, then the
// check button. The first one found wins. With none, `button` stays empty and `buttonEnabled`
// false.
CardView cardView(const QWidget& host) {
    CardView view{labelText(host, "headline"), labelText(host, "statusLine"), {}, {}, false};
    if (const auto* pill = host.findChild<StatusPill*>("statusPill")) view.pill = pill->text();
    if (const auto* install = host.findChild<InstallSplitButton*>("installButton")) {
        view.button = "install: " + install->title();
        view.buttonEnabled = install->isEnabled();
    } else if (const auto* busy = host.findChild<QWidget*>("busyButton")) {
        view.button = "busy: " + labelText(host, "busyLabel");
        view.buttonEnabled = busy->isEnabled();
    } else if (const auto* check = host.findChild<StyledButton*>("checkNowButton")) {
        view.button = "check: " + check->text();
        view.buttonEnabled = check->isEnabled();
    }
    return view;
}

// The states the pane is looked at in, each reached through the engine's reports. Where the engine does
// not start, the pane offers nothing to check or install and no automatic installs.
struct PaneState {
    const char* name;
    bool engineStarts;
    bool fromSystemPackage;
    std::function<void(UpdatesPaneTest&, Updater&, UpdateDriver&)> reach;
    CardView expected;
};

// The separator is a middle dot.
const QString checkedFiveMinutesAgo = QString::fromUtf8("FernLatch 2.0 \u00B7 checked 5 minutes ago");

std::vector<PaneState> paneStates() {
    return {
        {"not-set-up",
         false,
         false,
         [](auto&, Updater&, UpdateDriver&) {},
         {"Updates aren't set up in this build", "FernLatch 2.0", "", "", false}},
        {"system-package",
         false,
         true,
         [](auto&, Updater&, UpdateDriver&) {},
         {"Your system's package manager updates FernLatch", "FernLatch 2.0", "", "", false}},
        {"available",
         true,
         false,
         [](UpdatesPaneTest& t, Updater&, UpdateDriver&) { t.offer("2.1"); },
         {"FernLatch 2.1 is available", "FernLatch 2.0", "New", "install: Install 2.1", true}},
        {"downloading-45",
         true,
         false,
         [](UpdatesPaneTest& t, Updater& u, UpdateDriver& d) {
             t.offer("2.1");
             u.install();
             d.downloadStarted({});
             d.downloadLengthKnown(1000);
             // 456 of 1000 bytes is 45.6 %, and the card shows 45 %, so the percentage is rounded
             // down.
             d.downloadReceived(456);
         },
         {"Updating to 2.1", "FernLatch 2.0", "", "busy: Downloading 45%", false}},
        {"downloading",
         true,
         false,
         [](UpdatesPaneTest& t, Updater& u, UpdateDriver&) {
             t.offer("2.1");
             u.install();
         },
         {"Updating to 2.1", "FernLatch 2.0", "", QString::fromUtf8("busy: Downloading\u2026"), false}},
        {"checking",
         true,
         false,
         [](auto&, Updater& u, UpdateDriver&) { u.checkNow(); },
         {"Checking for updates", "FernLatch 2.0", "", QString::fromUtf8("busy: Checking\u2026"), false}},
        {"failed",
         true,
         false,
         [](auto&, Updater& u, UpdateDriver& d) {
             u.checkNow();
             d.failed("update feed: HTTP status 503");
         },
         {"Couldn't check for updates", "Check your internet connection, then try again.", "", "check: Check now",
          true}},
        {"installing",
         true,
         false,
         [](auto&, Updater&, UpdateDriver& d) { d.installing(); },
         {"Updating FernLatch", "FernLatch will reopen in a moment.", "", QString::fromUtf8("busy: Installing\u2026"),
          false}},
        {"up-to-date",
         true,
         false,
         [](UpdatesPaneTest& t, Updater& u, UpdateDriver& d) {
             u.checkNow();
             d.noUpdateFound();
             // The last check is set 5 minutes 10 seconds back, which words as "5 minutes ago" in
             // the English locale chosen in `SetUp`.
             t.engine_->observer(QDateTime::currentDateTimeUtc().addSecs(-5 * 60 - 10));
         },
         {"You're up to date", checkedFiveMinutesAgo, "Latest", "check: Check now", true}},
    };
}

// Every state is rendered in both appearances. Each run gets a new Updater, and the pane is built
// before `reach`, so the pane has to follow the state changes as they happen.
TEST_F(UpdatesPaneTest, EachStateShowsItsHeadlineStatusLinePillAndButtonInBothAppearances) {
    for (const PaneState& state : paneStates()) {
        for (const auto& [appearance, appearanceName] :
             {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
            SCOPED_TRACE(std::string(state.name) + " " + appearanceName);
            testing::AppearanceScope scope(appearance);
            Updater& updater = makeUpdater(state.engineStarts, state.fromSystemPackage);
            testing::PaneHost host(UpdatesPane(updater, notes, hint).body());
            state.reach(*this, updater, driver());
            testing::saveShot(host, appearanceName, QStringLiteral("updates-") + state.name);
            EXPECT_EQ(cardView(host), state.expected);
            // The switch and its hint appear only when the engine started; both non-starting
            // states leave them out.
            EXPECT_EQ(host.findChild<ThemeToggle*>("autoInstallSwitch") != nullptr, state.engineStarts);
            EXPECT_EQ(host.findChild<ThemeLabel*>("autoInstallHint") != nullptr, state.engineStarts);
        }
    }
}

// The same busy widget must stay in place across progress updates and only its label changes.
TEST_F(UpdatesPaneTest, TheBusyButtonFollowsProgressWithoutBeingReplaced) {
    Updater& updater = makeUpdater();
    testing::PaneHost host(UpdatesPane(updater, notes, hint).body());
    offer("2.1");
    updater.install();
    driver().downloadStarted({});
    driver().downloadLengthKnown(1000);
    const QWidget* busy = host.findChild<QWidget*>("busyButton");
    ASSERT_NE(busy, nullptr);
    // 290 of 1000 is 0.29, which times 100 comes just under 29 in double arithmetic and is shown
    // as 28 %. The next 710 bytes complete 1000 of 1000, shown as 100 %.
    for (const auto& [bytes, text] : {std::pair{290, "Downloading 28%"}, std::pair{710, "Downloading 100%"}}) {
        driver().downloadReceived(static_cast<std::uint64_t>(bytes));
        EXPECT_EQ(labelText(host, "busyLabel"), text);
        EXPECT_EQ(host.findChild<QWidget*>("busyButton"), busy);
    }
    // After the full length, the spinner's progress is exactly 1.0.
    EXPECT_EQ(host.findChild<WhiteSpinner*>()->progress(), 1.0);
}

TEST_F(UpdatesPaneTest, ACancellableDownloadOffersCancelBesideTheBusyButton) {
    for (const auto& [appearance, appearanceName] :
         {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
        testing::AppearanceScope scope(appearance);
        Updater& updater = makeUpdater();
        testing::PaneHost host(UpdatesPane(updater, notes, hint).body());
        offer("2.1");
        updater.install();
        int cancels = 0;
        // The cancel function re-offers 2.1, so clicking Cancel leads the card back to the
        // available state.
        driver().downloadStarted([&] {
            ++cancels;
            offer("2.1");  // as the engine does: the version is offered again
        });
        driver().downloadLengthKnown(1000);
        driver().downloadReceived(456);
        testing::saveShot(host, appearanceName, "updates-downloading-cancellable");
        EXPECT_EQ(cardView(host).button, "busy: Downloading 45%");
        auto* cancel = host.findChild<StyledButton*>("cancelDownloadButton");
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), "Cancel");
        EXPECT_TRUE(cancel->isEnabled());

        QTest::mouseClick(cancel, Qt::LeftButton);
        EXPECT_EQ(cancels, 1);
        EXPECT_EQ(cardView(host),
                  (CardView{"FernLatch 2.1 is available", "FernLatch 2.0", "New", "install: Install 2.1", true}));
        // The cancel button is removed with deferred deletion, so posted deletes are flushed
        // before checking that it is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(host.findChild<StyledButton*>("cancelDownloadButton"), nullptr);
    }
}

TEST_F(UpdatesPaneTest, TheSplitButtonInstallsOrOffersItsMenuWhoseItemsAnswerOnce) {
    for (const auto& [appearance, appearanceName] :
         {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
        testing::AppearanceScope scope(appearance);
        Updater& updater = makeUpdater();
        testing::PaneHost host(UpdatesPane(updater, notes, hint).body());
        auto choices = offer("2.1");
        const QImage pane = testing::saveShot(host, appearanceName, "updates-available");
        auto* install = host.findChild<InstallSplitButton*>("installButton");
        ASSERT_NE(install, nullptr);
        // The split button has two parts: the install part answers at once, the menu part opens
        // the other choices.
        EXPECT_EQ(install->menuPart()->accessibleName(), "More update options");

        QCursor::setPos(install->menuPart()->mapToGlobal(QPoint(10, 30)));
        QTest::mouseClick(install->menuPart(), Qt::LeftButton);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QStringList items;
        for (const QAction* action : menu->actions()) items.append(action->text());
        EXPECT_EQ(items, (QStringList{"Remind Me Later", "Skip This Version"}));

        // The pane with the menu open under the button, their right edges aligned.
        QImage composed = pane;
        {
            QPainter painter(&composed);
            // The bottom-right corner of the install button, 4 px lower, in host coordinates; the
            // menu is drawn leftward from there.
            const QPoint corner = install->mapTo(&host, QPoint(install->width(), install->height() + 4));
            menu->render(&painter, corner - QPoint(menu->width(), 0));
        }
        EXPECT_TRUE(composed.save(ostrel::testing::galleryFolder(appearanceName) + "/updates-available-menu.png"));

        // Light triggers the first item (Remind Me Later, answering `dismiss`), dark the second
        // (Skip This Version, answering `skip`), so the two runs cover both items.
        menu->actions().at(appearance == Appearance::light ? 0 : 1)->trigger();
        menu->close();
        const UpdateChoice expected = appearance == Appearance::light ? UpdateChoice::dismiss : UpdateChoice::skip;
        EXPECT_EQ(*choices, std::vector<UpdateChoice>{expected});
        EXPECT_EQ(updater.checkState(), CheckState::idle());
    }

    Updater& updater = makeUpdater();
    testing::PaneHost host(UpdatesPane(updater, notes, hint).body());
    auto choices = offer("2.1");
    testing::saveShot(host, "light", "updates-install-click");
    // Clicking the install part answers `install` directly, and the card switches to the busy
    // Downloading button.
    QTest::mouseClick(host.findChild<InstallSplitButton*>("installButton")->installPart(), Qt::LeftButton);
    EXPECT_EQ(*choices, std::vector<UpdateChoice>{UpdateChoice::install});
    EXPECT_EQ(cardView(host).button, QString::fromUtf8("busy: Downloading\u2026"));
}

TEST_F(UpdatesPaneTest, CheckNowAsksTheUpdaterToCheck) {
    Updater& updater = makeUpdater();
    testing::PaneHost host(UpdatesPane(updater, notes, hint).body());
    testing::saveShot(host, "light", "updates-idle");
    // One click makes exactly one engine check, and the card shows the busy Checking button.
    QTest::mouseClick(host.findChild<StyledButton*>("checkNowButton"), Qt::LeftButton);
    EXPECT_EQ(engine_->checks, 1);
    EXPECT_EQ(cardView(host).button, QString::fromUtf8("busy: Checking\u2026"));
}

// The switch starts off. The engine records `false` written at start, then `true` from the click.
// Setting the Updater back to `false` turns the switch off again.
TEST_F(UpdatesPaneTest, TheSwitchAndTheUpdaterFollowEachOther) {
    Updater& updater = makeUpdater();
    testing::PaneHost host(UpdatesPane(updater, notes, hint).body());
    testing::saveShot(host, "light", "updates-switch");
    auto* toggle = host.findChild<ThemeToggle*>("autoInstallSwitch");
    EXPECT_EQ(toggle->accessibleName(), "Install updates automatically");
    EXPECT_EQ(labelText(host, "autoInstallHint"), hint);
    EXPECT_FALSE(toggle->isChecked());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(updater.automaticallyInstalls());
    EXPECT_EQ(engine_->automaticWrites, (std::vector<bool>{false, true}));
    updater.setAutomaticallyInstalls(false);
    EXPECT_FALSE(toggle->isChecked());
}

TEST_F(UpdatesPaneTest, TheNotesSectionShowsTheRunningVersionsNotesOrSaysThereAreNone) {
    Updater& updater = makeUpdater();
    {
        // These widgets are not placed in a host, so the test deletes them itself. With no notes
        // the body has two parts.
        const QList<QWidget*> parts = UpdatesPane(updater, QStringList{}, hint).body();
        EXPECT_EQ(parts.size(), 2);
        qDeleteAll(parts);
    }
    {
        testing::PaneHost host(UpdatesPane(updater, notes, hint).body());
        QStringList shown;
        for (const ThemeLabel* label : host.findChildren<ThemeLabel*>("noteText")) shown.append(label->text());
        EXPECT_EQ(shown, notes);
        // Plain notes for the running version offer no version history button.
        EXPECT_EQ(host.findChild<QWidget*>("versionHistoryButton"), nullptr);
    }
    // With a history but no notes for the running version 2.0.
    testing::PaneHost host(UpdatesPane(updater, VersionNotes({{"1.9", {"Nine."}}}), hint).body());
    EXPECT_EQ(labelText(host, "noNotes"), "No notes for this version.");
    EXPECT_NE(host.findChild<QWidget*>("versionHistoryButton"), nullptr);
    testing::saveShot(host, "light", "updates-no-notes");
}

TEST_F(UpdatesPaneTest, TheHistorySheetListsNewestFirstAndMarksOnlyTheRunningVersion) {
    // The running version is 1.10 so the history marks it; `TearDown` restores the bundle info.
    SettingsShell::setMainBundleInfo(BundleInfo{"1.10", std::nullopt});
    const VersionNotes history({{"1.9", {"Phones wrap onto a new line."}},
                                {"1.10", {"FernLatch now gets updates from its new home.", "A second line."}},
                                {"1.2", {}}});
    for (const auto& [appearance, appearanceName] :
         {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
        testing::AppearanceScope scope(appearance);
        Updater& updater = makeUpdater();
        testing::PaneHost host(UpdatesPane(updater, history, hint).body());
        testing::saveShot(host, appearanceName, "updates-with-history");
        QStringList shown;
        for (const ThemeLabel* label : host.findChildren<ThemeLabel*>("noteText")) shown.append(label->text());
        EXPECT_EQ(shown, history.byVersion().value("1.10"));

        QTest::mouseClick(host.findChild<QAbstractButton*>("versionHistoryButton"), Qt::LeftButton);
        auto* sheet = host.findChild<QDialog*>("versionHistorySheet");
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->isVisible());
        // The history sheet has a fixed size of 520 by 460.
        EXPECT_EQ(sheet->size(), QSize(520, 460));
        EXPECT_EQ(sheet->windowTitle(), "FernLatch version history");
        QStringList versions;
        for (const ThemeLabel* label : sheet->findChildren<ThemeLabel*>("versionTitle")) versions.append(label->text());
        // Titles follow numeric order, newest first, so 1.10 comes before 1.9.
        EXPECT_EQ(versions, (QStringList{"Version 1.10", "Version 1.9", "Version 1.2"}));
        const QList<StatusPill*> pills = sheet->findChildren<StatusPill*>();
        // Only the running version carries a pill.
        ASSERT_EQ(pills.size(), 1);
        EXPECT_EQ(pills[0]->text(), "Installed");
        // Rendered at scale 2 over the window background for the gallery image.
        const QImage image = ostrel::testing::renderAt(*sheet, 2.0, Theme::windowBg.resolved());
        EXPECT_TRUE(image.save(ostrel::testing::galleryFolder(appearanceName) + "/updates-version-history.png"));

        // Return closes the sheet. It is deleted later, so posted deletes are flushed before
        // checking that it is gone.
        QTest::keyClick(sheet, Qt::Key_Return);
        EXPECT_FALSE(sheet->isVisible());
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(host.findChild<QDialog*>("versionHistorySheet"), nullptr);
    }
}

// A determinate arc is at least 0.04 long (0.01 gives 0.04), at most 1.0 (1.5 gives 1.0), and
// starts at 0. The endless arc swings between 0.1 and 0.75 with a period of 1.5: the midpoint
// 0.425 at t = 0, the longest at 0.375, and the shortest at 1.125, three quarters of a period.
TEST(WhiteSpinner, DrawsAShortArcForLittleProgressAFullRingFromOneAndSwingsWhenEndless) {
    EXPECT_DOUBLE_EQ(WhiteSpinner::determinateArc(0.01).length, 0.04);
    EXPECT_DOUBLE_EQ(WhiteSpinner::determinateArc(0.45).length, 0.45);
    EXPECT_DOUBLE_EQ(WhiteSpinner::determinateArc(1.5).length, 1.0);
    EXPECT_DOUBLE_EQ(WhiteSpinner::determinateArc(0.45).start, 0.0);
    // At t = 0 the swing is halfway: a 42.5 % arc turned by 70°; a quarter period later it is longest.
    EXPECT_DOUBLE_EQ(WhiteSpinner::endlessArc(0).length, 0.425);
    EXPECT_DOUBLE_EQ(WhiteSpinner::endlessArc(0).start, 70.0 / 360);
    EXPECT_NEAR(WhiteSpinner::endlessArc(0.375).length, 0.75, 1e-12);
    EXPECT_NEAR(WhiteSpinner::endlessArc(1.125).length, 0.1, 1e-12);
}

}  // namespace
}  // namespace ostrel::updates
