#include "DesktopPlatform/Quarantine.h"

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Support/LogCapture.h"
#include "Support/TempHome.h"

namespace fernlatch::platform {
namespace {

namespace fs = std::filesystem;
using fernlatch::testing::LogCapture;
using fernlatch::testing::TempHome;

// The attribute's value, or nullopt when the file has none.
std::optional<std::string> publisherOf(const fs::path& file) {
    char value[64];
    const ssize_t size = ::getxattr(file.c_str(), "user.xdg.publisher", value, sizeof value);
    if (size < 0) return std::nullopt;
    return std::string(value, static_cast<std::size_t>(size));
}

TEST(QuarantineTests, MarksTheFileWithThePublisherAndLeavesItsContent) {
    TempHome home;
    const fs::path file = home.root() / "Holiday.jpg";
    std::ofstream(file) << "picture";
    LogCapture log;
    markQuarantined(file);
    EXPECT_EQ(publisherOf(file), "FernLatch");
    markQuarantined(file);  // again, as a resumed file may be
    EXPECT_EQ(publisherOf(file), "FernLatch");
    EXPECT_EQ(fs::file_size(file), 7u);
    EXPECT_TRUE(log.lines().empty());
}

TEST(QuarantineTests, NeverFailsAndOnlyLogsWhatIsNotAMissingFeature) {
    TempHome home;
    const fs::path target = home.root() / "target";
    std::ofstream(target) << "x";
    const fs::path link = home.root() / "link";
    fs::create_symlink(target, link);
    LogCapture log;

    markQuarantined("/proc/self/comm");  // a file system without user attributes
    markQuarantined(link);
    markQuarantined(home.root() / "gone");
    EXPECT_EQ(publisherOf(target), std::nullopt) << "the link was not followed";
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "cannot mark " + link.string() + ": Operation not permitted",
                               "cannot mark " + (home.root() / "gone").string() + ": No such file or directory",
                           }));
}

}  // namespace
}  // namespace fernlatch::platform
