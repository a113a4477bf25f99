/*
 * Drives the share window end to end through ShareController, inside a temporary home. Each test
 * writes a phone list with ShareOutbox::writePeers, starts a controller on some files and acts on
 * the window with QTest. It then checks both the view the window shows and what was written to the
 * outbox. The controller's completion callback records the outcome once: nullopt means the batch
 * was staged, and a ShareError means the share failed or was cancelled. Looping tests reset the
 * controller and the recorded outcome before each start, so a case begins without the previous
 * case's window or outcome.
 */
#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchCore/ShareOutbox.h"
#include "Platform/Folder.h"
#include "Share/PhoneRow.h"
#include "Share/ShareController.h"
#include "Share/SharePickerView.h"
#include "Share/ShareStatusView.h"
#include "Share/ShareWindow.h"
#include "ShareTests/ShareTesting.h"
#include "Support/PrivateSessionBus.h"
#include "Support/TempHome.h"
#include "SupportQt/CutTexts.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::share {
namespace {

using fernlatch::testing::waitMs;
using fernlatch::testing::waitUntil;

using fernlatch::testing::cutTexts;
using fernlatch::testing::testPhones;

namespace fs = std::filesystem;

// Holds the temporary home, the controller and its recorded outcome. start must run before window,
// picker or notice, since they dereference controller_.
class ShareControllerUiTests : public ::testing::Test {
protected:
    // Creates files/name under the temporary home with its own name as content, making parent
    // folders so names like a/report.pdf work.
    fs::path file(const std::string& name) {
        const fs::path path = home_.root() / "files" / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << name;
        return path;
    }

    // Starts a share of `files` with `phoneCount` phones in the list.
    ShareController& start(int phoneCount, std::vector<fs::path> files = {}) {
        ShareOutbox::writePeers(testPhones(phoneCount));
        if (files.empty()) files = {file("report.pdf")};
        // The callback fails the test if the share ends twice. outcome_ nests two optionals so
        // that "not ended yet" (empty) differs from "ended staged" (holding nullopt).
        controller_.emplace(std::move(files), [this](const std::optional<ShareError>& failure) {
            EXPECT_FALSE(outcome_) << "the share ended twice";
            outcome_ = failure;
        });
        controller_->start();
        return *controller_;
    }

public:
    // Public because the cancel lambdas reach it through a ShareControllerUiTests reference, which
    // a derived test body may not use to reach protected members.
    ShareWindow& window() { return *controller_->window(); }

    // Throws rather than returning null, so a test expecting a picker stops at once when the
    // window shows some other view.
    SharePickerView& picker() {
        auto* view = qobject_cast<SharePickerView*>(window().view());
        if (view == nullptr) throw std::logic_error("the window shows no picker");
        return *view;
    }

protected:
    // Key clicks go to the active window, so this waits up to waitMs for activation and fails the
    // test otherwise.
    void activate() { ASSERT_TRUE(QTest::qWaitForWindowActive(&window(), waitMs)); }

    // The notice with an OK button, once the window shows one; null when it does not.
    ShareStatusView* notice() {
        // A status view without the objectName "shareFailure" is not treated as a notice.
        const auto shown = [&] {
            auto* view = qobject_cast<ShareStatusView*>(window().view());
            return view != nullptr && view->objectName() == "shareFailure" ? view : nullptr;
        };
        // Polls until such a view appears, then evaluates shown() again to return the pointer.
        return waitUntil([&] { return shown() != nullptr; }) ? shown() : nullptr;
    }

    // The outcome, once the share has ended (nullopt: staged).
    std::optional<ShareError> outcome() {
        // If the callback never came, the test has already failed; returning cancelled() keeps
        // callers like outcome()->errorCase() from dereferencing an empty value.
        EXPECT_TRUE(waitUntil([this] { return outcome_.has_value(); })) << "the share did not end";
        if (!outcome_) return ShareError::cancelled();
        return *outcome_;
    }

    fs::path outbox() const { return home_.dataHome() / "group.com.pellwick.fernlatch" / "Outbox"; }

    // Expects exactly one ready batch and reads its manifest; any other count gives nullopt, so
    // callers ASSERT_TRUE before using it.
    std::optional<ShareOutbox::Manifest> onlyBatch() {
        const auto batches = ShareOutbox::readyBatches();
        EXPECT_EQ(batches.size(), 1u);
        if (batches.size() != 1) return std::nullopt;
        return ShareOutbox::readManifest(*platform::Folder::open(batches.front()));
    }

