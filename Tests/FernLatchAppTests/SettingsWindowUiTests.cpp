// The settings window in the program's composition: its pages in order with their headers, "Add a phone"
// on Devices only, navigation from the rest of the program, and a gallery of every page.
#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <tuple>

#include "DesktopPlatform/ApplicationIcon.h"
#include "FernLatchAppTests/AppTesting.h"
#include "FernLatchAppTests/SettingsTesting.h"
#include "FernLatchAppTests/ShownWords.h"
#include "FernLatchMenu/Windows/Settings/SettingsView.h"
#include "FernLatchMenu/Windows/Settings/ShortcutsPane.h"
#include "Ostrel/SettingsShell.h"
#include "Ostrel/Theme.h"
#include "Ostrel/ThemeLabel.h"
#include "OstrelTests/KitRendering.h"
#include "OstrelUpdatesTests/PaneRendering.h"
#include "Platform/Uuid.h"
#include "SupportQt/CutTexts.h"
#include "SupportQt/FocusMarks.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitMs;
using fernlatch::testing::waitUntil;

using namespace testing;

// The program's icon while it lives.
class IconScope {
public:
    // The icon is set for the whole application, and on destruction it is cleared to an empty icon
    // rather than restored to an earlier one.
    explicit IconScope(const QIcon& icon) { QApplication::setWindowIcon(icon); }
    ~IconScope() { QApplication::setWindowIcon(QIcon()); }
};

// The version the program reports while it lives.
class BundleInfoScope {
public:
    // Keeps the info that was set before, so the destructor can put it back for the tests that
    // follow.
    explicit BundleInfoScope(std::optional<ostrel::BundleInfo> info) : saved_(ostrel::SettingsShell::mainBundleInfo()) {
        ostrel::SettingsShell::setMainBundleInfo(std::move(info));
    }
    ~BundleInfoScope() { ostrel::SettingsShell::setMainBundleInfo(saved_); }

private:
    std::optional<ostrel::BundleInfo> saved_;
};

class SettingsWindowUiTests : public ::testing::Test {
protected:
    // Runs deletions queued with deleteLater while the test's windows still exist, before home_
    // and the other members are destroyed.
    ~SettingsWindowUiTests() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Opens the settings window of a launched program at `section` and gives its view.
    SettingsView* open(Composition& app, std::optional<SettingsSection> section) {
        // The window is opened through the program's router, as the rest of the program opens it.
        // A null section leaves the page to whatever was routed before.
        app.root->router().showSettings(section);
        QWidget* window = app.root->settingsWindow()->window();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window, waitMs));
        settle();
        // This is null when no child is named settingsView, so callers assert on it before use.
        return window->findChild<SettingsView*>(QStringLiteral("settingsView"));
    }

    // Each test builds its own Composition over this home.
    ProgramHome home_;
};

TEST_F(SettingsWindowUiTests, TheFivePagesAreListedInOrderWithTheirHeaders) {
    Composition app(home_);
    app.root->applicationDidFinishLaunching();
    SettingsView* view = open(app, SettingsSection::devices);
    ASSERT_NE(view, nullptr);

    // The order must match allSettingsSections, because the loop below compares the index-th title
    // with the index-th section.
    const QStringList titles{"Devices", "General", "Shortcuts", "Updates", "About"};
    const QStringList subtitles{"Phones that can send to this computer, and receive from it.",
                                "Where files go and how FernLatch lets you know.", "Send without opening FernLatch.",
                                "FernLatch updates itself, quietly.", "Small apps that mind their own business."};
    const QStringList sidebar = sidebarRows(*view);
    EXPECT_EQ(sidebar, titles);
    for (int index = 0; index < titles.size(); ++index) {
        clickSidebarRow(*view, titles[index]);
        // Clicking a row must also move the program's navigation state, not just the shown page.
        EXPECT_EQ(app.root->settingsNavigation().section.value(), allSettingsSections[static_cast<std::size_t>(index)]);
        EXPECT_EQ(headerTexts(*view), (QStringList{titles[index], subtitles[index]}));
        QAbstractButton* add = view->findChild<QAbstractButton*>(QStringLiteral("addPhoneButton"));
        // The add button must exist and be visible only while index 0, Devices, is shown.
        EXPECT_EQ(add != nullptr && add->isVisible(), index == 0) << titles[index].toStdString();
    }
}

