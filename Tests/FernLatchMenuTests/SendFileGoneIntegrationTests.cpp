// The popover's send when a file of the send is no longer there by the time its turn comes: the card
// says so rather than blaming the phone, the phone still gets the other files, and no retry is offered.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "FernLatchMenu/Services/SendQueue.h"
#include "FernLatchMenuTests/MenuTesting.h"
#include "FernLatchMenuTests/ServiceTesting.h"
#include "SupportCore/SimulatedPhone.h"

namespace fernlatch::menu {
namespace {

namespace fs = std::filesystem;
using fernlatch::testing::SimulatedPhone;
using Phase = SendQueue::Phase;

class SendFileGoneIntegrationTests : public ::testing::Test, protected testing::SendingHome {
protected:
    fs::path file(const std::string& name) {
        return testing::writeFile(home.home.root() / "files" / name, testing::patternBytes(3000, 1));
    }

    // The names of the files that entered the recent files.
    std::vector<std::string> sent;
    Subscription recentWatch = testing::watchRecordedFiles(
        *appState, [this](const FileLog& entry) { sent.push_back(entry.path.filename().string()); });
};

TEST_F(SendFileGoneIntegrationTests, AFileThatIsNoLongerThereIsNamedAndTheOthersStillGo) {
    struct Gone {
        std::vector<std::string> files;
        std::vector<std::string> sent;
        std::string message;
    };
    const std::vector<Gone> cases{
        {{"gone.txt"}, {}, "gone.txt is no longer there."},
        {{"a.bin", "gone.txt", "b.bin"}, {"a.bin", "b.bin"}, "gone.txt is no longer there."},
    };
    for (const Gone& test : cases) {
        SCOPED_TRACE(test.files.size());
        SimulatedPhone pixel;
        sent.clear();
        std::vector<fs::path> paths;
        for (const std::string& name : test.files) {
            paths.push_back(file(name));
            if (name == "gone.txt") fs::remove(paths.back());
        }
        ASSERT_TRUE(popoverSends.send(paths, {pixel.peerRecord().withHostname("Pixel")}));
        ASSERT_TRUE(testing::waitUntil([this] { return !queue.isBusy(); }));
        EXPECT_EQ(phases.back(), Phase::failed(test.message, "Pixel"));
        // Files go side by side, so they may end in either order.
        std::ranges::sort(sent);
        EXPECT_EQ(sent, test.sent);
        EXPECT_TRUE(notifier.calls.empty()) << "no retry is offered";
    }
}

}  // namespace
}  // namespace fernlatch::menu
