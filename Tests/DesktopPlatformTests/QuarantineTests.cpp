/*
 * Checks markQuarantined, which tags a received file with an extended attribute naming the
 * publisher, read back by publisherOf. Marking never throws: a file system without user attributes
 * is passed over silently, while other failures leave one log line each.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DesktopPlatform/Quarantine.h"
#include "Support/FileChecks.h"
#include "Support/LogCapture.h"
#include "Support/TempHome.h"

namespace fernlatch::platform {
namespace {

namespace fs = std::filesystem;
using fernlatch::testing::LogCapture;
using fernlatch::testing::publisherOf;
using fernlatch::testing::TempHome;

TEST(QuarantineTests, MarksTheFileWithThePublisherAndLeavesItsContent) {
    TempHome home;
    const fs::path file = home.root() / "Holiday.jpg";
    std::ofstream(file) << "picture";
    LogCapture log;
    markQuarantined(file);
    EXPECT_EQ(publisherOf(file), "FernLatch");
    markQuarantined(file);  // again, as a resumed file may be
    EXPECT_EQ(publisherOf(file), "FernLatch");
    // Seven bytes, the length of "picture", show the content was left alone.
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

    // Expected to leave no log line, since the missing feature does not count as a failure.
    markQuarantined("/proc/self/comm");  // a file system without user attributes
    markQuarantined(link);
    markQuarantined(home.root() / "gone");
    // Marking the link is refused rather than tagging its target.
    EXPECT_EQ(publisherOf(target), std::nullopt) << "the link was not followed";
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "cannot mark " + link.string() + ": Operation not permitted",
                               "cannot mark " + (home.root() / "gone").string() + ": No such file or directory",
                           }));
}

}  // namespace
}  // namespace fernlatch::platform
