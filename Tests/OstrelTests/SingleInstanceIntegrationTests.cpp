#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/AppIdentity.h"
#include "Platform/NamedSignal.h"
#include "Support/ChildProcess.h"
#include "Support/PrivateSessionBus.h"
#include "Support/Waiting.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using fernlatch::platform::AppIdentity;
using fernlatch::platform::postNamedSignal;
using fernlatch::testing::ChildProcess;
using fernlatch::testing::PrivateSessionBus;

// Tests/CMakeLists.txt builds Tests/OstrelTests/helpers/SingleInstanceCopy.cpp and names it here.
#ifdef FERNLATCH_SINGLE_INSTANCE_COPY
constexpr char copyProgram[] = FERNLATCH_SINGLE_INSTANCE_COPY;
#else
constexpr char copyProgram[] = "";
#endif

const std::string claimName = std::string(AppIdentity::bundleIdentifier) + ".singleInstance.claim";

// One running copy of the stand-in program (see helpers/SingleInstanceCopy.cpp).
class Copy {
public:
    enum class Start { claiming, silent, claimingAndSlowToQuit };

    explicit Copy(Start start) : process_(arguments(start)) {}

    pid_t pid() const { return process_.pid(); }

    // How the copy ended, if it has; nullopt while it runs. The copy is left for ChildProcess to reap.
    std::optional<siginfo_t> ended() const {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0) {
            return info;
        }
        return std::nullopt;
    }

    // How the copy ended, waiting for that up to the tests' wait limit.
    std::optional<siginfo_t> waitForEnd() const {
        std::optional<siginfo_t> end;
        fernlatch::testing::pollUntil([&] {
            end = ended();
            return end.has_value();
        });
        return end;
    }

    // Whether the copy still runs once `period` has passed.
    bool runsAfter(std::chrono::milliseconds period) const {
        std::this_thread::sleep_for(period);
        return !ended();
    }

private:
    static std::vector<std::string> arguments(Start start) {
        if (start == Start::silent) return {copyProgram, "--silent"};
        if (start == Start::claimingAndSlowToQuit) return {copyProgram, "--slow-quit"};
        return {copyProgram};
    }

    ChildProcess process_;
};

// Long enough for a claim to cross the bus and be acted on many times over.
constexpr auto settleWait = 500ms;

class SingleInstanceIntegrationTests : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_STRNE(copyProgram, "") << "the SingleInstanceCopy helper program is not built "
                                         "(Tests/CMakeLists.txt defines FERNLATCH_SINGLE_INSTANCE_COPY)";
    }

    PrivateSessionBus bus_;
};

TEST_F(SingleInstanceIntegrationTests, EachNewCopyEndsTheOneBeforeItAndStays) {
    Copy first(Copy::Start::claiming);
    Copy second(Copy::Start::claiming);
    EXPECT_TRUE(first.waitForEnd());
    EXPECT_FALSE(second.ended());

    Copy third(Copy::Start::claiming);
    EXPECT_TRUE(second.waitForEnd());
    EXPECT_TRUE(third.runsAfter(settleWait));
}

// Two copies that start at the same moment miss each other's claims; the newer one still ends the other.
TEST_F(SingleInstanceIntegrationTests, OlderCopyThatMissedTheClaimIsAskedToQuit) {
    Copy older(Copy::Start::silent);
    Copy newer(Copy::Start::claiming);
    auto ended = older.waitForEnd();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->si_code, CLD_KILLED);
    EXPECT_EQ(ended->si_status, SIGTERM);
    EXPECT_TRUE(newer.runsAfter(settleWait));
}

TEST_F(SingleInstanceIntegrationTests, TerminationSignalsQuitACopyThroughItsEventLoop) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        Copy copy(Copy::Start::claiming);
        ASSERT_EQ(::kill(copy.pid(), signal), 0);
        auto ended = copy.waitForEnd();
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->si_code, CLD_EXITED) << "killed by signal " << ended->si_status;
        EXPECT_EQ(ended->si_status, 0);
    }
}

// An older copy that heard the claim and is still shutting down is never cut short by a signal.
TEST_F(SingleInstanceIntegrationTests, AnOlderCopyShuttingDownSlowlyEndsItsOwnWay) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Copy older(Copy::Start::claimingAndSlowToQuit);
        Copy newer(Copy::Start::claiming);
        auto ended = older.waitForEnd();
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->si_code, CLD_EXITED) << "killed by signal " << ended->si_status;
        EXPECT_EQ(ended->si_status, 0);
    }
}

TEST_F(SingleInstanceIntegrationTests, OnlyAClaimOfANewerCopyQuitsARunningCopy) {
    Copy running(Copy::Start::claiming);
    Copy newer(Copy::Start::silent);  // a newer copy that has not claimed yet

    for (const auto& object : {std::string(), std::string("not a pid"), std::to_string(running.pid()),
                               std::to_string(::getpid()), std::string("999999999")}) {
        postNamedSignal(claimName, object);
    }
    ASSERT_TRUE(running.runsAfter(settleWait)) << "quit on a claim of no newer copy";

    postNamedSignal(claimName, std::to_string(newer.pid()));
    auto ended = running.waitForEnd();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->si_code, CLD_EXITED) << "the copy did not quit through its event loop";
    EXPECT_EQ(ended->si_status, 0);
    EXPECT_FALSE(newer.ended());
}

}  // namespace
}  // namespace ostrel
