/*
 * Tests how the share extension's status is read: parse turns the helper's output into on, off or
 * unknown, locateTool finds the helper, and isEnabled runs it and answers later. Parsing and
 * locating are called directly. The check cases write small shell scripts into a temporary home to
 * stand as the helper, then pump the main thread's events until an answer arrives or the wait runs
 * out. A helper that fails, prints only blanks, or is missing or not given gives nullopt. One that
 * outlasts its limit delivers nothing and logs a line, and an answer whose context is destroyed is
 * dropped.
 */
#include <QObject>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchMenu/Services/ShareExtensionStatus.h"
#include "Support/FileChecks.h"
#include "Support/LogCapture.h"
#include "Support/TempHome.h"
#include "SupportQt/CoreApplication.h"

namespace fernlatch::menu {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;

// A leading "-" means off and any other first character means on. Output that trims to nothing is
// unknown; for example "  \n\t-\n" trims to "-" and gives false.
TEST(ShareExtensionStatusTests, TheFirstCharacterOfTheTrimmedAnswerDecides) {
    const struct {
        std::string output;
        std::optional<bool> enabled;
    } cases[] = {
        {"+ com.pellwick.fernlatch.share\n", true},
        {"- com.pellwick.fernlatch.share\n", false},
        {"  \n\t-\n", false},
        {"   com.pellwick.fernlatch.share", true},  // any other first character after the blanks
        {"+ one\n- two\n", true},                   // only the first character counts
        {"-+", false},
        {"\xFF garbage", true},                     // read lossily: U+FFFD is not "-"
        {"\u00A0- after a no-break space", false},  // Unicode white space is trimmed too
        {"", std::nullopt},
        {" \n\t\r\n ", std::nullopt},
    };
    for (const auto& [output, enabled] : cases) {
        EXPECT_EQ(ShareExtensionStatus::parse(output), enabled) << '"' << output << '"';
    }
}

TEST(ShareExtensionStatusTests, TheHelperIsLookedForBesideTheProgramThenOnThePath) {
    testing::TempHome home;
    const fs::path beside = home.root() / "lib" / "fernlatch" / "1.0";
    const fs::path bin = home.root() / "bin";
    const fs::path other = home.root() / "other";
    for (const fs::path& folder : {beside, bin, other}) fs::create_directories(folder);
    testing::writeScript(bin / "fernlatch-share", "");
    testing::writeScript(other / "fernlatch-share", "");
    // The first two entries of this PATH-like list give no helper, so the first hit is in bin; the
    // copy in other comes after it.
    const std::string path = "relative:" + (home.root() / "empty").string() + ":" + bin.string() + ":" + other.string();

    EXPECT_EQ(ShareExtensionStatus::locateTool(beside, path), bin / "fernlatch-share");

    testing::writeScript(beside / "fernlatch-share", "");
    // Once the folder beside the program holds a helper, it comes before anything on the path.
    EXPECT_EQ(ShareExtensionStatus::locateTool(beside, path), beside / "fernlatch-share");

    // Taking away the execute permission makes the search fall back to bin again.
    fs::permissions(beside / "fernlatch-share", fs::perms::owner_read);  // not executable: skipped
    fs::create_directory(bin / "fernlatch-share.d");
    EXPECT_EQ(ShareExtensionStatus::locateTool(beside, path), bin / "fernlatch-share");
    // With nothing usable beside the program or on the path, no helper is found.
    EXPECT_EQ(ShareExtensionStatus::locateTool(beside, "relative::"), std::nullopt);
    EXPECT_EQ(ShareExtensionStatus::locateTool({}, ""), std::nullopt);
}

class ShareExtensionCheckTests : public ::testing::Test {
protected:
    ShareExtensionCheckTests() { testing::ensureQtCore(); }

    // Runs one check against `tool` and collects what it delivers on the main thread within `wait`.
    std::vector<std::optional<bool>> check(std::optional<fs::path> tool, std::chrono::milliseconds limit = 5s,
                                           std::chrono::milliseconds wait = 5s) {
        std::vector<std::optional<bool>> results;
        QObject context;
        // The thread is noted so the callback can check that it is delivered on the main thread.
        const Qt::HANDLE mainThread = QThread::currentThreadId();
        ShareExtensionStatus::isEnabled(
            &context,
            [&](std::optional<bool> enabled) {
                EXPECT_EQ(QThread::currentThreadId(), mainThread);
                results.push_back(enabled);
            },
            std::move(tool), limit);
        // The timeout result is discarded because an empty results vector already reports that no
        // answer came.
        static_cast<void>(QTest::qWaitFor([&] { return !results.empty(); }, static_cast<int>(wait.count())));
        return results;
    }

    fs::path fakeTool(const std::string& body) {
        // Each call rewrites the script at the same path, so only the latest body is run.
        const fs::path tool = home_.root() / "fernlatch-share";
        testing::writeScript(tool, body);
        return tool;
    }

    testing::TempHome home_;
};

TEST_F(ShareExtensionCheckTests, TheHelpersAnswerArrivesOnTheMainThread) {
    const struct {
        std::string body;
        std::optional<bool> enabled;
    } cases[] = {
        {R"(test "$1" = --status && echo "+ com.pellwick.fernlatch.share")", true},
        {R"(echo "- com.pellwick.fernlatch.share")", false},
        {"echo; echo '   '", std::nullopt},
        {"exit 0", std::nullopt},
        {"echo 'cannot read the entry' >&2; exit 1", std::nullopt},
    };
    for (const auto& [body, enabled] : cases) {
        EXPECT_EQ(check(fakeTool(body)), std::vector{enabled}) << body;
    }
    EXPECT_EQ(check(home_.root() / "missing"), std::vector<std::optional<bool>>{std::nullopt});
    EXPECT_EQ(check(std::nullopt), std::vector<std::optional<bool>>{std::nullopt});
}

TEST_F(ShareExtensionCheckTests, AHelperThatDoesNotAnswerInTimeDeliversNothing) {
    testing::LogCapture log;
    // The helper sleeps past both the 100 ms limit and the 400 ms wait, and the log line names the
    // limit.
    const fs::path tool = fakeTool("exec sleep 3");
    EXPECT_TRUE(check(tool, 100ms, 400ms).empty());
    EXPECT_EQ(log.lines(), std::vector{tool.string() + " --status did not answer within 100 ms"});
}

TEST_F(ShareExtensionCheckTests, AnAnswerForAContextThatIsGoneIsDropped) {
    int delivered = 0;
    auto context = std::make_unique<QObject>();
    ShareExtensionStatus::isEnabled(
        context.get(), [&](std::optional<bool>) { ++delivered; }, fakeTool("echo +"), 5s);
    // Destroying the context right after the start, then waiting 300 ms, gives the echo time to
    // answer, and that answer must not be delivered.
    context.reset();
    QTest::qWait(300);
    EXPECT_EQ(delivered, 0);
}

}  // namespace
}  // namespace fernlatch::menu
