/*
 * Checks how findShareEntry picks the share entry from folders searched in the order given, and
 * how statusLine turns the resulting state into text. The fixture lays out three application
 * folders under a temporary home and writes the file named by shareEntryFileName into whichever
 * folder a case asks for. The table test clears all three folders before each case and compares
 * the state found. A separate test reads the program from the entry's Exec line.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FernLatchCore/ShareEntry.h"
#include "Support/TempHome.h"

namespace fernlatch {
namespace {

namespace fs = std::filesystem;

// An installed entry with no Hidden key. It carries NoDisplay=true, and the cases still expect
// enabled, so NoDisplay does not switch the entry off.
constexpr char installedEntry[] = "[Desktop Entry]\nType=Application\nName=FernLatch\nNoDisplay=true\n";

class ShareEntryTests : public ::testing::Test {
protected:
    // Folders in lookup order: the user's, then two shared ones.
    fs::path user() const { return home_.root() / "user" / "applications"; }
    fs::path local() const { return home_.root() / "local" / "applications"; }
    fs::path system() const { return home_.root() / "system" / "applications"; }
    // The cases' folder indices refer to this list: 0 is the user's folder and 2 is the last
    // shared one.
    std::vector<fs::path> folders() const { return {user(), local(), system()}; }

    // Creates the folder first, because the temporary home starts empty. The ofstream is a
    // temporary, so the file is flushed and closed before write returns.
    void write(const fs::path& folder, const std::string& content) {
        fs::create_directories(folder);
        std::ofstream(folder / shareEntryFileName) << content;
    }

    testing::TempHome home_;
};

TEST_F(ShareEntryTests, TheFirstEntryFoundDecides) {
    const struct {
        const char* why;
        std::vector<std::pair<int, std::string>> entries;  // folder index, content
        ShareEntryState expected;
    } cases[] = {
        {"no entry anywhere", {}, ShareEntryState::absent},
        {"installed for the user", {{0, installedEntry}}, ShareEntryState::enabled},
        {"installed for everyone", {{2, installedEntry}}, ShareEntryState::enabled},
        {"switched off by the user's own copy",
         {{0, "[Desktop Entry]\nHidden=true\n"}, {2, installedEntry}},
         ShareEntryState::hidden},
        {"spaces around the equals sign", {{1, "[Desktop Entry]\nHidden = true\n"}}, ShareEntryState::hidden},
        {"Hidden=false", {{0, "[Desktop Entry]\nHidden=false\n"}}, ShareEntryState::enabled},
        {"a later entry does not count",
         {{1, installedEntry}, {2, "[Desktop Entry]\nHidden=true\n"}},
         ShareEntryState::enabled},
        {"Hidden in another group",
         {{0, "[Desktop Entry]\nName=FernLatch\n[Desktop Action x]\nHidden=true\n"}},
         ShareEntryState::enabled},
        {"a commented-out Hidden", {{0, "[Desktop Entry]\n# Hidden=true\n"}}, ShareEntryState::enabled},
        {"a folder of that name is no entry",
         {{-1, ""}, {2, "[Desktop Entry]\nHidden=true\n"}},
         ShareEntryState::hidden},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Removing each applications folder's parent resets everything, so an entry from an
        // earlier case cannot decide a later one.
        fs::remove_all(home_.root() / "user");
        fs::remove_all(home_.root() / "local");
        fs::remove_all(home_.root() / "system");
        for (const auto& [index, content] : c.entries) {
            // A negative index puts a directory at the user's entry path instead of a file.
            // findShareEntry has to pass over it and reach the shared folder's Hidden entry, which
            // gives the expected hidden.
            if (index < 0) {
                fs::create_directories(user() / shareEntryFileName);
            } else {
                write(folders()[static_cast<std::size_t>(index)], content);
            }
        }
        EXPECT_EQ(findShareEntry(folders()).state, c.expected);
    }
}

TEST_F(ShareEntryTests, StatusLinesAreWhatTheSettingsWindowReads) {
    // Compared exactly, trailing newline included: enabled gets a leading '+', hidden a leading
    // '-', and absent yields an empty string.
    EXPECT_EQ(statusLine(ShareEntryState::enabled), "+ com.pellwick.fernlatch.share\n");
    EXPECT_EQ(statusLine(ShareEntryState::hidden), "- com.pellwick.fernlatch.share\n");
    EXPECT_EQ(statusLine(ShareEntryState::absent), "");
}

// The menus run what the entry runs: the program of its own group's Exec line.
TEST_F(ShareEntryTests, TheProgramIsWhatTheEntrysExecLineStarts) {
    // The entry's own group sits between two action groups that have their own Exec, so only the
    // Exec under [Desktop Entry] may count. The quoted path contains a space, and the %U after it
    // is not part of the program.
    write(user(),
          "[Desktop Action other]\nExec=other\n[Desktop Entry]\nExec=\"/opt/my apps/fernlatch-share\" %U\n"
          "[Desktop Action later]\nExec=later\n");
    EXPECT_EQ(findShareEntry(folders()).program, "/opt/my apps/fernlatch-share");
    // Overwriting the user's copy with a hidden entry that has no Exec line leaves the program
    // empty.
    write(user(), "[Desktop Entry]\nHidden=true\n");
    EXPECT_EQ(findShareEntry(folders()).program, "");
}

}  // namespace
}  // namespace fernlatch
