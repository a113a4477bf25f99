/*
 * Tests Diary, which keeps recent steps, the last shown error and an error log in the reports
 * folder. A diary is built over the folder with an injected clock. startRun sets the previous
 * run's steps aside, loads the last error and prunes the log. note and log change memory at once,
 * but some file writes finish later, so tests call waitForWrites before reading those files.
 * errorLog reads the log for upload without changing it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "OstrelReports/Diary.h"
#include "OstrelReports/IsoTime.h"
#include "Platform/SecureFile.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"

namespace ostrel::reports {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fernlatch::platform::SecureFile;
using Time = std::chrono::system_clock::time_point;

const Time fixedNow = Time(1'700'000'000s);  // 2023-11-14T22:13:20Z
// A family of four joined by zero-width joiners: seven code points, one user-perceived character.
const std::string family =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6";

std::string repeated(const std::string& piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

class DiaryTests : public ::testing::Test {
protected:
    std::unique_ptr<Diary> makeDiary() {
        // The clock reads the fixture's now on each call, so moving now after construction changes
        // later timestamps.
        return std::make_unique<Diary>(folder, [this] { return now; });
    }

    std::string read(const fs::path& file) { return std::string(fernlatch::asText(SecureFile::readAll(file))); }

    void write(const fs::path& file, const std::string& text) {
        SecureFile::writeAtomically(file, fernlatch::asBytes(text));
    }

    // One log line as the diary writes it, `age` before now.
    std::string line(std::chrono::seconds age, const std::string& text) {
        // Timestamp, level word and text on one line. With the 20-character timestamp, an error
        // line is 28 bytes plus the text.
        return isoTimeText(now - age) + " error " + text + "\n";
    }

    fernlatch::testing::TempHome home;
    fs::path folder = home.dataHome() / "Reports";
    Time now = fixedNow;
};

TEST_F(DiaryTests, KeepsTheLastTenStepsOfUpTo120Characters) {
    auto diary = makeDiary();
    diary->startRun();
    // Eleven notes into ten slots drop s1, the oldest.
    for (int i = 1; i <= 11; ++i) diary->note("s" + std::to_string(i));
    const std::vector<std::string> expected = {"s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11"};
    EXPECT_EQ(diary->steps(), expected);
    diary->waitForWrites();
    EXPECT_EQ(read(diary->stepsFile()), R"(["s2","s3","s4","s5","s6","s7","s8","s9","s10","s11"])");
    EXPECT_EQ(fernlatch::testing::modeOf(diary->stepsFile()), 0600u);
    EXPECT_EQ(fernlatch::testing::modeOf(folder), 0700u);

    // After two more notes the list holds s4 to s11 and then these two. The 200-family note is cut
    // to 120 user-perceived characters, not to 120 bytes or code points, while 120 ASCII
    // characters fit exactly.
    diary->note(repeated(family, 200));
    diary->note(repeated("x", 120));
    EXPECT_EQ(diary->steps()[8], repeated(family, 120));
    EXPECT_EQ(diary->steps()[9], repeated("x", 120));
}

TEST_F(DiaryTests, AStartKeepsThePreviousRunsStepsAsideAndRemovesTheirFile) {
    {
        // This diary goes out of scope after these calls, leaving its files as a crashed run
        // would.
        auto crashed = makeDiary();
        crashed->startRun();
        crashed->note("Opened the popover");
        crashed->note("Sent a file");
        crashed->log(Diary::Level::error, "Couldn't reach the phone", true);
    }
    auto diary = makeDiary();
    diary->startRun();
    // startRun reads the previous run's steps and last error, starts an empty list, and deletes
    // the steps file until something new is noted.
    EXPECT_EQ(diary->previousSteps(), (std::vector<std::string>{"Opened the popover", "Sent a file"}));
    EXPECT_TRUE(diary->steps().empty());
    EXPECT_FALSE(fs::exists(diary->stepsFile()));
    ASSERT_TRUE(diary->lastError());
    EXPECT_EQ(diary->lastError()->text, "Couldn't reach the phone");
    // at holds the clock reading taken at the log call.
    EXPECT_EQ(diary->lastError()->at, fixedNow);

    // A run that notes nothing leaves nothing for the next one.
    diary.reset();
    diary = makeDiary();
    diary->startRun();
    EXPECT_TRUE(diary->previousSteps().empty());
}

TEST_F(DiaryTests, StepsNotedBeforeTheStartDoNotReplaceThePreviousRunsSteps) {
    write(folder / "steps.json", R"(["Opened settings","Crashed here"])");
    auto diary = makeDiary();
    // A note made before startRun already belongs to this run. startRun must still read the old
    // steps file before this note's write replaces it.
    diary->note("Early step");
    diary->startRun();
    diary->waitForWrites();
    EXPECT_EQ(diary->previousSteps(), (std::vector<std::string>{"Opened settings", "Crashed here"}));
    EXPECT_EQ(diary->steps(), std::vector<std::string>{"Early step"});
    EXPECT_EQ(read(diary->stepsFile()), R"(["Early step"])");
}

TEST_F(DiaryTests, UnreadableStartFilesCountAsEmpty) {
    // One non-text step, or an unparsable time, makes the whole file count as missing.
    write(folder / "steps.json", R"(["fine", 3])");
    write(folder / "last-error.json", R"({"text":"old","at":"yesterday"})");
    auto diary = makeDiary();
    diary->startRun();
    EXPECT_TRUE(diary->previousSteps().empty());
    EXPECT_FALSE(diary->lastError());
}

TEST_F(DiaryTests, LoggedTextsAreCutAndKeptOnOneLine) {
    auto diary = makeDiary();
    diary->startRun();
    const std::string longText = repeated("abcd\n", 120);  // 600 characters, line feeds among them
    diary->log(Diary::Level::error, longText, true);
    diary->log(Diary::Level::warning, "carriage\rreturn stays", false);
    diary->waitForWrites();

    // Cut to 500 characters, with each line feed turned into a space; a carriage return is left as
    // it is.
    const std::string cut = repeated("abcd ", 100);
    ASSERT_TRUE(diary->lastError());
    EXPECT_EQ(diary->lastError()->text, cut);
    EXPECT_EQ(read(diary->lastErrorFile()), R"({"at":"2023-11-14T22:13:20Z","text":")" + cut + R"("})");
    EXPECT_EQ(fernlatch::testing::modeOf(diary->lastErrorFile()), 0600u);
    EXPECT_EQ(read(diary->logFile()), "2023-11-14T22:13:20Z error " + cut +
                                          "\n"
                                          "2023-11-14T22:13:20Z warning carriage\rreturn stays\n");
}

TEST_F(DiaryTests, AWarningChangesNeitherTheLastErrorNorItsFile) {
    auto diary = makeDiary();
    diary->startRun();
    diary->log(Diary::Level::error, "Shown", true);
    // The warning comes five seconds later, so it would change both the text and the time if it
    // counted.
    now += 5s;
    diary->log(Diary::Level::warning, "Not shown", false);
    ASSERT_TRUE(diary->lastError());
    EXPECT_EQ(diary->lastError()->text, "Shown");
    EXPECT_EQ(read(diary->lastErrorFile()), R"({"at":"2023-11-14T22:13:20Z","text":"Shown"})");
}

TEST_F(DiaryTests, ManyQuickAppendsArriveWholeAndInOrder) {
    auto diary = makeDiary();
    diary->startRun();
    std::string expected;
    // Two hundred appends in a row must land complete and in call order.
    for (int i = 0; i < 200; ++i) {
        diary->log(Diary::Level::error, "error number " + std::to_string(i), false);
        expected += "2023-11-14T22:13:20Z error error number " + std::to_string(i) + "\n";
    }
    diary->waitForWrites();
    EXPECT_EQ(read(diary->logFile()), expected);
    EXPECT_EQ(fernlatch::testing::modeOf(diary->logFile()), 0600u);
}

TEST_F(DiaryTests, TheStartPrunesOldBrokenAndBlankLines) {
    const std::string kept1 = line(Diary::logAge, "exactly seven days old");
    const std::string kept2 = line(60s, "recent");
    // Only kept1 and kept2 survive. A line one second past logAge goes, one exactly logAge old
    // stays, and blank, whitespace-only, timeless and impossible-date lines are dropped.
    write(folder / "errors.log", line(Diary::logAge + 1s, "too old") + kept1 + "\n\n" + "not a time error x\n" +
                                     "2023-13-01T00:00:00Z error impossible month\n" + kept2 + "   \n");
    auto diary = makeDiary();
    diary->startRun();
    EXPECT_EQ(read(diary->logFile()), kept1 + kept2);
}

TEST_F(DiaryTests, TheStartCutsALargeLogFromItsOldestLine) {
    // 3,000 lines of 100 bytes with their line feeds: 300,000 bytes, 2,621 of them fit 262,144.
    std::string log;
    for (int i = 0; i < 3000; ++i) {
        std::string text = "line " + std::to_string(i) + " ";
        // Pads each line to 100 bytes: 27 bytes of timestamp and level, 72 of text and one line
        // feed.
        text += std::string(99 - 27 - text.size(), 'x');
        log += line(60s, text);
    }
    ASSERT_EQ(log.size(), 300'000u);
    write(folder / "errors.log", log);
    auto diary = makeDiary();
    diary->startRun();
    const std::string pruned = read(diary->logFile());
    EXPECT_EQ(pruned.size(), 262'100u);
    // Whole lines are dropped from the front, so the rest is an exact suffix of the old log that
    // starts on a line boundary.
    EXPECT_EQ(pruned, log.substr(log.size() - 262'100));
}

TEST_F(DiaryTests, ACleanLogIsNotRewritten) {
    write(folder / "errors.log", line(3600s, "first") + line(60s, "second"));
    struct stat before {};
    ASSERT_EQ(::stat((folder / "errors.log").c_str(), &before), 0);
    auto diary = makeDiary();
    diary->startRun();
    struct stat after {};
    ASSERT_EQ(::stat((folder / "errors.log").c_str(), &after), 0);
    // The same inode and modification time show that the file was neither replaced nor written.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(DiaryTests, ALogThatIsNotUtf8IsReadLossilyAndStillPruned) {
    write(folder / "errors.log", line(Diary::logAge + 60s, "old \xff") + line(60s, "bad \xc3( byte"));
    auto diary = makeDiary();
    diary->startRun();
    // The invalid byte becomes the replacement character. The line with the other bad byte is old
    // enough to be pruned.
    const std::string expected = line(60s, "bad \xEF\xBF\xBD( byte");
    EXPECT_EQ(read(diary->logFile()), expected);
    EXPECT_EQ(diary->errorLog(), expected);
}

TEST_F(DiaryTests, TheLogForUploadIsAtMost262144Bytes) {
    auto diary = makeDiary();
    // No file and an empty file both give nullopt.
    EXPECT_EQ(diary->errorLog(), std::nullopt);
    write(folder / "errors.log", "");
    EXPECT_EQ(diary->errorLog(), std::nullopt);

    std::string exact;
    while (exact.size() < Diary::logByteLimit) exact += line(60s, std::string(72, 'x'));  // 100-byte lines
    exact.resize(Diary::logByteLimit - 44);
    exact += line(60s, std::string(16, 'y'));  // 44 bytes: exactly at the limit
    ASSERT_EQ(exact.size(), Diary::logByteLimit);
    write(folder / "errors.log", exact);
    EXPECT_EQ(diary->errorLog(), exact);

    // This 29-byte line brings the total to 262,173, which is 29 over the limit. Dropping the
    // oldest whole 100-byte line leaves 262,073.
    const std::string oneMore = line(60s, "z");
    write(folder / "errors.log", exact + oneMore);
    const auto cut = diary->errorLog();
    ASSERT_TRUE(cut);
    EXPECT_LE(cut->size(), Diary::logByteLimit);
    EXPECT_TRUE(cut->ends_with(oneMore));
    EXPECT_EQ(cut->size(), exact.size() + oneMore.size() - 100);
    EXPECT_EQ(read(folder / "errors.log"), exact + oneMore);  // reading never changes the file
}

}  // namespace
}  // namespace ostrel::reports
