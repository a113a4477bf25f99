// The title of an outbox batch's notification, for each way a batch can end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FernLatchMenu/Services/SendTexts.h"

namespace fernlatch::menu {
namespace {

using Result = sendTexts::PhoneCount;

TEST(OutboxWatcherTests, TheSummaryTitleSaysWhatEachPhoneGot) {
    struct Case {
        std::vector<std::filesystem::path> files;
        std::vector<Result> results;
        std::string title;
    };
    // Only the single-file case uses the file's name (photo.jpg); every other title counts files,
    // so only the number of paths matters there.
    const std::vector<std::filesystem::path> one{"/o/B1/photo.jpg"};
    const std::vector<std::filesystem::path> two{"/o/B1/a.pdf", "/o/B1/b.pdf"};
    const std::vector<std::filesystem::path> three{"/o/B1/a", "/o/B1/b", "/o/B1/c"};
    // One phone short of the total asks for a new share, even at 0 of 1. Equal counts on several
    // phones give one "Sent" title with the names joined by commas, and one file to two phones is
    // counted, not named. Different counts give a "Shared" title with each phone's count out of
    // the total, e.g. Pixel 3 and Tab 1 of three files.
    const std::vector<Case> cases{
        {one, {{"Pixel", 1}}, "Sent photo.jpg to Pixel"},
        {two, {{"Pixel", 2}}, "Sent 2 files to Pixel"},
        {three, {{"Pixel", 2}}, "Sent 2 of 3 files to Pixel. Share the rest again."},
        {one, {{"Pixel", 0}}, "Sent 0 of 1 files to Pixel. Share the rest again."},
        {two, {{"Pixel", 2}, {"Tab", 2}}, "Sent 2 files to Pixel, Tab"},
        {one, {{"Pixel", 1}, {"Tab", 1}}, "Sent 1 file to Pixel, Tab"},
        {three, {{"Pixel", 3}, {"Tab", 1}}, "Shared 3 files: Pixel 3 of 3, Tab 1 of 3"},
        {one, {{"Pixel", 0}, {"Tab", 1}}, "Shared 1 file: Pixel 0 of 1, Tab 1 of 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(sendTexts::batchSummary(c.files, c.results), c.title);
}

}  // namespace
}  // namespace fernlatch::menu