TEST_F(SettingsWindowUiTests, ThePagesAreNamedByTheirIdentity) {
    for (SettingsSection section : allSettingsSections) {
        // Each section's raw value must parse back to that same section.
        EXPECT_EQ(settingsSection(rawValue(section)), section);
    }
    // Parsing is exact: the shown title "Devices", an empty string, a near miss and a leading
    // space all give no section.
    for (const char* other : {"Devices", "", "device", "settings", " about"}) {
        EXPECT_EQ(settingsSection(other), std::nullopt) << other;
    }
}

TEST_F(SettingsWindowUiTests, ShowingAPageFromElsewhereShowsItInTheOpenWindow) {
    home_.pair({phone("key-a", 1)});
    Composition app(home_);
    app.root->applicationDidFinishLaunching();
    SettingsView* view = open(app, SettingsSection::shortcuts);
    EXPECT_EQ(headerTexts(*view).value(0), "Shortcuts");

    // The window is still open, so the new page must show after a settle alone, without opening
    // the window again.
    app.root->router().showSettings(SettingsSection::updates);
    settle();
    EXPECT_EQ(headerTexts(*view).value(0), "Updates") << "the open window follows at once";

    // The route to About is made while the window is closed. Opening it afterwards with no section
    // must still land on About, so the route is remembered.
    app.root->settingsWindow()->close();
    app.root->router().showSettings(SettingsSection::about);
    SettingsView* again = open(app, std::nullopt);
    EXPECT_EQ(headerTexts(*again).value(0), "About");
}

TEST_F(SettingsWindowUiTests, AddAPhoneOpensTheWelcomePastItsIntroAndOnlyOnce) {
    home_.pair({phone("key-a", 1)});
    Composition app(home_);
    app.root->applicationDidFinishLaunching();
    SettingsView* view = open(app, SettingsSection::devices);
    auto* add = view->findChild<QAbstractButton*>(QStringLiteral("addPhoneButton"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text(), "Add a phone");

    // The second click must bring back the same top-level window instead of making a new welcome
    // window.
    add->click();
    ostrel::HostedWindow* welcome = app.root->welcomeWindow();
    ASSERT_NE(welcome, nullptr);
    EXPECT_TRUE(welcome->isVisible());
    QWidget* shown = welcome->window();
    add->click();
    EXPECT_EQ(app.root->welcomeWindow()->window(), shown) << "the open welcome window is brought forward";
}

// A page taller than the window shows its scroll bar before it is scrolled (the style's usual bar, not one
// that shows only while the page scrolls), and a page that fits shows none. The General page is taller
// than the window.
TEST_F(SettingsWindowUiTests, APageTallerThanTheWindowShowsItsScrollBar) {
    Composition app(home_);
    app.root->applicationDidFinishLaunching();
    QStringList scrolled;
    for (SettingsSection section : allSettingsSections) {
        const std::string_view raw = rawValue(section);
        SCOPED_TRACE(raw);
        SettingsView* view = open(app, section);
        ASSERT_NE(view, nullptr);
        auto* scroll = view->findChild<QScrollArea*>(QStringLiteral("pageBody"));
        // Only pages with a body named pageBody can scroll.
        if (scroll == nullptr) continue;  // a centred page without a header does not scroll
        QScrollBar* bar = scroll->verticalScrollBar();
        // A maximum above zero means the content is taller than the viewport.
        const bool taller = bar->maximum() > 0;
        EXPECT_EQ(bar->isVisible(), taller);
        if (!taller) continue;
        scrolled.append(QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size())));
        // A nonzero transient hint would mean a bar that hides until the page scrolls, which the
        // test rules out.
        EXPECT_EQ(bar->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, bar), 0)
            << "a bar that shows only while the page scrolls";
    }
    // At least the General page must have scrolled; the list of pages that did is printed on
    // failure.
    EXPECT_TRUE(scrolled.contains(QStringLiteral("general"))) << scrolled.join(", ").toStdString();
}

