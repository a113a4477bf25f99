// The About pane: its version line, the update status beside it, the link row, links that open
// addresses, and screenshots in both appearances (gallery/{light,dark}/about-*.png).
#include <QAbstractButton>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QTest>
#include <gtest/gtest.h>

#include "Ostrel/SettingsShell.h"
#include "Ostrel/ThemeLabel.h"
#include "OstrelUpdates/AboutPane.h"
#include "PaneRendering.h"
#include "Support/TempHome.h"
#include "UpdateTestSupport.h"

namespace ostrel::updates {
namespace {

using fernlatch::platform::Appearance;
using testing::FakeUpdateEngine;

// Takes the URLs that the desktop would open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // URLs in the order the handler received them.
    QList<QUrl> opened;

public slots:
    // QDesktopServices calls this slot by the name given to setUrlHandler, which is why the class
    // is a QObject with Q_OBJECT and the moc output is included at the end.
    void open(const QUrl& url) { opened.append(url); }
};

class AboutPaneTest : public ::testing::Test {
protected:
    // The bundle says version 2.0, build 45, so panes show "Version 2.0 (45)" unless a test sets
    // other info. TearDown clears the info and the icon because both are process-wide and would
    // carry over into other tests.
    void SetUp() override {
        QApplication::setWindowIcon(testing::standInIcon());
        SettingsShell::setMainBundleInfo(BundleInfo{"2.0", "45"});
        makeUpdater();
    }
    void TearDown() override {
        SettingsShell::setMainBundleInfo(std::nullopt);
        QApplication::setWindowIcon(QIcon());
    }

    // A fresh updater that has not checked yet.
    void makeUpdater() {
        // Replaces any earlier updater, so a pane built on the old one must already be gone;
        // engine_ is how tests reach the fake engine afterwards.
        updater_ = std::make_unique<Updater>(
            "FernLatch", testing::handOver(std::make_unique<FakeUpdateEngine>(), engine_), defaults_);
    }

    // The default showUpdates does nothing, for tests that never click the offer.
    std::unique_ptr<AboutPane> makePane(
        const QList<AboutLink>& links, std::function<void()> showUpdates = [] {}) {
        return std::make_unique<AboutPane>(*updater_, "FernLatch",
                                           "Send files and clipboard text between this computer and your Android "
                                           "phones, end to end encrypted, over your own network.",
                                           links, "Made by Pellwick in a small room. No accounts, no analytics.",
                                           std::move(showUpdates));
    }

    static QList<AboutLink> threeLinks() {
        return {AboutLink("Website", [] {}), AboutLink("Report a Problem", [] {}),
                AboutLink("Acknowledgements", [] {})};
    }

