/*
 * Drives chooseCrashFile through its real Qt panel. The fixture fills the start folder with a file
 * named like a diagnostic, an .ips file and a text file. choose queues a zero-delay timer and then
 * calls chooseCrashFile, which blocks in the modal panel, so the timer fires inside the panel's
 * event loop and lets the test inspect it and then accept or reject it.
 */
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "OstrelReports/CrashFileDialog.h"
#include "Platform/SecureFile.h"
#include "Support/TempHome.h"

namespace ostrel::reports {
namespace {

namespace fs = std::filesystem;
using fernlatch::platform::SecureFile;

class CrashFileDialogUiTests : public ::testing::Test {
protected:
    CrashFileDialogUiTests() {
        for (const char* name : {"1734220800-4242.json", "older.ips", "notes.txt"}) {
            SecureFile::writeAtomically(folder / name, fernlatch::toBytes("{}"));
        }
    }

    // Runs the dialog and lets `answer` work it as the user would once it is up.
    std::optional<fs::path> choose(std::function<void(QDialog& panel, QFileDialog& files)> answer) {
        // Captures by reference: the timer fires while chooseCrashFile is still blocked, so answer
        // and this fixture are still alive.
        QTimer::singleShot(0, [&] {
            // The active modal widget is the panel, and the file chooser is found as its child
            // rather than as a window of its own.
            auto* panel = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(panel, nullptr);
            auto* files = panel->findChild<QFileDialog*>();
            ASSERT_NE(files, nullptr);
            answer(*panel, *files);
        });
        return chooseCrashFile(request);
    }

    fernlatch::testing::TempHome home;
    fs::path folder = home.dataHome() / "Reports" / "crashes";
    // Title, message, name filters and start folder, in that order.
    CrashFileRequest request{
        "Choose a Crash Report", "Crash reports for FernLatch end in .ips.", {"*.ips", "*.json"}, folder};
};

TEST_F(CrashFileDialogUiTests, OpensOnTheStartFolderWithTheFilterAndReturnsTheChosenFile) {
    const auto chosen = choose([this](QDialog& panel, QFileDialog& files) {
        EXPECT_EQ(panel.windowTitle(), "Choose a Crash Report");
        // Only the panel's direct QLabel is searched for, so labels inside the embedded file
        // chooser are not picked up.
        auto* message = panel.findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->text(), "Crash reports for FernLatch end in .ips.");
        EXPECT_EQ(message->textFormat(), Qt::PlainText);
        EXPECT_FALSE(files.isWindow());  // inside the panel, below the message
        EXPECT_TRUE(files.isVisible());
        // Both patterns arrive joined by a space in one filter, so both kinds of file show at
        // once.
        EXPECT_EQ(files.nameFilters(), QStringList{"*.ips *.json"});
        EXPECT_EQ(files.fileMode(), QFileDialog::ExistingFile);
        // Compared as canonical paths, so different spellings of the same folder still match.
        EXPECT_EQ(QDir(files.directory()).canonicalPath(), QString::fromStdString(fs::canonical(folder).string()));
        files.selectFile(QString::fromStdString((folder / "1734220800-4242.json").string()));
        // Accepting the chooser ends the panel, and chooseCrashFile returns the selected path.
        QMetaObject::invokeMethod(&files, "accept");
    });
    EXPECT_EQ(chosen, folder / "1734220800-4242.json");
}

TEST_F(CrashFileDialogUiTests, CancellingChoosesNothing) {
    // Rejecting the chooser makes chooseCrashFile return nullopt.
    EXPECT_EQ(choose([](QDialog&, QFileDialog& files) { files.reject(); }), std::nullopt);
}

}  // namespace
}  // namespace ostrel::reports
