// The share helper as a file manager starts it: the real program in a process of its own, on the test's X
// server and private session bus, driven from outside by window title and keyboard (xdotool).
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchCore/ShareMenus.h"
#include "FernLatchCore/ShareOutbox.h"
#include "Platform/Folder.h"
#include "Platform/NamedSignal.h"
#include "Platform/Uuid.h"
#include "Share/ShareWindow.h"
#include "ShareTests/ShareTesting.h"
#include "Support/FileChecks.h"
#include "Support/PrivateSessionBus.h"
#include "Support/TempHome.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::share {
namespace {

using fernlatch::testing::waitLimit;
using fernlatch::testing::waitMs;
using fernlatch::testing::waitUntil;

using fernlatch::testing::contentOf;
using fernlatch::testing::testPhones;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Finished {
    int exitCode = -1;
    std::string out;
    std::string lastErrorLine;  // the last line on standard error
};

class ShareProgramUiTests : public ::testing::Test {
protected:
    ShareProgramUiTests() { fs::create_directories(work()); }

    fs::path work() const { return home_.root() / "work"; }
    fs::path outbox() const { return home_.dataHome() / "group.com.pellwick.fernlatch" / "Outbox"; }

    void writeFile(const std::string& relative) {
        fs::create_directories((work() / relative).parent_path());
        std::ofstream(work() / relative) << relative;
    }

    static void pairPhones(int count) { ShareOutbox::writePeers(testPhones(count)); }

    // Starts fernlatch-share in work() with the test's environment (or `environment`).
    void start(const QStringList& arguments,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        program_.setProcessEnvironment(environment);
        program_.setWorkingDirectory(QString::fromStdString(work().string()));
        program_.start(QStringLiteral(FERNLATCH_SHARE_PROGRAM), arguments);
        ASSERT_TRUE(program_.waitForStarted(waitMs)) << program_.errorString().toStdString();
    }

    Finished finish() {
        Finished result;
        // It may have ended already, while a wait ran the event loop.
        if (program_.state() != QProcess::NotRunning && !program_.waitForFinished(waitMs)) {
            program_.kill();
            program_.waitForFinished();
            ADD_FAILURE() << "fernlatch-share did not end";
            return result;
        }
        result.exitCode = program_.exitStatus() == QProcess::NormalExit ? program_.exitCode() : -1;
        result.out = program_.readAllStandardOutput().toStdString();
        const QStringList lines = QString::fromUtf8(program_.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
        if (!lines.isEmpty()) result.lastErrorLine = lines.last().toStdString();
        return result;
    }

    Finished run(const QStringList& arguments,
                 const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        start(arguments, environment);
        return finish();
    }

    // Waits for the share window, gives it the keyboard focus and types `key` into it, as a person would.
    static void typeIntoShareWindow(const char* key) {
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     {"search", "--sync", "--onlyvisible", "--name", "^" + shareWindowTitle + "$"});
        ASSERT_TRUE(search.waitForFinished(waitMs)) << "no window titled " << shareWindowTitle.toStdString();
        const QString window = QString::fromUtf8(search.readAllStandardOutput()).split('\n').first();
        ASSERT_FALSE(window.isEmpty());
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {"windowfocus", "--sync", window}), 0);
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {"key", key}), 0);
    }

    // Presses Return in the share window, once it shows, until it is gone, as a person dismisses a notice.
    static bool dismissShareWindow() {
        const auto shown = [] {
            QProcess search;
            search.start(QStringLiteral("xdotool"),
                         {"search", "--onlyvisible", "--name", "^" + shareWindowTitle + "$"});
            search.waitForFinished(waitMs);
            return QString::fromUtf8(search.readAllStandardOutput()).split('\n').first();
        };
        if (!waitUntil([&] { return !shown().isEmpty(); })) return false;
        return waitUntil([&] {
            const QString window = shown();
            if (window.isEmpty()) return true;
            // The window may go between the search and the keys: then they reach nothing.
            QProcess::execute(QStringLiteral("xdotool"), {"windowfocus", "--sync", window});
            QProcess::execute(QStringLiteral("xdotool"), {"key", "Return"});
            return false;
        });
    }

    std::vector<fs::path> batches() const { return ShareOutbox::readyBatches(); }

    testing::TempHome home_;
    testing::PrivateSessionBus bus_;
    QProcess program_;
};

