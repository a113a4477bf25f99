/*
 * Tests LeftoverFiles::removeInterruptedWrites, which deletes the temporaries of interrupted
 * writes from a folder and returns their names. The fixture creates Downloads/FernLatch under a
 * temporary home and gives each file a modification time set back from one captured now_. The same
 * now_ is passed to the cleanup, so each age is exact. The check compares the returned names, and
 * what remains in the folder, with each case's expectation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "FernLatchMenu/Models/LeftoverFiles.h"
#include "Support/TempHome.h"

namespace fernlatch::menu {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file left `age` before now, and whether the cleanup is to remove it.
struct Leftover {
    std::string name;
    std::chrono::system_clock::duration age;
    bool removed;
};

class LeftoverFilesTests : public ::testing::Test {
protected:
    LeftoverFilesTests() { fs::create_directories(folder()); }

    fs::path folder() const { return home_.home() / "Downloads" / "FernLatch"; }

    // A file in the folder, last written `age` before now.
    void file(const std::string& name, std::chrono::system_clock::duration age) const {
        // The stream is a temporary, so it flushes and closes at the end of this statement. Its
        // write therefore cannot move the timestamp set on the next line.
        std::ofstream(folder() / name) << "x";
        // from_sys converts the system time to the file clock, so a file with an age of 2min is
        // stamped exactly two minutes before now_.
        fs::last_write_time(folder() / name, std::chrono::file_clock::from_sys(now_ - age));
    }

    // Checks that `removed` names exactly the cases to remove, sorted, and that the rest (and `alsoKept`) remain.
    void expectRemoved(const std::vector<Leftover>& cases, std::vector<std::string> removed,
                       std::set<std::string> alsoKept = {}) const {
        std::vector<std::string> expected;
        for (const Leftover& c : cases) {
            if (c.removed) {
                expected.push_back(c.name);
            } else {
                alsoKept.insert(c.name);
            }
        }
        // Both lists are sorted because the cleanup returns names in directory order, which is not
        // fixed.
        std::ranges::sort(expected);
        std::ranges::sort(removed);
        EXPECT_EQ(removed, expected);
        // What remains must be exactly the cases that are kept plus alsoKept, so any stray file
        // also fails the check.
        EXPECT_EQ(remaining(), alsoKept);
    }

    std::set<std::string> remaining() const {
        std::set<std::string> names;
        // Lists only the folder's direct entries, so the directory created in the test counts as
        // one name.
        for (const auto& entry : fs::directory_iterator(folder())) names.insert(entry.path().filename().string());
        return names;
    }

    fernlatch::testing::TempHome home_;
    // Captured once, so file ages and the cleanup's cutoff use the same instant.
    const std::chrono::system_clock::time_point now_ = std::chrono::system_clock::now();
};

// Only names of the form dot, name, dot, six letters or digits that are at least a minute old go.
// A 10s-old match stays, and so do a five-character suffix, a hyphen, a plain name and a name with
// no suffix.
TEST_F(LeftoverFilesTests, TemporariesOfInterruptedWritesGoOnceTheyAreAMinuteOld) {
    const std::vector<Leftover> cases = {
        {".clips.json.Ab3xYz", 2min, true},
        {".recent-files.json.000000", 1h, true},
        {".noise_static.bin.zzzzzz", 24h, true},
        {".clips.json.Ab3xYq", 10s, false},  // a write under way, perhaps another copy's
        {"clips.json", 24h, false},
        {".clips.json.Ab3xY", 24h, false},
        {".clips.json.Ab3x-z", 24h, false},
        {".hidden", 24h, false},
    };
    for (const Leftover& c : cases) file(c.name, c.age);
    // A directory and a symlink whose names fit the pattern stay, so only regular files are
    // removed.
    fs::create_directory(folder() / ".folder.abcdef");
    fs::create_symlink(folder() / "clips.json", folder() / ".link.abcdef");

    expectRemoved(cases, LeftoverFiles::removeInterruptedWrites(folder(), now_), {".folder.abcdef", ".link.abcdef"});
    // A folder that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(LeftoverFiles::removeInterruptedWrites(home_.home() / "nowhere", now_).empty());
}

}  // namespace
}  // namespace fernlatch::menu