// The phones' rows and the receive folder's button draw themselves: Tab reaches each and each shows it has
// the focus, as every other control of the pages does.
TEST_F(SettingsWindowUiTests, TabReachesTheRowsAndTheFolderButtonAndEveryControlShowsItHasTheFocus) {
    // Two paired phones, one with an Android version and one without. Both rows must be reached,
    // and their names show how each phone is labelled.
    home_.pair({phone("key-a", 2, "Pixel 8", {.android = "14"}), phone("key-b", 1, "Galaxy Tab")});
    Composition app(home_);
    app.root->applicationDidFinishLaunching();
    for (const auto& [section, wanted] :
         {std::pair{SettingsSection::devices, QStringList{"Pixel 8, Android 14", "Galaxy Tab, Android"}},
          std::pair{SettingsSection::general, QStringList{"Save received files to FernLatch"}}}) {
        open(app, section);
        QWidget* window = app.root->settingsWindow()->window();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, waitMs));
        // These are the stops a full Tab round through the window reached, each recording whether
        // it showed a focus mark.
        const QList<fernlatch::testing::FocusStop> stops = fernlatch::testing::tabRound(*window);
        const QStringList names = fernlatch::testing::stopNames(stops);
        for (const QString& name : wanted)
            EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                                    [&](const QString& reached) { return reached.startsWith(name); }))
                << name.toStdString() << " not reached: " << names.join(" | ").toStdString();
        for (const auto& stop : stops) EXPECT_TRUE(stop.marked) << stop.name.toStdString() << " shows no focus mark";
    }
}

// The sidebar's rows are buttons like the others: Return and Space on the focused row show its page.
// Escape and Ctrl+W close the window as its close button does.
TEST_F(SettingsWindowUiTests, ReturnAndSpaceOnAFocusedRowShowItsPageAndEscapeOrCtrlWClosesTheWindow) {
    Composition app(home_);
    app.root->applicationDidFinishLaunching();
    SettingsView* view = open(app, SettingsSection::devices);
    QWidget* window = app.root->settingsWindow()->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, waitMs));
    const auto focusRow = [&](const QString& title) {
        for (QAbstractButton* row : view->findChildren<QAbstractButton*>()) {
            if (row->isCheckable() && row->accessibleName() == title) row->setFocus(Qt::TabFocusReason);
        }
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        ASSERT_EQ(QApplication::focusWidget()->accessibleName(), title);
    };
    // Return, Space and the keypad's Enter are each tried on a different row.
    for (const auto& [title, key, section] : {std::tuple{"General", Qt::Key_Return, SettingsSection::general},
                                              std::tuple{"Shortcuts", Qt::Key_Space, SettingsSection::shortcuts},
                                              std::tuple{"About", Qt::Key_Enter, SettingsSection::about}}) {
        SCOPED_TRACE(title);
        focusRow(QString::fromLatin1(title));
        QTest::keyClick(QApplication::focusWidget(), key);
        settle();
        EXPECT_EQ(app.root->settingsNavigation().section.value(), section);
        EXPECT_EQ(headerTexts(*view).value(0), title);
    }

    // Escape is sent to the row that last had the focus and must hide the window.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(app.root->settingsWindow()->isVisible());
    // Deletions queued by the close are run before the window is asked for again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    open(app, std::nullopt);
    window = app.root->settingsWindow()->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, waitMs));
    // After reopening, no widget may have the focus yet, so the key goes to the window itself in
    // that case.
    QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window, Qt::Key_W,
                    Qt::ControlModifier);
    EXPECT_FALSE(app.root->settingsWindow()->isVisible());
}

