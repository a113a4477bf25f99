// The Updates and About pages in the program's settings window: the release notes and hint given to the
// updates pane, the About card's texts and version, the problem-report window and the acknowledgements.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

#include "FernLatchAppTests/AppTesting.h"
#include "FernLatchAppTests/SettingsTesting.h"
#include "FernLatchMenu/Models/ProductTexts.h"
#include "FernLatchMenu/Windows/Settings/AboutPane.h"
#include "OstrelReports/ReportWindowController.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitMs;

using namespace testing;

// Each test gets a fresh fixture. The constructor saves the process-wide bundle info and the
// destructor puts it back, so a test that sets a version, or none, does not leak into the next
// test. Members are destroyed after the destructor body, so the composition in app_ is torn down
// only after that restore.
class AboutPaneUiTests : public ::testing::Test {
protected:
    AboutPaneUiTests() : saved_(ostrel::SettingsShell::mainBundleInfo()) {}
    ~AboutPaneUiTests() override {
        ostrel::SettingsShell::setMainBundleInfo(saved_);
        settle();
    }

    // The settings window of a launched program, showing `section`.
    QWidget* open(SettingsSection section) {
        if (!app_) {
            app_.emplace(home_);
            app_->root->applicationDidFinishLaunching();
        }
        // showSettings runs on every call, so the section changes even when the window is already
        // open.
        app_->root->router().showSettings(section);
        QWidget* window = app_->root->settingsWindow()->window();
        // This is EXPECT rather than ASSERT, so a window that never shows fails the test but is
        // still returned to the caller.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window, waitMs));
        settle();
        return window;
    }

    // A missing label gives an empty QString instead of a null dereference, so the check fails as
    // a text mismatch.
    static QString labelText(const QWidget& window, const char* name) {
        const auto* label = window.findChild<QLabel*>(QString::fromLatin1(name));
        return label == nullptr ? QString() : label->text();
    }

    // Only visible buttons match, so a button with the same title on a hidden page is never
    // picked. Any miss is recorded as a test failure before nullptr is returned.
    static QAbstractButton* button(const QWidget& window, const QString& title) {
        for (QAbstractButton* found : window.findChildren<QAbstractButton*>()) {
            if (found->isVisible() && found->text() == title) return found;
        }
        ADD_FAILURE() << "no button " << title.toStdString();
        return nullptr;
    }

    // Labels on hidden pages are skipped, so the list holds only what the shown page displays.
    static QStringList visibleLabels(const QWidget& window) {
        QStringList texts;
        for (const QLabel* label : window.findChildren<QLabel*>()) {
            if (label->isVisible()) texts << label->text();
        }
        return texts;
    }

    ProgramHome home_;
    std::optional<Composition> app_;

private:
    std::optional<ostrel::BundleInfo> saved_;
};

TEST_F(AboutPaneUiTests, TheCardNamesTheProgramAndItsVersion) {
    ostrel::SettingsShell::setMainBundleInfo(ostrel::BundleInfo{QStringLiteral("2.0"), QStringLiteral("45")});
    QWidget* window = open(SettingsSection::about);
    EXPECT_EQ(labelText(*window, "appName"), "FernLatch");
    EXPECT_EQ(labelText(*window, "tagline"), "Tap Share. It lands.");
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("versionPill"))->accessibleName(), "Version 2.0");
    EXPECT_EQ(labelText(*window, "footer"), "\u00A9 Pellwick. No accounts, no analytics.");
    for (const char* title : {"Website", "Report a Problem", "Acknowledgements"}) {
        EXPECT_NE(button(*window, QString::fromLatin1(title)), nullptr);
    }

    // Clearing the bundle info leaves the version unknown, so the rebuilt page should show
    // "Version –" (U+2013).
    ostrel::SettingsShell::setMainBundleInfo(std::nullopt);
    clickSidebarRow(*window, QStringLiteral("General"));
    clickSidebarRow(*window, QStringLiteral("About"));  // the page reads the version when it is made
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("versionPill"))->accessibleName(), "Version \u2013");
}

TEST_F(AboutPaneUiTests, ReportAProblemOpensTheReportWindowOnce) {
    QWidget* window = open(SettingsSection::about);
    button(*window, QStringLiteral("Report a Problem"))->click();
    // This is fatal here because the next line dereferences the report controller's window.
    ASSERT_NE(app_->reports.window(), nullptr);
    QWidget* report = app_->reports.window()->window();
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(report, waitMs));
    // The second click comes while the report window is already open. The check below compares
    // window pointers to catch a second window being made.
    button(*window, QStringLiteral("Report a Problem"))->click();
    EXPECT_EQ(app_->reports.window()->window(), report) << "brought forward, not made again";
    // The report window is closed so it does not outlive this test.
    report->close();
}

TEST_F(AboutPaneUiTests, TheAcknowledgementsAreShownWithOrWithoutAnActiveWindow) {
    QWidget* window = open(SettingsSection::about);
    // The first half runs with the settings window active, which the alert's WindowModal check
    // below depends on.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, waitMs));
    button(*window, QStringLiteral("Acknowledgements"))->click();
    SettingsAlert* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "Acknowledgements");
    EXPECT_EQ(alert->information().toStdString(), texts::acknowledgements);
    EXPECT_EQ(buttonTitles(*alert), QStringList{"OK"});
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal) << "a sheet on the settings window";
    press(*alert, QStringLiteral("OK"));

    // With no active window, the same button must still show the alert, now as an
    // application-modal dialog instead of a sheet.
    QApplication::setActiveWindow(nullptr);
    button(*window, QStringLiteral("Acknowledgements"))->click();
    alert = waitForAlert();
    ASSERT_NE(alert, nullptr) << "shown rather than skipped";
    EXPECT_EQ(alert->windowModality(), Qt::ApplicationModal);
    press(*alert, QStringLiteral("OK"));
}

TEST_F(AboutPaneUiTests, TheUpdatesPageShowsThisVersionsNotesAndTheAutomaticInstallHint) {
    const QStringList labels = visibleLabels(*open(SettingsSection::updates));
    for (const char* line :
         {"The first release of FernLatch for Linux, on X11 and Wayland desktops.",
          "Pair an Android phone (Android 10 or later) by QR code or a four-digit code, then send files and "
          "clipboard text both ways, encrypted end to end.",
          "Send from the tray icon's window, with a keyboard shortcut, or from your file manager's menu.",
          "Checks once a day. Never interrupts a transfer."}) {
        // Each expected line must match a visible label's text exactly. Streaming the line names
        // which one is missing.
        EXPECT_TRUE(labels.contains(QString::fromUtf8(line))) << line;
    }
}

}  // namespace
}  // namespace fernlatch::menu
