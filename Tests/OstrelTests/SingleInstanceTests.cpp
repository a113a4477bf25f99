#include <QString>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "Ostrel/RunningCopies.h"
#include "Ostrel/SingleInstance.h"
#include "Support/ChildProcess.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using fernlatch::testing::ChildProcess;

// Another program, started now; it says "ready" and then sleeps as `program` (default: sleep itself).
ChildProcess otherProgram(const std::string& program = "sleep") {
    return ChildProcess({"sh", "-c", "echo ready; exec \"$0\" 60", program});
}

std::uint64_t ticksNow() {
    std::ifstream uptime("/proc/uptime");
    double seconds = 0;
    uptime >> seconds;
    return static_cast<std::uint64_t>(seconds * static_cast<double>(::sysconf(_SC_CLK_TCK))) + 1;
}

TEST(RunningCopiesTests, ThisProcessIsACopyAndOtherProgramsAreNot) {
    const auto self = copyOfThisProgram(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->pid, ::getpid());
    EXPECT_EQ(self->startTicks, processStartTicks(::getpid()));

    auto sleeper = otherProgram();
    EXPECT_EQ(copyOfThisProgram(sleeper.pid()), std::nullopt);
    for (pid_t pid : {0, -1, 1 << 30}) EXPECT_EQ(copyOfThisProgram(pid), std::nullopt) << pid;
}

// A thread of this process, running until the promise is kept, and its id.
struct OwnThread {
    std::promise<pid_t> id;
    std::promise<void> end;
    std::thread thread{[this] {
        id.set_value(static_cast<pid_t>(::gettid()));
        end.get_future().wait();
    }};
    ~OwnThread() {
        end.set_value();
        thread.join();
    }
};

TEST(SingleInstanceTests, AClaimNamingOneOfThisProcesssThreadsIsNoCopy) {
    const auto self = copyOfThisProgram(::getpid());
    ASSERT_TRUE(self);
    OwnThread own;
    const pid_t thread = own.id.get_future().get();
    EXPECT_EQ(copyOfThisProgram(thread), std::nullopt);
    // The thread started after the process, so it would pass for the newer copy.
    EXPECT_EQ(SingleInstance::newerCopyClaiming(QString::number(thread), *self), std::nullopt);
}

// The command name in /proc/<pid>/stat may hold spaces and parentheses; the start time comes after it.
TEST(RunningCopiesTests, StartTimeIsReadPastAnAwkwardCommandName) {
    const fs::path folder = fs::temp_directory_path() / ("fernlatch-copies-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path awkward = folder / "a) 1 2 (b";
    fs::copy_file("/bin/sleep", awkward, fs::copy_options::overwrite_existing);

    const auto ownStart = processStartTicks(::getpid());
    auto child = otherProgram(awkward.string());
    // The child reports ready before it replaces itself with the program; its name changes only then.
    const fs::path childExe = fs::path("/proc") / std::to_string(child.pid()) / "exe";
    for (int tries = 0; tries < 500 && fs::read_symlink(childExe) != awkward; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(fs::read_symlink(childExe), awkward);
    const auto childStart = processStartTicks(child.pid());
    child.stop();
    fs::remove_all(folder);

    ASSERT_TRUE(ownStart && childStart);
    EXPECT_GE(*childStart, *ownStart);
    EXPECT_LE(*childStart, ticksNow());
}

TEST(RunningCopiesTests, NewerIsTheLaterStartThenTheHigherProcessId) {
    struct Case {
        ProcessCopy a;
        ProcessCopy b;
        bool aIsNewer;
    };
    const Case cases[] = {
        {{10, 500}, {20, 400}, true},
        {{20, 400}, {10, 500}, false},
        {{20, 500}, {10, 500}, true},
        {{10, 500}, {20, 500}, false},
    };
    for (const auto& [a, b, aIsNewer] : cases) {
        EXPECT_EQ(isNewer(a, b), aIsNewer) << a.pid << "@" << a.startTicks << " vs " << b.pid << "@" << b.startTicks;
    }
}

TEST(SingleInstanceTests, ClaimsThatNameNoNewerCopyAreIgnored) {
    const auto self = copyOfThisProgram(::getpid());
    ASSERT_TRUE(self);
    auto sleeper = otherProgram();
    const ProcessCopy olderSelf{self->pid, 0};
    const std::string ownPid = std::to_string(self->pid);
    const std::string otherPid = std::to_string(sleeper.pid());
    const std::string paddedPid = "0" + ownPid;
    for (const auto& object :
         {std::string(), std::string("abc"), ownPid + "x", " " + ownPid, "+" + ownPid, paddedPid, std::string("-1"),
          std::string("0"), ownPid, otherPid, std::string("99999999999"), std::string("2147483648")}) {
        EXPECT_EQ(SingleInstance::newerCopyClaiming(QString::fromStdString(object), *self), std::nullopt) << object;
    }
    // Not even against a self that started at boot: the claimant is this process or no copy at all.
    EXPECT_EQ(SingleInstance::newerCopyClaiming(QString::fromStdString(ownPid), olderSelf), std::nullopt);
    EXPECT_EQ(SingleInstance::newerCopyClaiming(QString::fromStdString(otherPid), olderSelf), std::nullopt);
}

}  // namespace
}  // namespace ostrel
