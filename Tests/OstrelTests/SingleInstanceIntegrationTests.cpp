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

    // How the copy ended, once it has (waiting up to `wait`); nullopt while it runs. The copy is left for
    // ChildProcess to reap.
    std::optional<siginfo_t> endWithin(std::chrono::milliseconds wait) const {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid != 0) {
                return info;
            }
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(20ms);
        }
    }

private:
    static std::vector<std::string> arguments(Start start) {
        if (start == Start::silent) return {copyProgram, "--silent"};
        if (start == Start::claimingAndSlowToQuit) return {copyProgram, "--slow-quit"};
        return {copyProgram};
    }

    ChildProcess process_;
};

constexpr auto endWait = 10s;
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
    EXPECT_TRUE(first.endWithin(endWait));
    EXPECT_FALSE(second.endWithin(0ms));

    Copy third(Copy::Start::claiming);
    EXPECT_TRUE(second.endWithin(endWait));
    EXPECT_FALSE(third.endWithin(settleWait));
}

// Two copies that start at the same moment miss each other's claims; the newer one still ends the other.
TEST_F(SingleInstanceIntegrationTests, OlderCopyThatMissedTheClaimIsAskedToQuit) {
    Copy older(Copy::Start::silent);
    Copy newer(Copy::Start::claiming);
    auto ended = older.endWithin(endWait);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->si_code, CLD_KILLED);
    EXPECT_EQ(ended->si_status, SIGTERM);
    EXPECT_FALSE(newer.endWithin(settleWait));
}

TEST_F(SingleInstanceIntegrationTests, TerminationSignalsQuitACopyThroughItsEventLoop) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        Copy copy(Copy::Start::claiming);
        ASSERT_EQ(::kill(copy.pid(), signal), 0);
        auto ended = copy.endWithin(endWait);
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
        auto ended = older.endWithin(endWait);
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
    ASSERT_FALSE(running.endWithin(settleWait)) << "quit on a claim of no newer copy";

    postNamedSignal(claimName, std::to_string(newer.pid()));
    auto ended = running.endWithin(endWait);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->si_code, CLD_EXITED) << "the copy did not quit through its event loop";
    EXPECT_EQ(ended->si_status, 0);
    EXPECT_FALSE(newer.endWithin(0ms));
}

}  // namespace
}  // namespace ostrel