    testing::TempHome home_;
    testing::SessionBusAddressScope noBus_{testing::missingSessionBusAddress};
    // Declared after home_, so it is destroyed first, while the temporary home still exists.
    std::optional<ShareController> controller_;
    std::optional<std::optional<ShareError>> outcome_;
};

TEST_F(ShareControllerUiTests, TheWindowIsSizedForThePhoneList) {
    // Heights are indexed by phone count. One phone skips the picker for an 84-high status view,
    // and zero phones get an empty picker 216 high. From two to four phones the height grows by 60
    // per row (256, 316, 376) and then stays at 376.
    const int heights[] = {216, 84, 256, 316, 376, 376, 376};
    for (int count = 0; count <= 6; ++count) {
        SCOPED_TRACE(count);
        controller_.reset();
        outcome_.reset();
        start(count);
        EXPECT_EQ(window().windowTitle(), "Share with FernLatch");
        EXPECT_EQ(window().size(), QSize(400, heights[count]));
        EXPECT_TRUE(window().isVisible());
        if (count == 1) {
            auto* status = qobject_cast<ShareStatusView*>(window().view());
            ASSERT_NE(status, nullptr) << "one phone gets no picker";
            EXPECT_EQ(status->text(), "Sending to phone…");
            EXPECT_EQ(outcome(), std::nullopt);
        } else {
            EXPECT_EQ(picker().rows().size(), static_cast<std::size_t>(count));
            window().close();
            EXPECT_EQ(outcome()->errorCase(), ShareErrorCase::cancelled);
        }
        // Whether the batch was staged or the share was cancelled, the window ends up hidden.
        EXPECT_FALSE(window().isVisible());
    }
}

TEST_F(ShareControllerUiTests, OnePhoneStagesAtOnceForTheDefaultPhone) {
    start(1, {file("a/report.pdf"), file("b/report.pdf")});

    EXPECT_EQ(outcome(), std::nullopt);
    const auto manifest = onlyBatch();
    ASSERT_TRUE(manifest);
    // Two files named report.pdf from different folders: the second is staged as "report 2.pdf".
    // targetPubkeys stays unset, which the test name takes as the default phone.
    EXPECT_EQ(manifest->files, (std::vector<std::string>{"report.pdf", "report 2.pdf"}));
    EXPECT_EQ(manifest->targetPubkeys, std::nullopt);
}

TEST_F(ShareControllerUiTests, ReturnSendsToTheFirstPhone) {
    start(2);
    activate();
    QTest::keyClick(&window(), Qt::Key_Return);

    auto* status = qobject_cast<ShareStatusView*>(window().view());
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), "Sending…");
    // Sending replaces the picker with the 84-high status view; only the first phone's key, key-1,
    // is targeted.
    EXPECT_EQ(window().size(), QSize(400, 84));
    EXPECT_EQ(outcome(), std::nullopt);
    const auto manifest = onlyBatch();
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->targetPubkeys, (std::vector<std::string>{"key-1"}));
}

TEST_F(ShareControllerUiTests, SelectingBothSendsToTwoInListOrder) {
    start(2);
    activate();
    QTest::mouseClick(picker().rows()[0], Qt::LeftButton);
    QTest::mouseClick(picker().rows()[1], Qt::LeftButton);
    QTest::mouseClick(picker().rows()[0], Qt::LeftButton);
    QAbstractButton* send = picker().sendButton();
    // After these three clicks both rows count as selected; the manifest lists the keys in list
    // order, not click order.
    EXPECT_EQ(send->text(), "Send to 2");
    QTest::mouseClick(send, Qt::LeftButton);

    EXPECT_EQ(outcome(), std::nullopt);
    const auto manifest = onlyBatch();
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->targetPubkeys, (std::vector<std::string>{"key-1", "key-2"}));
}