// The first signal comes once the batch opens: the application can read what it plans (its staging
// manifest) and sends each file as it is handed over.
TEST_F(ShareProgramUiTests, OnePhoneStagesWithoutAPickerAndSignalsOnlyOnceTheBatchCanBeRead) {
    pairPhones(1);
    writeFile("a/report.pdf");
    std::promise<bool> readableWhenSignalled;
    std::atomic<bool> first{true};
    platform::NamedSignalObserver application(std::string(ShareOutbox::pendingNotification), [&](const std::string&) {
        if (!first.exchange(false)) return;
        const auto ready = ShareOutbox::readyBatches();
        readableWhenSignalled.set_value(ready.size() == 1 &&
                                        ShareOutbox::readBatch(*platform::Folder::open(ready[0])).has_value());
    });

    const Finished result = run({"a/report.pdf"});

    EXPECT_EQ(result.exitCode, 0) << result.lastErrorLine;
    auto seen = readableWhenSignalled.get_future();
    ASSERT_EQ(seen.wait_for(waitLimit), std::future_status::ready) << "no pending signal";
    EXPECT_TRUE(seen.get()) << "the signal came before the batch could be read";

    ASSERT_EQ(batches().size(), 1u);
    const fs::path batch = batches()[0];
    const auto manifest = nlohmann::json::parse(contentOf(batch / "manifest.json"));
    std::vector<std::string> keys;
    for (const auto& [key, value] : manifest.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"createdAtMs", "files", "id", "sources"}));
    // The shared file by its place, made whole against the folder the helper was started in.
    EXPECT_EQ(manifest.at("sources"), (std::vector<std::string>{(work() / "a" / "report.pdf").string()}));
    const std::string id = manifest.at("id");
    EXPECT_EQ(id, batch.filename().string());
    EXPECT_TRUE(platform::isUuidString(id));
    EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos) << id;
    EXPECT_EQ(manifest.at("files"), (std::vector<std::string>{"report.pdf"}));
    EXPECT_EQ(contentOf(batch / "report.pdf"), "a/report.pdf");
}

// Thunar offers its item on folders as on files: chosen on a folder, its entry (started by GLib, as Thunar
// starts it) has the helper send the folder's files, in and under it, and tell what it left out.
TEST_F(ShareProgramUiTests, ThunarsItemOnAFolderSendsTheFilesInIt) {
    pairPhones(1);
    for (const char* name : {"Trip/IMG_0002.jpg", "Trip/IMG_0001.jpg", "Trip/Day 2/IMG_0101.jpg", "Trip/.thumbs/x.png"})
        writeFile(name);
    const fs::path trip = work() / "Trip";
    fs::create_symlink("IMG_0001.jpg", trip / "latest.jpg");
    const ShareMenus menus(home_.dataHome());
    menus.write(FERNLATCH_SHARE_PROGRAM);
    const fs::path entry = menus.files()[3];
    const std::string text = contentOf(entry);
    EXPECT_EQ(text.find("MimeType="), std::string::npos) << "offered on any file or folder";

    // The helper outlives the launcher, as it outlives Thunar: it writes where the launcher's output went.
    QProcess thunar;
    thunar.setStandardOutputFile(QProcess::nullDevice());
    thunar.setStandardErrorFile(QProcess::nullDevice());
    thunar.start(QStringLiteral("gio"),
                 {"launch", QString::fromStdString(entry.string()), QString::fromStdString(trip.string())});
    ASSERT_TRUE(thunar.waitForFinished(waitMs));
    ASSERT_EQ(thunar.exitCode(), 0);
    std::optional<ShareOutbox::Manifest> manifest;
    ASSERT_TRUE(waitUntil([&] {
        return batches().size() == 1 &&
               (manifest = ShareOutbox::readManifest(*platform::Folder::open(batches()[0]))).has_value();
    })) << "nothing staged";
    EXPECT_TRUE(dismissShareWindow()) << "the notice of the link left out did not go";
    EXPECT_EQ(manifest->files, (std::vector<std::string>{"IMG_0101.jpg", "IMG_0001.jpg", "IMG_0002.jpg"}));
    EXPECT_EQ(contentOf(batches()[0] / "IMG_0101.jpg"), "Trip/Day 2/IMG_0101.jpg");
}

