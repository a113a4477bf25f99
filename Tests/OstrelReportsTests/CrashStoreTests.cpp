/*
 * Tests CrashStore against a FakeDiagnosticSource whose past payloads each test sets. start makes
 * the source start recording, stores the past diagnostics under names taken from their content,
 * empties the source's past list once they are written, and calls back once per delivery with the
 * newest newly stored date. all lists the folder's .json files newest first, and stores keep only
 * the five newest crashes from the last thirty days.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OstrelReports/CrashStore.h"
#include "OstrelReports/FileDates.h"
#include "OstrelReportsTests/ReportsTesting.h"
#include "Platform/SecureFile.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"

namespace ostrel::reports {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fernlatch::Bytes;
using fernlatch::toBytes;
using fernlatch::platform::SecureFile;
using Date = CrashStore::Date;
using testing::FakeDiagnosticSource;
using testing::secondsAgo;

class CrashStoreTests : public ::testing::Test {
protected:
    // Starts a store over the folder, as one launch does, and returns the dates it announced.
    std::vector<Date> launch(std::vector<DiagnosticPayload> past = {}) {
        // The source hands over past at start; afterwards, tests check whether the store emptied
        // it.
        source.past = std::move(past);
        std::vector<Date> announced;
        store.start([&announced](Date newest) { announced.push_back(newest); });
        return announced;
    }

    std::vector<std::string> storedNames() {
        std::vector<std::string> names;
        for (const auto& crash : store.all()) names.push_back(crash.file.filename().string());
        return names;
    }

    fernlatch::testing::TempHome home;
    fs::path folder = home.dataHome() / "Reports" / "crashes";
    FakeDiagnosticSource source;
    // Declared after folder and source, which it is built from, so both exist before it.
    CrashStore store{folder, source};
};

// Names are the 64-bit FNV-1a hash of the content in sixteen lowercase hex digits, so identical
// diagnostics always map to the same file.
TEST(CrashStoreNameTests, NamesAreTheFnv1a64HashInSixteenHexDigits) {
    EXPECT_EQ(CrashStore::fileName(toBytes("a")), "af63dc4c8601ec8c.json");
    EXPECT_EQ(CrashStore::fileName(toBytes("foobar")), "85944171f73967e8.json");
    EXPECT_EQ(CrashStore::fileName(toBytes("aa")), "089c4307b54596b7.json");
    EXPECT_EQ(CrashStore::fileName({}), "cbf29ce484222325.json");
}

TEST_F(CrashStoreTests, StoresEarlierRunsCrashesAndAnnouncesThemOnce) {
    const Date crashed = secondsAgo(3600s);
    const Bytes diagnostic = toBytes(R"({"signal":11,"frames":[]})");
    // One payload with one diagnostic from an hour ago is stored and announced with that date.
    EXPECT_EQ(launch({{{diagnostic}, crashed}}), std::vector<Date>{crashed});
    EXPECT_EQ(source.recordingStarts, 1);
    EXPECT_TRUE(source.past.empty());  // discarded once stored

    const auto stored = store.all();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].file, folder / CrashStore::fileName(diagnostic));
    EXPECT_EQ(stored[0].date, crashed);
    EXPECT_EQ(SecureFile::readAll(stored[0].file), diagnostic);
    EXPECT_EQ(fernlatch::testing::modeOf(stored[0].file), 0600u);
    EXPECT_EQ(fernlatch::testing::modeOf(folder), 0700u);

    // The same diagnostic handed over again (at a later launch) is neither stored again nor announced.
    EXPECT_TRUE(launch({{{diagnostic}, secondsAgo(60s)}}).empty());
    ASSERT_EQ(store.all().size(), 1u);
    EXPECT_EQ(store.all()[0].date, crashed);
}

TEST_F(CrashStoreTests, OneDeliveryIsAnnouncedOnceWithItsNewestDate) {
    const Date early = secondsAgo(7200s);
    const Date late = secondsAgo(600s);
    const Bytes twice = toBytes("same crash");
    std::vector<Date> announced;
    store.start([&announced](Date newest) { announced.push_back(newest); });
    // The repeated diagnostic appears in both the late and the early payload but is stored once,
    // beside the other crash. The empty payload stores nothing, so its more recent date is not the
    // one announced.
    store.save({{{twice, toBytes("other crash")}, late}, {{twice}, early}, {{}, secondsAgo(1s)}});
    EXPECT_EQ(announced, std::vector<Date>{late});
    EXPECT_EQ(store.all().size(), 2u);

    store.save({{{}, secondsAgo(1s)}});  // a payload without crash diagnostics
    EXPECT_EQ(announced.size(), 1u);
}

TEST_F(CrashStoreTests, KeepsTheFiveNewestOfTheLastThirtyDays) {
    std::vector<DiagnosticPayload> seven;
    // Crash i is i + 1 hours old, so crash 0 is the newest.
    for (int i = 0; i < 7; ++i)
        seven.push_back({{toBytes("crash " + std::to_string(i))}, secondsAgo(std::chrono::hours(i + 1))});
    EXPECT_EQ(launch(seven).size(), 1u);
    std::vector<std::string> expected;
    // Newest first, the five kept are crash 0 to crash 4; crashes 5 and 6 are pruned.
    for (int i = 0; i < 5; ++i) expected.push_back(CrashStore::fileName(toBytes("crash " + std::to_string(i))));
    EXPECT_EQ(storedNames(), expected);

    // Too old: stored, announced, and pruned by the same save.
    for (const auto& crash : store.all()) store.remove(crash);
    // Thirty-one days is past the thirty-day limit.
    EXPECT_EQ(launch({{{toBytes("last month")}, secondsAgo(31 * 24h)}}).size(), 1u);
    EXPECT_TRUE(store.all().empty());
}

TEST_F(CrashStoreTests, OnlyJsonFilesAreCrashesAndOldOnesArePruned) {
    fs::create_directories(folder);
    SecureFile::writeAtomically(folder / "notes.txt", toBytes("not a crash"));
    SecureFile::writeAtomically(folder / "old.json", toBytes("{}"));
    ASSERT_TRUE(setModificationDate(folder / "old.json", secondsAgo(40 * 24h)));
    SecureFile::writeAtomically(folder / "recent.json", toBytes("{}"));
    ASSERT_TRUE(setModificationDate(folder / "recent.json", secondsAgo(60s)));
    // all reads the folder even before start: only .json files, newest first by modification date.
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"recent.json", "old.json"}));

    launch();
    // start prunes the forty-day-old crash but leaves files that are not .json alone.
    EXPECT_EQ(storedNames(), std::vector<std::string>{"recent.json"});
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
}

TEST_F(CrashStoreTests, ACrashThatCouldNotBeWrittenIsNotAnnouncedAndStaysForTheNextStart) {
    fs::create_directories(folder.parent_path());
    // A regular file at the folder's path stops the store from creating its folder, so writing the
    // crash fails.
    SecureFile::writeAtomically(folder, toBytes("a file where the folder should be"));
    const Date crashed = secondsAgo(60s);
    source.past = {{{toBytes("kept crash")}, crashed}};
    std::vector<Date> announced;
    store.start([&announced](Date newest) { announced.push_back(newest); });
    EXPECT_TRUE(announced.empty());
    EXPECT_TRUE(store.all().empty());
    ASSERT_EQ(source.past.size(), 1u);  // not discarded: the next start tries again

    fs::remove(folder);
    // With the file gone, a new store over the same source writes the kept crash, announces it and
    // empties past.
    CrashStore next(folder, source);
    next.start([&announced](Date newest) { announced.push_back(newest); });
    EXPECT_EQ(announced, std::vector<Date>{crashed});
    EXPECT_EQ(next.all().size(), 1u);
    EXPECT_TRUE(source.past.empty());
}

}  // namespace
}  // namespace ostrel::reports