// Writes <build>/Tests/gallery/{light,dark}/settings-<page>.png for every page, with the General page also
// scrolled to its end, the Shortcuts page also recording after a refused press and with another shortcut
// and the share entry off, and settings-alert-<name>.png for the alerts of the pages; none of them shows a
// word false on this desktop.
TEST_F(SettingsWindowUiTests, GalleryOfEveryPage) {
    using namespace ostrel::testing;
    // Motion stays off for the whole gallery, so each picture is taken in a steady state.
    const MotionScope still(false);
    const IconScope icon(platform::ApplicationIcon::load());
    // A fixed version, 2.0 build 45, keeps the About page's picture the same from run to run.
    const BundleInfoScope version(ostrel::BundleInfo{QStringLiteral("2.0"), QStringLiteral("45")});
    // Two phones with fixed keys and times, so their rows render the same on each run.
    home_.pair({phone("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", 1718000000000, "Pixel 8", {.android = "14"}),
                phone("q83vq83vq83vq83vq83vq83vq83vq83vq83vq83vq80=", 1710000000000, "Galaxy Tab")});
    // The helper first answers that the share entry is on; later it is switched to off for the
    // last picture.
    const FakeShareTool tool(home_.home.root(), "+ com.pellwick.fernlatch.share");
    Composition app(home_);
    // This name is keyed by the second phone's key.
    app.preferences.setDisplayName("Work phone", "q83vq83vq83vq83vq83vq83vq83vq83vq83vq83vq80=");
    // One incoming clip, so the General page has history for the clear alert.
    app.clips.add({.id = platform::randomUuidString(),
                   .text = "hello",
                   .direction = Clip::Direction::incoming,
                   .peerName = "Pixel 8",
                   .peerPubkey = std::nullopt,
                   .date = currentDate()});
    app.root->applicationDidFinishLaunching();

    // Each picture is first checked for words false on this desktop. It is then rendered at scale
    // 2 on the window background, once in light and once in dark.
    const auto save = [](QWidget& widget, const QString& file) {
        testing::expectNoFalseWords(widget, file.toStdString());
        for (const auto& [appearance, name] : {std::pair{platform::Appearance::light, QStringLiteral("light")},
                                               std::pair{platform::Appearance::dark, QStringLiteral("dark")}}) {
            const AppearanceScope scope(appearance);
            // Settle lets the change of appearance restyle the widgets before rendering.
            settle();
            const QImage image = renderAt(widget, 2.0, ostrel::Theme::windowBg.resolved());
            ASSERT_TRUE(image.save(galleryFolder(name) + "/settings-" + file + ".png"));
        }
    };
    QWidget* window = nullptr;
    const auto show = [&](SettingsSection section) {
        open(app, section);
        window = app.root->settingsWindow()->window();
        if (section == SettingsSection::shortcuts) {
            // The Shortcuts page asks the share helper in the background, so the picture waits
            // until it has the answer.
            ASSERT_TRUE(waitUntil([&] { return window->findChild<ShortcutsPane*>()->shareChecked(); }));
            settle();
        }
    };
    // Opens an alert with the shown page's button, keeps its picture and answers it with its last button.
    const auto alert = [&](const char* buttonName, const QString& file) {
        QAbstractButton* opener = nullptr;
        // When several buttons share the name, the last visible one wins, so one on a hidden page
        // is not picked.
        for (QAbstractButton* found : window->findChildren<QAbstractButton*>(QString::fromLatin1(buttonName))) {
            if (found->isVisible()) opener = found;
        }
        ASSERT_NE(opener, nullptr) << buttonName;
        opener->click();
        SettingsAlert* shown = waitForAlert();
        ASSERT_NE(shown, nullptr) << buttonName;
        save(*shown, QStringLiteral("alert-") + file);
        press(*shown, buttonTitles(*shown).last());
    };

    // One picture of each page, named by its raw value.
    for (SettingsSection section : allSettingsSections) {
        show(section);
        save(*window, QString::fromLatin1(rawValue(section).data(), static_cast<qsizetype>(rawValue(section).size())));
    }

    show(SettingsSection::devices);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, waitMs));
    alert("renameButton", QStringLiteral("rename-phone"));
    alert("removeButton", QStringLiteral("remove-phone"));

    show(SettingsSection::general);
    alert("clearButton", QStringLiteral("clear-history"));
    // Every visible scroll area is moved to its end for the general-end picture.
    for (QScrollArea* scroll : window->findChildren<QScrollArea*>()) {
        if (scroll->isVisible()) scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    }
    save(*window, QStringLiteral("general-end"));

    show(SettingsSection::about);
    // The Acknowledgements button is looked up by text and given an object name, because alert()
    // finds openers by name.
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (button->text() == QStringLiteral("Acknowledgements"))
            button->setObjectName(QStringLiteral("acknowledgements"));
    }
    alert("acknowledgements", QStringLiteral("acknowledgements"));

    show(SettingsSection::shortcuts);
    // A bare "k" is refused, so the picture shows recording still under way. Escape then ends it
    // without a change.
    window->findChild<QAbstractButton*>(QStringLiteral("recordButton"))->click();
    type(QStringLiteral("k"));
    settle();
    save(*window, QStringLiteral("shortcuts-recording"));
    type(QStringLiteral("Escape"));

    // The helper now answers off, and a different combination is stored.
    tool.answer("- com.pellwick.fernlatch.share");
    app.preferences.clipHotkey = HotkeyCombo{40, 0x1900};
    // Leaving for General and coming back makes the Shortcuts page anew, so it reads the new
    // answer and combination.
    show(SettingsSection::general);
    show(SettingsSection::shortcuts);
    // A wider key leaves the caption beside it less room: it takes another line rather than lose its end.
    EXPECT_EQ(fernlatch::testing::cutTexts(*window), QStringList());
    save(*window, QStringLiteral("shortcuts-changed"));
}

}  // namespace
}  // namespace fernlatch::menu