// A folder with nothing to send fails in words that fit the window; the reason on standard error.
TEST_F(ShareProgramUiTests, AFolderWithNothingToSendSaysSo) {
    pairPhones(1);
    writeFile("Empty/.hidden");
    start({"Empty"});
    EXPECT_TRUE(dismissShareWindow());
    const Finished result = finish();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.lastErrorLine, "Could not read the shared file(s): Empty has no files in it");
    EXPECT_TRUE(batches().empty());
}

TEST_F(ShareProgramUiTests, WithTwoPhonesReturnInThePickerSendsToTheFirst) {
    pairPhones(2);
    writeFile("report.pdf");
    start({"file://" + QString::fromStdString((work() / "report.pdf").string())});
    typeIntoShareWindow("Return");

    const Finished result = finish();
    EXPECT_EQ(result.exitCode, 0) << result.lastErrorLine;
    ASSERT_EQ(batches().size(), 1u);
    const auto manifest = ShareOutbox::readManifest(*platform::Folder::open(batches()[0]));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->files, (std::vector<std::string>{"report.pdf"}));
    EXPECT_EQ(manifest->targetPubkeys, (std::vector<std::string>{"key-1"}));
}

TEST_F(ShareProgramUiTests, EscapeInThePickerExitsTwoAndWritesNothing) {
    pairPhones(2);
    writeFile("report.pdf");
    start({"report.pdf"});
    typeIntoShareWindow("Escape");

    const Finished result = finish();
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.lastErrorLine, "cancelled");
    EXPECT_FALSE(fs::exists(outbox()));
}

TEST_F(ShareProgramUiTests, FailuresExitOneWithTheReasonOnStandardError) {
    pairPhones(1);
    writeFile("report.pdf");
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    noDisplay.remove(QStringLiteral("DISPLAY"));
    noDisplay.remove(QStringLiteral("WAYLAND_DISPLAY"));
    noDisplay.remove(QStringLiteral("QT_QPA_PLATFORM"));

    {
        SCOPED_TRACE("text only, which needs no window");
        const Finished result = run({"Some shared text", "https://example.com"}, noDisplay);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.lastErrorLine, "Nothing shareable — FernLatch sends files only");
        EXPECT_EQ(run({}, noDisplay).lastErrorLine, "Nothing shareable — FernLatch sends files only");
    }
    {
        SCOPED_TRACE("an option the helper does not take, beside a file");
        const Finished result = run({"report.pdf", "--bogus"}, noDisplay);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.lastErrorLine, "Unknown option --bogus — see fernlatch-share --help");
    }
    {
        SCOPED_TRACE("a file but no display");
        const Finished result = run({"report.pdf"}, noDisplay);
        EXPECT_EQ(result.exitCode, 1) << "not an abort";
        EXPECT_EQ(result.lastErrorLine, "No display to show the share window on — run it in a desktop session");
    }
}

// Both print and end at once: no window, nothing staged, no display needed.
TEST_F(ShareProgramUiTests, HelpAndVersionPrintAndEnd) {
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    noDisplay.remove("DISPLAY");
    noDisplay.remove("WAYLAND_DISPLAY");
    for (const char* option : {"--help", "-h"}) {
        const Finished result = run({option}, noDisplay);
        EXPECT_EQ(result.exitCode, 0) << option;
        EXPECT_TRUE(result.out.starts_with("Usage: fernlatch-share FILE|URI...\n")) << result.out;
        EXPECT_NE(result.out.find("--status"), std::string::npos);
    }
    const Finished version = run({"--version"}, noDisplay);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.starts_with("fernlatch-share (FernLatch) ")) << version.out;
    EXPECT_FALSE(fs::exists(outbox()));
}

TEST_F(ShareProgramUiTests, StatusReportsTheInstalledEntry) {
    const fs::path user = home_.root() / "user-data";
    const fs::path shared = home_.root() / "shared-data";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", QString::fromStdString(user.string()));
    environment.insert("XDG_DATA_DIRS", QString::fromStdString(shared.string()));
    auto install = [](const fs::path& data, const std::string& content) {
        fs::create_directories(data / "applications");
        std::ofstream(data / "applications" / "fernlatch-share.desktop") << content;
    };

    Finished result = run({"--status"}, environment);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");

    install(shared, contentOf(FERNLATCH_SHARE_ENTRY));
    result = run({"--status"}, environment);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "+ com.pellwick.fernlatch.share\n");

    install(user, "[Desktop Entry]\nHidden=true\n");
    result = run({"--status"}, environment);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "- com.pellwick.fernlatch.share\n");
}

}  // namespace
}  // namespace fernlatch::share
