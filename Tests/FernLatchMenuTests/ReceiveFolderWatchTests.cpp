#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchMenu/Services/ReceiveFolderWatch.h"
#include "FernLatchMenuTests/MenuTesting.h"
#include "Support/LogCapture.h"
#include "Support/WriteProtect.h"
#include "SupportQt/ManualClock.h"

namespace fernlatch::menu {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

// The receive service as the watch sees it: its failed connections, and whatever would restart it.
class ReceiverStandIn : public ReceiveControl {
public:
    void start() override { calls.push_back("start"); }
    void stop() override { calls.push_back("stop"); }
    void restart() override { calls.push_back("restart"); }
    bool hasTransfers() const override { return false; }
    void failConnection(const std::string& why) { connectionFailed_.notify(why); }

    Calls calls;
};

class ReceiveFolderWatchTests : public ::testing::Test {
protected:
    ReceiveFolderWatchTests() {
        home_.preferences->saveFolder = folder_;
        state_->setReceiver(&receiver_);
    }

    const std::optional<std::string>& problem() const { return state_->receiveFolderProblem().value(); }

    testing::MenuHome home_;
    std::unique_ptr<AppState> state_ = home_.makeState();
    ReceiverStandIn receiver_;
    testing::RecordingNotifier notifier_;
    fernlatch::testing::ManualClock clock_;
    ReceiveFolderWatch watch_{*state_, receiver_, notifier_, clock_};
    const fs::path folder_ = home_.home.root() / "Received";
};

TEST_F(ReceiveFolderWatchTests, AFolderThatCannotTakeFilesSaysWhyOnceAndAGoneOneIsMadeAgain) {
    struct Case {
        std::string what;
        std::function<void(const fs::path&)> arrange;
        std::optional<std::string> problem;
    };
    const std::vector<Case> cases{
        {"gone", [](const fs::path&) {}, std::nullopt},
        {"gone with its parents", [](const fs::path& folder) { fs::remove_all(folder.parent_path()); }, std::nullopt},
        {"a file in its place",
         [](const fs::path& folder) {
             fs::create_directories(folder.parent_path());
             std::ofstream(folder) << "x";
         },
         "A file is in the place of the receive folder."},
        {"a file in the place of its parent",
         [](const fs::path& folder) {
             fs::create_directories(folder.parent_path().parent_path());
             std::ofstream(folder.parent_path()) << "x";
         },
         "The receive folder couldn't be made: Not a directory."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const fs::path folder = home_.home.root() / "cases" / test.what / "Received";
        test.arrange(folder);
        const ReceiveFolderWatch::Prepared prepared = ReceiveFolderWatch::prepare(folder);
        EXPECT_EQ(prepared.problem, test.problem);
        EXPECT_EQ(prepared.made, !test.problem);
        EXPECT_EQ(fs::is_directory(folder), !test.problem);
    }

    fs::create_directories(folder_);
    {
        const fernlatch::testing::WriteProtect readOnly(folder_);
        EXPECT_EQ(ReceiveFolderWatch::prepare(folder_).problem, "The receive folder is read-only.");
    }
    EXPECT_EQ(ReceiveFolderWatch::prepare(folder_).problem, std::nullopt);
    EXPECT_FALSE(ReceiveFolderWatch::prepare(folder_).made);
}

// The log says a folder was made again only when it was: not the first time a folder is made.
TEST_F(ReceiveFolderWatchTests, OnlyAFolderThatWasThereBeforeIsMadeAgain) {
    const fernlatch::testing::LogCapture log;
    watch_.start();
    EXPECT_TRUE(fs::is_directory(folder_));
    clock_.advance(ReceiveFolderWatch::checkInterval);
    fs::remove(folder_);
    clock_.advance(ReceiveFolderWatch::checkInterval);
    home_.preferences->saveFolder = home_.home.root() / "Other";
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"receive folder made", "receive folder made again", "receive folder made"}));
}

TEST_F(ReceiveFolderWatchTests, TheStatusFollowsTheFolderAndTheReceiveServiceIsLeftRunning) {
    std::ofstream(folder_) << "in the way";
    watch_.start();
    EXPECT_EQ(problem(), "A file is in the place of the receive folder.");
    EXPECT_EQ(notifier_.calls,
              Calls{"message Can't save received files | A file is in the place of the receive folder."});

    // Told once; the next looks find the same.
    clock_.advance(2 * ReceiveFolderWatch::checkInterval);
    EXPECT_EQ(notifier_.calls.size(), 1U);

    // Once the file is gone, the next look makes the folder.
    fs::remove(folder_);
    clock_.advance(ReceiveFolderWatch::checkInterval);
    EXPECT_EQ(problem(), std::nullopt);
    EXPECT_TRUE(fs::is_directory(folder_));

    // Deleted while the service runs: a failed connection looks at once, before the next tick.
    state_->setReceiveStatus(AppState::ReceiveStatus::listening(47819));
    fs::remove(folder_);
    receiver_.failConnection("file write failed: No such file or directory");
    EXPECT_TRUE(fs::is_directory(folder_));

    // Read-only: said, and cleared once it can be written again; a listening service is left alone.
    {
        const fernlatch::testing::WriteProtect readOnly(folder_);
        clock_.advance(ReceiveFolderWatch::checkInterval);
        EXPECT_EQ(problem(), "The receive folder is read-only.");
    }
    clock_.advance(ReceiveFolderWatch::checkInterval);
    EXPECT_EQ(problem(), std::nullopt);
    // The service never stopped on the folder (texts need none), so nothing restarts it.
    EXPECT_TRUE(receiver_.calls.empty());
    EXPECT_EQ(notifier_.calls.back(), "message Can't save received files | The receive folder is read-only.");

    // Another folder is looked at as soon as it is chosen.
    const fs::path other = home_.home.root() / "Other";
    home_.preferences->saveFolder = other;
    EXPECT_TRUE(fs::is_directory(other));
}

}  // namespace
}  // namespace fernlatch::menu
