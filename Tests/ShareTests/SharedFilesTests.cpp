#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Share/SharedFiles.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"

namespace fernlatch::share {
namespace {

namespace fs = std::filesystem;

TEST(SharedFilesTests, FileUrisAndExistingPathsAreFilesAndEverythingElseIsNot) {
    testing::TempHome home;
    fs::create_directories(home.root() / "a");
    std::ofstream(home.root() / "a" / "report.pdf") << "pdf";
    fs::create_symlink("/nonexistent/target", home.root() / "dangling");
    testing::WorkingFolderScope inside(home.root());

    const struct {
        std::string argument;
        std::vector<fs::path> expected;
    } cases[] = {
        {"file:///home/ada/report%202.pdf", {"/home/ada/report 2.pdf"}},
        {"FILE://localhost/srv/x", {"/srv/x"}},
        {"file://LocalHost/srv/x", {"/srv/x"}},
        {"file:/srv/single-slash", {"/srv/single-slash"}},
        {"file:///srv/caf%C3%A9%e9", {"/srv/caf\xC3\xA9\xE9"}},
        {"file:///srv/a%3Fb?query#part", {"/srv/a?b"}},
        {"file://otherhost/srv/x", {}},
        {"file://localhost.example/srv/x", {}},
        {"file:relative/path", {}},
        {"file:///srv/bad%2", {}},
        {"file:///srv/bad%zz", {}},
        {"file:///srv/nul%00byte", {}},
        {"a/report.pdf", {home.root() / "a" / "report.pdf"}},
        {home.root().string() + "/a", {home.root() / "a"}},
        {"dangling", {home.root() / "dangling"}},
        {"a/missing.pdf", {}},
        {"Hello, this is some shared text", {}},
        {"https://example.com/report.pdf", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(sharedFiles({c.argument}), c.expected);
    }
}

TEST(SharedFilesTests, KeepsTheOrderOfTheArguments) {
    EXPECT_EQ(sharedFiles({"file:///b", "text", "file:///a", "file:///b"}), (std::vector<fs::path>{"/b", "/a", "/b"}));
}

}  // namespace
}  // namespace fernlatch::share