    // Declared in dependency order: defaults_ is made from home_'s folder and the updater is given
    // defaults_. Destruction runs in reverse, so the updater ends before the store it uses.
    fernlatch::testing::TempHome home_;
    fernlatch::platform::DefaultsStore defaults_{home_.configHome() / "defaults.json"};
    std::unique_ptr<Updater> updater_;
    FakeUpdateEngine* engine_ = nullptr;
};

// The texts of a row's parts, in order.
QStringList partsOf(const QWidget& holder) {
    // Walks the row's layout items in order: labels give their text and buttons their text in
    // brackets. Items without a widget, such as spacing or stretch, give nothing, since
    // qobject_cast of null is null.
    QStringList parts;
    const QLayout* row = holder.layout();
    for (int index = 0; index < row->count(); ++index) {
        const QWidget* part = row->itemAt(index)->widget();
        if (const auto* label = qobject_cast<const QLabel*>(part)) {
            parts.append(label->text());
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(part)) {
            parts.append("[" + button->text() + "]");
        }
    }
    return parts;
}

QStringList versionRow(const AboutPane& pane) {
    // The version text's parent holds the whole row, including any update status beside it.
    return partsOf(*pane.findChild<ThemeLabel*>("versionText")->parentWidget());
}

TEST_F(AboutPaneTest, TheVersionLineNamesTheBuildOnlyWhenItDiffers) {
    struct Case {
        std::optional<BundleInfo> info;
        const char* line;
    };
    // The build shows in brackets only when it exists and differs from the version; a missing
    // version reads as an en dash.
    const Case cases[] = {
        {BundleInfo{"2.0", "2.0"}, "Version 2.0"},
        {BundleInfo{"2.0", std::nullopt}, "Version 2.0"},
        {BundleInfo{"2.0", "45"}, "Version 2.0 (45)"},
        {BundleInfo{std::nullopt, "7"}, "Version \u2013 (7)"},
        {std::nullopt, "Version \u2013"},
    };
    for (const Case& c : cases) {
        SettingsShell::setMainBundleInfo(c.info);
        EXPECT_EQ(AboutPane::versionLine(), QString::fromUtf8(c.line));
        auto pane = makePane({});
        // Exactly one part: with no check made yet, nothing stands beside the version.
        EXPECT_EQ(versionRow(*pane), QStringList{QString::fromUtf8(c.line)});
    }
}

TEST_F(AboutPaneTest, TheVersionRowShowsAnOfferAsALinkOrThatTheLastCheckFoundNothing) {
    int shown = 0;
    for (const auto& [appearance, appearanceName] :
         {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
        testing::AppearanceScope scope(appearance);
        // A fresh updater per appearance, so the second pass starts from "not checked" again; the
        // previous pane was already destroyed at the end of the loop body.
        makeUpdater();
        auto pane = makePane(threeLinks(), [&] { ++shown; });
        pane->setFixedWidth(560);
        EXPECT_EQ(versionRow(*pane), QStringList{"Version 2.0 (45)"});
        testing::saveShot(*pane, appearanceName, "about-before-check");

        // A finished check that found nothing adds a separate " · up to date" label.
        engine_->observer(QDateTime::currentDateTimeUtc());
        EXPECT_EQ(versionRow(*pane), (QStringList{"Version 2.0 (45)", QString::fromUtf8(" \u00B7 up to date")}));
        testing::saveShot(*pane, appearanceName, "about-up-to-date");

        // An offer replaces that with a dot label and a link button naming the version.
        engine_->driver->updateFound(UpdateItem{"2.1", {}}, false, [](UpdateChoice) {});
        EXPECT_EQ(versionRow(*pane),
                  (QStringList{"Version 2.0 (45)", QString::fromUtf8(" \u00B7 "), "[2.1 available]"}));
        testing::saveShot(*pane, appearanceName, "about-offer");
    }
    auto pane = makePane({}, [&] { ++shown; });
    engine_->driver->updateFound(UpdateItem{"2.1", {}}, false, [](UpdateChoice) {});
    // Reset after the offer arrives, so only the click below is counted.
    shown = 0;
    QTest::mouseClick(pane->findChild<QAbstractButton*>("offerLink"), Qt::LeftButton);
    EXPECT_EQ(shown, 1);
}

TEST_F(AboutPaneTest, LinksAreSeparatedByDotsAndRunTheirOwnActions) {
    QStringList ran;
    auto pane = makePane({AboutLink("Website", [&] { ran.append("Website"); }),
                          AboutLink("Report a Problem", [&] { ran.append("Report"); }),
                          AboutLink("Acknowledgements", [&] { ran.append("Acknowledgements"); })});
    const auto* row = pane->findChild<QWidget*>("linkRow");
    const QString dot = QString::fromUtf8("\u00B7");
    // Dots stand only between links, so one link gives no dot and no links leave the row empty.
    EXPECT_EQ(partsOf(*row), (QStringList{"[Website]", dot, "[Report a Problem]", dot, "[Acknowledgements]"}));
    // The clicks rely on findChildren returning the buttons in the row's order.
    QList<QAbstractButton*> links = row->findChildren<QAbstractButton*>();
    ASSERT_EQ(links.size(), 3);
    QTest::mouseClick(links[2], Qt::LeftButton);
    QTest::mouseClick(links[0], Qt::LeftButton);
    // Clicking the third link and then the first runs exactly those two actions, in that order.
    EXPECT_EQ(ran, (QStringList{"Acknowledgements", "Website"}));

    EXPECT_EQ(partsOf(*makePane({AboutLink("Website", [] {})})->findChild<QWidget*>("linkRow")),
              QStringList{"[Website]"});
    EXPECT_TRUE(partsOf(*makePane({})->findChild<QWidget*>("linkRow")).isEmpty());
}

TEST_F(AboutPaneTest, AUrlLinkOpensItsAddressAndTextThatIsNoUrlOpensNothing) {
    UrlRecorder recorder;
    // Routes https URLs to recorder.open instead of the desktop. Only the absolute URL gets
    // through, so the unparsable text and the one without a scheme open nothing.
    QDesktopServices::setUrlHandler("https", &recorder, "open");
    AboutLink::toUrl("Website", "https://fernlatch.example/app").action();
    AboutLink::toUrl("Broken", "not a url").action();
    AboutLink::toUrl("Relative", "fernlatch.example").action();
    // Removed before the checks, so the handler does not outlive the recorder.
    QDesktopServices::unsetUrlHandler("https");
    EXPECT_EQ(recorder.opened, QList<QUrl>{QUrl("https://fernlatch.example/app")});
}

TEST_F(AboutPaneTest, EveryLinkHasAnIdOfItsOwn) {
    const auto action = [] {};
    const AboutLink first("Website", action);
    const AboutLink second("Website", action);
    EXPECT_FALSE(first.id.isNull());
    // Two links with the same text and action still get different ids, so the id comes from
    // neither of them.
    EXPECT_NE(first.id, second.id);
}

}  // namespace
}  // namespace ostrel::updates

#include "AboutPaneUiTests.moc"