TEST_F(ShareControllerUiTests, CancellingInAnyWayWritesNothing) {
    const struct {
        const char* how;
        int phones;
        std::function<void(ShareControllerUiTests&)> cancel;
    } cases[] = {
        {"Escape", 2, [](ShareControllerUiTests& t) { QTest::keyClick(&t.window(), Qt::Key_Escape); }},
        {"Cancel", 3, [](ShareControllerUiTests& t) { t.picker().cancelButton()->click(); }},
        {"closing the window", 2, [](ShareControllerUiTests& t) { t.window().close(); }},
        {"Return without phones", 0, [](ShareControllerUiTests& t) { QTest::keyClick(&t.window(), Qt::Key_Return); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        controller_.reset();
        outcome_.reset();
        // Each cancel path starts with its own phone count; the zero-phone case shows that Return
        // with an empty list cancels rather than sends.
        start(c.phones);
        activate();
        c.cancel(*this);
        const auto failure = outcome();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->errorCase(), ShareErrorCase::cancelled);
        EXPECT_STREQ(failure->what(), "cancelled");
        EXPECT_EQ(failure->exitStatus(), 2);
        // No cancel path may create the outbox folder at all; cancelling exits with status 2.
        EXPECT_FALSE(fs::exists(outbox()));
    }
}

TEST_F(ShareControllerUiTests, AContainerGoneBeforeSendFailsTheShare) {
    start(2);
    activate();
    ::setenv("FERNLATCH_APP_GROUP_DIR", "", 1);
    // FERNLATCH_APP_GROUP_DIR was emptied only after the window was up, so the container is
    // missing when Return stages the batch.
    QTest::keyClick(&window(), Qt::Key_Return);

    // Told in the window; the share ends once the user has read it.
    ShareStatusView* told = notice();
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->text(), "App Group container unavailable — check entitlement");
    // The failure is held back until OK is clicked; exit status 1 sets it apart from a cancel's 2.
    EXPECT_FALSE(outcome_.has_value());
    ASSERT_NE(told->button(), nullptr);
    EXPECT_EQ(told->button()->text(), "OK");
    told->button()->click();
    const auto failure = outcome();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->errorCase(), ShareErrorCase::noContainer);
    EXPECT_STREQ(failure->what(), "App Group container unavailable — check entitlement");
    EXPECT_EQ(failure->exitStatus(), 1);
}

// What could not be read is named with why, in the window: the share ends staged once the user has read
// that some files were left out, and failed when none could be read; closing the window is the same.
TEST_F(ShareControllerUiTests, FilesThatCouldNotBeReadAreNamedInTheWindowWithWhy) {
    const fs::path pipe = home_.root() / "files" / "a pipe";
    fs::create_directories(pipe.parent_path());
    // A FIFO exists but is not a regular file, which gives a reason that differs from the missing
    // file's.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path missing = home_.root() / "files" / "missing.txt";
    const std::string why = "a pipe isn't a file FernLatch can send; missing.txt is no longer there";
    const struct {
        const char* name;
        bool withAFile;
        bool closeTheWindow;
        std::string told;
    } cases[] = {
        {"two left out, OK", true, false, "Left out 2 of 3 files: " + why},
        {"two left out, window closed", true, true, "Left out 2 of 3 files: " + why},
        {"none could be read", false, false, "Could not read the shared file(s): " + why},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller_.reset();
        outcome_.reset();
        std::vector<fs::path> files = {pipe, missing};
        // The readable file goes between the two unreadable ones: three files with two left out
        // gives "Left out 2 of 3".
        if (c.withAFile) files.insert(files.begin() + 1, file("report.pdf"));
        start(1, files);
        ShareStatusView* told = notice();
        ASSERT_NE(told, nullptr);
        EXPECT_EQ(told->text().toStdString(), c.told);
        EXPECT_FALSE(outcome_.has_value()) << "the share ended before the user read it";
        if (c.closeTheWindow) {
            window().close();
        } else {
            told->button()->click();
        }
        const auto failure = outcome();
        // With one readable file the share ends staged, even after a notice or a closed window;
        // with none it fails as nothingRead.
        if (c.withAFile) {
            EXPECT_EQ(failure, std::nullopt);
            const auto manifest = onlyBatch();
            ASSERT_TRUE(manifest);
            EXPECT_EQ(manifest->files, std::vector<std::string>{"report.pdf"});
        } else {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->errorCase(), ShareErrorCase::nothingRead);
        }
        // Clears the batch so that the next case's onlyBatch sees only its own.
        fs::remove_all(outbox());
    }
}

// A folder sends its files; what it held that is not sent (a link) is told, counted among its files.
TEST_F(ShareControllerUiTests, AFolderSendsItsFilesAndTheWindowSaysWhatItLeftOut) {
    // file() returns Trip/b.jpg, whose parent is the shared folder. "1 of 3" and the manifest show
    // that a.jpg, b.jpg and the link are counted, the link is left out, and .directory is skipped
    // without being counted.
    const fs::path trip = file("Trip/b.jpg").parent_path();
    file("Trip/a.jpg");
    file("Trip/.directory");
    fs::create_symlink("a.jpg", trip / "latest.jpg");
    start(1, {trip});
    ShareStatusView* told = notice();
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->text().toStdString(),
              "Left out 1 of 3 files: latest.jpg is a link inside a folder, which FernLatch leaves out");
    told->button()->click();
    EXPECT_EQ(outcome(), std::nullopt);
    const auto manifest = onlyBatch();
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->files, (std::vector<std::string>{"a.jpg", "b.jpg"}));
    ASSERT_TRUE(manifest->sources);
    EXPECT_EQ(manifest->sources->front(), (trip / "a.jpg").string());
}

