/*
 * Checks the path functions against the environment. Each case sets HOME and the XDG variables,
 * telling an unset variable from one set empty, then compares every derived folder with what the
 * case expects. A TempHome is created before any variable changes so the originals come back
 * afterwards, and the last test checks that it does this. Separate tests cover the XDG_DATA_DIRS
 * list and the fallback from HOME to the password database.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Paths.h"
#include "Support/TempHome.h"

namespace fernlatch::platform {
namespace {

using Variable = std::optional<std::string>;  // nullopt: unset

// A nullopt unsets the variable instead of setting it empty. The cases need both states: for the
// XDG folders they behave alike, but an empty app group override removes the group folder
// altogether.
void assign(const char* name, const Variable& value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

// Turns an optional path into an optional string so EXPECT_EQ can compare it with the string
// expectations; nullopt stays nullopt.
std::optional<std::string> text(const std::optional<std::filesystem::path>& path) {
    if (!path) return std::nullopt;
    return path->string();
}

TEST(PathsTests, FollowTheXdgRulesAndTheAppGroupOverride) {
    // Empty and relative XDG values fall back to the folders under HOME. The runtime folder has no
    // fallback, so those cases expect nullopt. The group folder follows the data home unless the
    // override is set.
    const struct {
        const char* why;
        Variable dataHome, configHome, runtimeDir, appGroup;
        std::string expectedData, expectedConfig;
        std::optional<std::string> expectedRuntime, expectedAppGroup;
    } cases[] = {
        // One case is two lines, the settings then the expected folders.
        // clang-format off
        {"nothing set", {}, {}, {}, {},
         "/home/ada/.local/share", "/home/ada/.config", {}, "/home/ada/.local/share/group.com.pellwick.fernlatch"},
        {"absolute XDG folders", "/xdg/data", "/xdg/config", "/run/user/1000", {},
         "/xdg/data", "/xdg/config", "/run/user/1000", "/xdg/data/group.com.pellwick.fernlatch"},
        {"empty XDG folders", "", "", "", {},
         "/home/ada/.local/share", "/home/ada/.config", {}, "/home/ada/.local/share/group.com.pellwick.fernlatch"},
        {"relative XDG folders", "data", "./config", "run", {},
         "/home/ada/.local/share", "/home/ada/.config", {}, "/home/ada/.local/share/group.com.pellwick.fernlatch"},
        {"app group override", "/xdg/data", {}, {}, "/srv/group",
         "/xdg/data", "/home/ada/.config", {}, "/srv/group"},
        {"app group override set empty", "/xdg/data", {}, {}, "",
         "/xdg/data", "/home/ada/.config", {}, {}},
        // clang-format on
    };

    // Declared before the loop changes any variable, so its destructor puts back what the loop
    // leaves behind.
    testing::TempHome restoresTheEnvironment;
    // The cases run in turn in one process, so a value cached from an earlier call would show up.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Set again on every pass because each case's fallback expectations are built from this
        // home.
        assign("HOME", "/home/ada");
        assign("XDG_DATA_HOME", c.dataHome);
        assign("XDG_CONFIG_HOME", c.configHome);
        assign("XDG_RUNTIME_DIR", c.runtimeDir);
        assign("FERNLATCH_APP_GROUP_DIR", c.appGroup);

        EXPECT_EQ(homeDir(), "/home/ada");
        EXPECT_EQ(dataHome(), c.expectedData);
        EXPECT_EQ(configHome(), c.expectedConfig);
        EXPECT_EQ(text(runtimeDir()), c.expectedRuntime);
        // The application support and config folders are the data and config homes plus
        // "FernLatch", so they follow every fallback above.
        EXPECT_EQ(applicationSupportDir(), c.expectedData + "/FernLatch");
        EXPECT_EQ(configDir(), c.expectedConfig + "/FernLatch");
        EXPECT_EQ(text(appGroupDir()), c.expectedAppGroup);
    }
}

// Relative and empty entries are dropped, order is kept, and a trailing slash stays as written.
// Unset or empty gives the two defaults, but a list whose entries are all relative gives an empty
// list rather than the defaults.
TEST(PathsTests, DataDirsKeepTheAbsoluteEntriesOfXdgDataDirsInOrder) {
    using Folders = std::vector<std::filesystem::path>;
    const struct {
        Variable value;
        Folders expected;
    } cases[] = {
        {{}, {"/usr/local/share", "/usr/share"}},
        {"", {"/usr/local/share", "/usr/share"}},
        {"/opt/share:/usr/share/", {"/opt/share", "/usr/share/"}},
        {"relative:/b::./c:/a:", {"/b", "/a"}},
        {"relative", {}},
    };
    // The value is copied into a Variable at once, since the later setenv calls may change the
    // memory this pointer refers to. There is no TempHome here, so the test restores the variable
    // itself.
    const char* saved = ::getenv("XDG_DATA_DIRS");
    const Variable restore = saved ? Variable(saved) : std::nullopt;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        assign("XDG_DATA_DIRS", c.value);
        EXPECT_EQ(dataDirs(), c.expected);
    }
    // EXPECT_EQ does not leave the test, so this runs even after a failed case.
    assign("XDG_DATA_DIRS", restore);
}

TEST(PathsTests, HomeFallsBackToThePasswordEntry) {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[16384];
    // Reads the user's home from the password database to learn what homeDir must fall back to.
    ASSERT_EQ(getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found), 0);
    ASSERT_NE(found, nullptr) << "the test user has no password entry";

    testing::TempHome restoresTheEnvironment;
    // The TempHome points XDG_CONFIG_HOME into itself; unsetting it makes configDir fall back to
    // the home, which shows that it uses the same password-entry home.
    assign("XDG_CONFIG_HOME", std::nullopt);
    // Both an unset and an empty HOME must fall back to the password entry.
    for (const Variable& home : {Variable{}, Variable{""}}) {
        assign("HOME", home);
        EXPECT_EQ(homeDir(), found->pw_dir);
        EXPECT_EQ(configDir(), std::filesystem::path(found->pw_dir) / ".config" / "FernLatch");
    }
}

TEST(PathsTests, TempHomePointsEveryLocationIntoItsFolder) {
    testing::TempHome home;
    EXPECT_EQ(homeDir(), home.home());
    EXPECT_EQ(applicationSupportDir(), home.dataHome() / "FernLatch");
    EXPECT_EQ(appGroupDir(), home.dataHome() / "group.com.pellwick.fernlatch");
    EXPECT_EQ(configDir(), home.configHome() / "FernLatch");
    EXPECT_EQ(runtimeDir(), home.runtimeDir());
    // The runtime folder is made accessible to its owner only, mode 0700.
    EXPECT_EQ(std::filesystem::status(home.runtimeDir()).permissions(), std::filesystem::perms::owner_all);
}

// The variables are prepared in both states before the TempHome exists. One set variable is hidden
// inside its scope and comes back afterwards, and one unset variable is unset again afterwards,
// although TempHome gives it a value.
TEST(PathsTests, TempHomeRestoresTheEnvironmentAndRemovesItsFolder) {
    ::setenv("FERNLATCH_APP_GROUP_DIR", "/before", 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::path root;
    {
        testing::TempHome home;
        root = home.root();
        EXPECT_EQ(::getenv("FERNLATCH_APP_GROUP_DIR"), nullptr);
    }
    EXPECT_STREQ(::getenv("FERNLATCH_APP_GROUP_DIR"), "/before");
    EXPECT_EQ(::getenv("XDG_RUNTIME_DIR"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(root));
    ::unsetenv("FERNLATCH_APP_GROUP_DIR");
}

}  // namespace
}  // namespace fernlatch::platform
