/*
 * Checks ShareMenus, which writes one menu file for each file manager under the user's data
 * folder, each naming a helper program path. Every call builds a fresh ShareMenus over the
 * temporary home's data folder, so the tests see only what is on disk. They check where the files
 * go and their modes, that the content names the helper, and that writing again replaces stale or
 * damaged files. They also check that follow writes or removes the menus according to a
 * ShareEntry.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FernLatchCore/ShareMenus.h"
#include "Platform/SecureFile.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"

namespace fernlatch {
namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& file) {
    return std::string(asText(platform::SecureFile::readAll(file)));
}

class ShareMenusTests : public ::testing::Test {
protected:
    // Returns a new instance on each call. Nothing is kept between calls except the files on disk,
    // so write, remove and follow all act through the file system.
    ShareMenus menus() const { return ShareMenus(home_.dataHome()); }

    testing::TempHome home_;
};

TEST_F(ShareMenusTests, EachFileManagerGetsItsFileUnderTheUsersDataFolder) {
    const fs::path data = home_.dataHome();
    // files() has a fixed order: script, service menu, action, then send-to entry. The other tests
    // index into it by that order and rely on the modes array matching it.
    EXPECT_EQ(menus().files(),
              (std::vector<fs::path>{
                  data / "nautilus/scripts/Send with FernLatch", data / "kio/servicemenus/fernlatch-share.desktop",
                  data / "nemo/actions/fernlatch-share.nemo_action", data / "Thunar/sendto/fernlatch-share.desktop"}));
    // Written once; every later check reads the files this call produced.
    menus().write("/home/ada/.local/bin/fernlatch-share");
    // GNOME Files lists only executable scripts, and KIO runs only executable service menus of the user's.
    const mode_t modes[] = {0755, 0755, 0644, 0644};
    for (std::size_t i = 0; i < 4; ++i) {
        const fs::path file = menus().files()[i];
        // Masking with 07777 drops the file-type bits, so only the permission bits are compared.
        EXPECT_EQ(testing::modeOf(file) & 07777, modes[i]) << file;
        EXPECT_NE(contentOf(file).find("/home/ada/.local/bin/fernlatch-share"), std::string::npos) << file;
    }
    const std::string nemo = contentOf(menus().files()[2]);
    // Keys are searched with a newline on both sides, so a key that merely starts or ends the same
    // way cannot pass the check.
    EXPECT_NE(nemo.find("\nName=Send with FernLatch\n"), std::string::npos);
    EXPECT_NE(nemo.find("\nDependencies=/home/ada/.local/bin/fernlatch-share;\n"), std::string::npos);
    const std::string dolphin = contentOf(menus().files()[1]);
    // Offered on folders as well as files, as GNOME Files' script and Thunar's entry are.
    EXPECT_NE(dolphin.find("\nMimeType=all/all;\n"), std::string::npos);
    EXPECT_NE(nemo.find("\nExtensions=any;\n"), std::string::npos);
    EXPECT_NE(dolphin.find("\nTryExec=/home/ada/.local/bin/fernlatch-share\n"), std::string::npos);
    // Exec quotes the helper path and adds the %U field code, while TryExec holds the bare path.
    EXPECT_NE(dolphin.find("\nExec=\"/home/ada/.local/bin/fernlatch-share\" %U\n"), std::string::npos);
}

// After an update or a move the helper is elsewhere: the menus are written again for the new one, and a
// file the user broke is mended.
TEST_F(ShareMenusTests, WritingAgainFollowsTheHelperAndMendsTheFiles) {
    menus().write("/opt/old/fernlatch-share");
    const fs::path script = menus().files()[0];
    // Stripping the execute bits from the script and cutting the send-to entry down to a bare
    // header leave two broken files. The second write has to bring back mode 0755 and the full
    // content.
    fs::permissions(script, fs::perms::owner_read | fs::perms::owner_write);
    std::ofstream(menus().files()[3]) << "[Desktop Entry]\n";
    menus().write("/opt/new/fernlatch-share");
    EXPECT_EQ(testing::modeOf(script) & 07777, 0755);
    for (const fs::path& file : menus().files()) {
        // Each file is checked for any trace of the old path as well as for the new one, so
        // appending to a stale file would fail.
        EXPECT_EQ(contentOf(file).find("/opt/old/"), std::string::npos) << file;
        EXPECT_NE(contentOf(file).find("/opt/new/fernlatch-share"), std::string::npos) << file;
    }
}

TEST_F(ShareMenusTests, TheMenusFollowTheEntrysSwitch) {
    // menusBefore sets up the disk and follow applies the entry. Only hidden removes the menus,
    // only enabled with a program writes them, and absent leaves whatever was there.
    const struct {
        const char* name;
        ShareEntry entry;
        bool menusBefore;
        bool menusAfter;
    } cases[] = {
        {"on", {ShareEntryState::enabled, "/usr/bin/fernlatch-share"}, false, true},
        {"switched off", {ShareEntryState::hidden, ""}, true, false},
        {"switched off, nothing written yet", {ShareEntryState::hidden, ""}, false, false},
        {"no entry: a copy from a build folder leaves the installed menus", {ShareEntryState::absent, ""}, true, true},
        {"no entry", {ShareEntryState::absent, ""}, false, false},
        {"an entry without a program", {ShareEntryState::enabled, ""}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove() first, so each case starts with no menu files whatever the previous case left.
        menus().remove();
        // Written for a fixed path, so the starting state does not depend on the case's entry.
        if (c.menusBefore) menus().write("/usr/bin/fernlatch-share");
        menus().follow(c.entry);
        for (const fs::path& file : menus().files()) EXPECT_EQ(fs::exists(file), c.menusAfter) << file;
    }
}

}  // namespace
}  // namespace fernlatch