// However long what the window says (a folder deep in the home, many files left out), its lines fit the
// window: between words, or anywhere in a path, and shortened with "…" past the last line the window
// gives; a reader is told all of it.
TEST_F(ShareControllerUiTests, WhatTheWindowSaysAlwaysFitsIt) {
    const fs::path deep =
        home_.root() / "Pictures" / "Holidays" / "2026" / "Trip_to_the_coast_with_the_family_in_summer";
    fs::create_directories(deep);
    std::vector<fs::path> manyMissing{file("report.pdf")};
    // Twelve missing images under the long folder name make a left-out list too long for the
    // window's lines.
    for (int i = 10; i < 22; ++i) manyMissing.push_back(deep / ("IMG_20260714_1011" + std::to_string(i) + ".jpg"));
    const struct {
        const char* name;
        std::vector<fs::path> shared;
        bool shortened;
    } cases[] = {
        {"an empty folder", {deep}, false},
        {"many files missing", manyMissing, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller_.reset();
        outcome_.reset();
        start(1, c.shared);
        ShareStatusView* told = notice();
        ASSERT_NE(told, nullptr);
        // Expects cutTexts to report nothing clipped anywhere in the window.
        EXPECT_EQ(cutTexts(window()), QStringList());
        auto* label = told->findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        EXPECT_LE(label->text().count('\n') + 1, ShareStatusView::maxLines);
        const QFontMetrics metrics(label->font());
        for (const QString& line : label->text().split('\n')) {
            EXPECT_LE(metrics.horizontalAdvance(line), label->width()) << line.toStdString();
        }
        // 0x2026 is the ellipsis; only the long list should be shortened, while the accessible
        // name still carries the full text.
        EXPECT_EQ(label->text().endsWith(QChar(0x2026)), c.shortened) << label->text().toStdString();
        EXPECT_EQ(label->accessibleName(), told->text());
        // The window takes the notice's height, which is at least minimumHeight.
        EXPECT_EQ(window().height(), told->height());
        EXPECT_GE(told->height(), ShareStatusView::minimumHeight);
        told->button()->click();
        outcome();
        fs::remove_all(outbox());
    }
}

TEST_F(ShareControllerUiTests, TheWindowCannotBeClosedWhileTheBatchIsStaged) {
    start(1);
    window().close();  // before the staging worker can report back through the event loop
    // The close is ignored during staging: the window stays visible and the batch is still staged.
    EXPECT_TRUE(window().isVisible());

    EXPECT_EQ(outcome(), std::nullopt);
    ASSERT_TRUE(onlyBatch());
}

TEST_F(ShareControllerUiTests, CancelWhileABigFileIsCopiedStopsTheCopyAndLeavesNothing) {
    // Large enough that the copy is still under way when Cancel is pressed; holes would copy in no time.
    const fs::path big = home_.root() / "files" / "big.bin";
    fs::create_directories(big.parent_path());
    {
        std::ofstream out(big, std::ios::binary);
        // 256 blocks of 1 MiB make a 256 MiB file of real bytes.
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 256; ++i) out << block;
    }
    start(1, {big});
    auto* status = qobject_cast<ShareStatusView*>(window().view());
    ASSERT_NE(status, nullptr);
    ASSERT_NE(status->button(), nullptr);
    EXPECT_EQ(status->button()->text(), "Cancel");
    // While the copy runs, the status view offers Cancel, and clicking it must end the share as
    // cancelled.
    status->button()->click();

    const auto failure = outcome();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->errorCase(), ShareErrorCase::cancelled);
    EXPECT_TRUE(ShareOutbox::readyBatches().empty());
    // The outbox may exist once staging has begun, but it must hold neither a ready batch nor a
    // partly staged one.
    EXPECT_TRUE(!fs::exists(outbox()) || fs::is_empty(outbox())) << "the half-staged folder stayed";
}

}  // namespace
}  // namespace fernlatch::share
