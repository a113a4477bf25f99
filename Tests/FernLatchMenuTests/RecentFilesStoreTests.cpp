/*
 * Tests for RecentFilesStore. `load` reads a JSON list of past transfers, drops entries whose file
 * no longer exists and caps the result at a limit. When no list exists, or the list cannot be
 * read, `load` instead seeds entries from the receive folder, newest first. `save` writes the list
 * as owner-only JSON. The fixture supplies a temporary home, creates the receive folder up front,
 * and gives helpers that make files with chosen modification times and write raw list JSON.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "FernLatchMenu/Models/RecentFilesStore.h"
#include "Platform/SecureFile.h"
#include "Platform/Uuid.h"
#include "Support/FileChecks.h"
#include "Support/LogCapture.h"
#include "Support/TempHome.h"

namespace fernlatch::menu {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

class RecentFilesStoreTests : public ::testing::Test {
protected:
    // The receive folder must exist before `received` writes into it; tests that need a missing
    // folder point `load` at another path.
    RecentFilesStoreTests() { fs::create_directories(folder()); }

    // Nothing creates this file up front, so each test starts without a stored list unless it
    // writes one.
    fs::path file() const { return home_.dataHome() / "FernLatch" / "recent-files.json"; }
    fs::path folder() const { return home_.home() / "Downloads" / "FernLatch"; }

    // A file in the receive folder, last changed at `secondsSince1970`.
    fs::path received(const std::string& name, long secondsSince1970, std::size_t size = 3) const {
        const fs::path path = folder() / name;
        std::ofstream(path) << std::string(size, 'x');
        // The modification time is what seeding sorts by. Converting through sys_seconds makes,
        // for example, 1000 come back as Date(1000s).
        fs::last_write_time(
            path, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(secondsSince1970))));
        return path;
    }

    std::vector<std::string> names(const std::vector<FileLog>& entries) const {
        std::vector<std::string> result;
        for (const FileLog& entry : entries) result.push_back(entry.path.filename().string());
        return result;
    }

    // Writes through the same SecureFile call the store uses, so the test controls the exact bytes
    // `load` will parse.
    void writeFile(const json& list) const { platform::SecureFile::writeAtomically(file(), asBytes(list.dump())); }

    testing::TempHome home_;
};

TEST_F(RecentFilesStoreTests, WithoutAListTheReceiveFolderSeedsItNewestFirst) {
    received("old.pdf", 1000, 7);
    received("new.jpg", 3000);
    received("tie-a.txt", 2000);
    received("tie-b.txt", 2000);
    // The hidden file, the `.partial` file with its meta file, the subfolder and the symlink must
    // all be skipped when seeding. That leaves 4 of the 9 entries.
    received(".hidden", 4000);
    received("half.mov.partial", 4000);
    received("half.mov.partial.meta.json", 4000);
    fs::create_directory(folder() / "subfolder");
    fs::create_symlink(folder() / "old.pdf", folder() / "link.pdf");

    const auto entries = RecentFilesStore::load(file(), folder(), 50);

    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].path.filename(), "new.jpg");
    // Equal modification times have no defined order, so the two tied files are compared as a set.
    const std::set<std::string> ties{entries[1].path.filename().string(), entries[2].path.filename().string()};
    EXPECT_EQ(ties, (std::set<std::string>{"tie-a.txt", "tie-b.txt"}));
    EXPECT_EQ(entries[3].path, folder() / "old.pdf");
    EXPECT_EQ(entries[3].bytes, 7);
    EXPECT_EQ(entries[3].date, Date(1000s));
    for (const FileLog& entry : entries) {
        EXPECT_EQ(entry.direction, FileLog::Direction::received);
        EXPECT_EQ(entry.peerName, "");
        EXPECT_EQ(entry.peerPubkey, std::nullopt);
        EXPECT_TRUE(platform::isUuidString(entry.id));
    }
    EXPECT_FALSE(fs::exists(file())) << "loading never writes";
    // A receive folder that does not exist gives an empty result rather than an error.
    EXPECT_TRUE(RecentFilesStore::load(file(), home_.root() / "no-such-folder", 50).empty());
}

TEST_F(RecentFilesStoreTests, SeedingKeepsTheNewestWithinTheLimit) {
    // Sixty files get times 1000 to 1059. With a limit of 50, seeding keeps file-59 down to
    // file-10 and drops file-0 through file-9.
    for (int i = 0; i < 60; ++i) received("file-" + std::to_string(i), 1000 + i);
    const auto entries = RecentFilesStore::load(file(), folder(), 50);
    ASSERT_EQ(entries.size(), 50u);
    EXPECT_EQ(entries.front().path.filename(), "file-59");
    EXPECT_EQ(entries.back().path.filename(), "file-10");
}

TEST_F(RecentFilesStoreTests, AStoredListDropsWhatIsGoneAndNeverSeeds) {
    received("seed-me.txt", 5000);
    json list = json::array();
    for (int i = 0; i < 10; ++i) {
        // Indices 3 and 7 name paths that are never created, so `load` must drop them. The other
        // indices get real files named by their number.
        const fs::path path =
            i == 3 || i == 7 ? folder() / ("gone-" + std::to_string(i)) : received(std::to_string(i), 100);
        list.push_back({{"path", path.string()},
                        {"bytes", i},
                        {"date", 1000.5 - i},
                        {"sent", i % 2 == 0},
                        {"peerName", "Pixel"},
                        {"peerPubkey", "key"}});
    }
    writeFile(list);

    const auto entries = RecentFilesStore::load(file(), folder(), 50);
    // The stored order is kept, with only the two missing entries removed.
    EXPECT_EQ(names(entries), (std::vector<std::string>{"0", "1", "2", "4", "5", "6", "8", "9"}));
    EXPECT_EQ(entries[2].direction, FileLog::Direction::sent);
    EXPECT_EQ(entries[2].bytes, 2);
    // For i = 2 the stored date is 998.5, which must read back as 998,500,000 microseconds, so
    // fractional seconds survive.
    EXPECT_EQ(entries[2].date, Date(std::chrono::microseconds(998'500'000)));
    EXPECT_EQ(entries[1].direction, FileLog::Direction::received);
    // Ids are not stored; each load generates fresh ones.
    EXPECT_NE(entries[0].id, RecentFilesStore::load(file(), folder(), 50)[0].id) << "every read gives new ids";
    // The limit also caps a stored list, not only a seeded one.
    EXPECT_EQ(RecentFilesStore::load(file(), folder(), 3).size(), 3u);

    writeFile(json::array());
    // An empty array is a valid list, so it suppresses seeding just as a non-empty list does.
    EXPECT_TRUE(RecentFilesStore::load(file(), folder(), 50).empty()) << "an empty list is not seeded";
}

TEST_F(RecentFilesStoreTests, AnUnreadableListIsLoggedAndSeeded) {
    received("seed.txt", 5000);
    struct Case {
        std::string text;
        std::string logged;
    };
    const Case cases[] = {
        {"[{\"path\":\"/x\",\"bytes\":1,\"date\":1,\"sent\":\"yes\",\"peerName\":\"P\"}]",
         "recent files unreadable: key \"sent\" is not a boolean"},
        {"[{\"path\":\"/x\",\"bytes\":1,\"sent\":true,\"peerName\":\"P\"}]",
         "recent files unreadable: key \"date\" missing"},
        {"{}", "recent files unreadable: the file is not a JSON array"},
    };
    // Each malformed list must produce exactly one log line naming the problem, and then fall back
    // to seeding `seed.txt`.
    for (const Case& c : cases) {
        platform::SecureFile::writeAtomically(file(), asBytes(c.text));
        testing::LogCapture log;
        EXPECT_EQ(names(RecentFilesStore::load(file(), folder(), 50)), std::vector<std::string>{"seed.txt"});
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.logged});
    }
    platform::SecureFile::writeAtomically(file(), asBytes("not json"));
    testing::LogCapture log;
    EXPECT_EQ(names(RecentFilesStore::load(file(), folder(), 50)), std::vector<std::string>{"seed.txt"});
    ASSERT_EQ(log.lines().size(), 1u);
    // The parse-error text comes from nlohmann's exception message, so only its prefix is checked.
    EXPECT_TRUE(log.lines()[0].starts_with("recent files unreadable: [json.exception.parse_error.101]"))
        << log.lines()[0];
}

TEST_F(RecentFilesStoreTests, SavingWritesEachEntryInTheListsFormPrivateToTheUser) {
    const fs::path sent = received("sent.pdf", 100);
    const fs::path got = received("got.jpg", 100);
    const std::vector<FileLog> entries{
        {.id = "A",
         .path = sent,
         .bytes = 12,
         .date = Date(1718000000s),
         .direction = FileLog::Direction::sent,
         .peerName = "Pixel",
         .peerPubkey = "key-1"},
        {.id = "B",
         .path = got,
         .bytes = 3,
         .date = Date(1717000000s),
         .direction = FileLog::Direction::received,
         .peerName = "your phone",
         .peerPubkey = std::nullopt},
    };
    RecentFilesStore::save(file(), entries);

    // Dates are saved as floating-point seconds and direction as a `sent` boolean. `peerPubkey` is
    // left out entirely when it is nullopt.
    EXPECT_EQ(json::parse(asText(platform::SecureFile::readAll(file()))), (json{{{"path", sent.string()},
                                                                                 {"bytes", 12},
                                                                                 {"date", 1718000000.0},
                                                                                 {"sent", true},
                                                                                 {"peerName", "Pixel"},
                                                                                 {"peerPubkey", "key-1"}},
                                                                                {{"path", got.string()},
                                                                                 {"bytes", 3},
                                                                                 {"date", 1717000000.0},
                                                                                 {"sent", false},
                                                                                 {"peerName", "your phone"}}}));
    // The list must be readable only by its owner (0600), and its folder must be 0700.
    EXPECT_EQ(testing::modeOf(file()), 0600);
    EXPECT_EQ(testing::modeOf(file().parent_path()), 0700);

    auto reread = RecentFilesStore::load(file(), folder(), 50);
    ASSERT_EQ(reread.size(), 2u);
    // Fresh ids come back on every load, so they are copied over. Every other field must
    // round-trip exactly.
    for (std::size_t i = 0; i < 2; ++i) reread[i].id = entries[i].id;
    EXPECT_EQ(reread, entries);
}

TEST_F(RecentFilesStoreTests, ANameThatIsNotUtf8IsSavedLossilyAndTheRestOfTheListWithIt) {
    received("ok.txt", 2000);
    received("caf\xE9.txt", 3000);  // Latin-1, as another program may have named it
    // Seeding puts the newer Latin-1 name (3000) first and `ok.txt` (2000) second.
    const std::vector<FileLog> seeded = RecentFilesStore::load(file(), folder(), 50);
    ASSERT_EQ(seeded.size(), 2u);
    FileLog named = seeded[0];
    named.peerName = "Pixel \xFF";
    // Bytes that are not valid UTF-8, in a path or a peer name, do not fail the save. They are
    // written as U+FFFD, and the rest of the list is still saved.
    RecentFilesStore::save(file(), {named, seeded[1]});

    const json saved = json::parse(asText(platform::SecureFile::readAll(file())));
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0]["path"], (folder() / "caf\uFFFD.txt").string());
    EXPECT_EQ(saved[0]["peerName"], "Pixel \uFFFD");
    EXPECT_EQ(saved[1]["path"], (folder() / "ok.txt").string());
    // The rewritten path with U+FFFD names no file on disk, so reloading drops that entry and
    // leaves only `ok.txt`.
    EXPECT_EQ(names(RecentFilesStore::load(file(), folder(), 50)), std::vector<std::string>{"ok.txt"});
}

}  // namespace
}  // namespace fernlatch::menu
