// Looking at and driving the settings window's pages in ui tests: the sidebar and page header, the
// alerts they present, and a share helper of the test's own for the Share menu status.
//
//     clickSidebarRow(view, "General");
//     SettingsAlert* alert = waitForAlert();
//     press(*alert, "Remove");
//     FakeShareTool tool(home.root(), "- com.pellwick.fernlatch.share");   // first on PATH meanwhile
//     type("ctrl+alt+k");                                                  // to the focused window
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "FernLatchMenu/Windows/Settings/SettingsAlert.h"
#include "Ostrel/SettingsShell.h"
#include "Support/FileChecks.h"
#include "SupportMenu/MenuTestingNamespace.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu::testing {

using fernlatch::testing::waitMs;
using fernlatch::testing::waitUntil;

// Presses keys on the test's X server as a user would (XTEST), to the window that has the focus.
inline void type(const QString& keys) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
    ASSERT_TRUE(xdotool.waitForFinished(waitMs)) << "xdotool did not run";
    ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
    // The server has the presses; the program reads them on its next turns.
    constexpr int keysReadMs = 100;
    QTest::qWait(keysReadMs);
}

// Runs what the last changes queued: later refreshes, deferred deletions, layouts.
inline void settle() {
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The sidebar's rows, top to bottom.
inline QStringList sidebarRows(const QWidget& view) {
    QStringList titles;
    for (QAbstractButton* row : view.findChildren<QAbstractButton*>()) {
        if (row->isCheckable() && row->parentWidget()->parentWidget() == view.findChild<ostrel::SettingsShell*>())
            titles << row->accessibleName();
    }
    return titles;
}

inline void clickSidebarRow(const QWidget& view, const QString& title) {
    for (QAbstractButton* row : view.findChildren<QAbstractButton*>()) {
        if (row->isCheckable() && row->accessibleName() == title) {
            row->click();
            settle();
            return;
        }
    }
    ADD_FAILURE() << "no sidebar row " << title.toStdString();
}

// The shown page's title and subtitle.
inline QStringList headerTexts(const QWidget& view) {
    QStringList texts;
    for (const QWidget* header : view.findChildren<QWidget*>(QStringLiteral("pageHeader"))) {
        if (!header->isVisible()) continue;
        for (const QLabel* label : header->findChildren<QLabel*>()) texts << label->text();
    }
    return texts;
}

// The alert the settings window shows now; null when none appeared within the tests' wait limit.
inline SettingsAlert* waitForAlert() {
    SettingsAlert* found = nullptr;
    const bool shown = waitUntil([&] {
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* alert = qobject_cast<SettingsAlert*>(widget);
            if (alert != nullptr && alert->isVisible()) found = alert;
        }
        return found != nullptr;
    });
    return shown ? found : nullptr;
}

inline QStringList buttonTitles(const SettingsAlert& alert) {
    QStringList titles;
    for (const QAbstractButton* button : alert.buttons()) titles << button->text();
    return titles;
}

// Presses the alert's button titled `title` and lets its answer run.
inline void press(SettingsAlert& alert, const QString& title) {
    for (QAbstractButton* button : alert.buttons()) {
        if (button->text() == title) {
            button->click();
            settle();
            return;
        }
    }
    ADD_FAILURE() << "no button " << title.toStdString();
}

// A fernlatch-share of the test's own, first on PATH while it lives, that answers --status with a text.
class FakeShareTool {
public:
    FakeShareTool(const std::filesystem::path& folder, const std::string& output) : bin_(folder / "share-bin") {
        std::filesystem::create_directories(bin_);
        const char* path = ::getenv("PATH");
        saved_ = path == nullptr ? "" : path;
        ::setenv("PATH", (bin_.string() + ":" + saved_).c_str(), 1);
        answer(output);
    }
    ~FakeShareTool() { ::setenv("PATH", saved_.c_str(), 1); }
    FakeShareTool(const FakeShareTool&) = delete;
    FakeShareTool& operator=(const FakeShareTool&) = delete;

    // What the next runs print; the script is replaced under a new name, so a run under way is not hurt.
    void answer(const std::string& output) const {
        const std::filesystem::path next = bin_ / "fernlatch-share.next";
        fernlatch::testing::writeScript(next, "printf '%s' '" + output + "'");
        std::filesystem::rename(next, bin_ / "fernlatch-share");
    }
    // No helper at all.
    void remove() const { std::filesystem::remove(bin_ / "fernlatch-share"); }

private:
    std::filesystem::path bin_;
    std::string saved_;
};

}  // namespace fernlatch::menu::testing
