/*
 * Checks runTool. It runs a program directly with its arguments and no shell, reads only standard
 * output up to a byte limit, and ends the program at a timeout. It reports finished, timedOut or
 * couldNotStart. The fixture writes each tool as a script into a fresh TempHome.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "Platform/ToolOutput.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"
#include "Support/Waiting.h"

namespace fernlatch::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Outcome = ToolOutput::Outcome;

class ToolOutputTests : public ::testing::Test {
protected:
    fs::path script(const std::string& body) {
        // The counter gives every script its own file name (tool1, tool2, …), so a test can make
        // several.
        const fs::path path = home_.root() / ("tool" + std::to_string(++count_));
        testing::writeScript(path, body);
        return path;
    }

    testing::TempHome home_;
    int count_ = 0;
};

TEST_F(ToolOutputTests, TheToolsStandardOutputIsReadWithItsArgumentsAndNothingOfItsErrors) {
    // The arguments hold a space and "$HOME" to show they are passed as given. The script writes
    // to standard error and exits with status 3, and neither of these shows in the answer.
    const ToolOutput answer = runTool(script("printf '%s|' \"$@\"; echo oops >&2; exit 3"),
                                      {"--status", "a b", "$HOME"}, testing::waitLimit, 4096);
    EXPECT_EQ(answer.outcome, Outcome::finished) << "the exit status is not looked at";
    EXPECT_EQ(answer.output, "--status|a b|$HOME|") << "no shell: each argument arrives as it was given";
}

TEST_F(ToolOutputTests, OutputBeyondTheLimitIsNotRead) {
    // `yes` writes without end; it stops when the pipe is closed.
    const ToolOutput answer = runTool(script("exec yes 0123456789"), {}, testing::waitLimit, 100);
    EXPECT_EQ(answer.outcome, Outcome::finished);
    EXPECT_EQ(answer.output.size(), 100u);
    EXPECT_TRUE(answer.output.starts_with("0123456789\n0123456789\n"));
}

TEST_F(ToolOutputTests, AToolThatDoesNotFinishInTimeIsKilled) {
    // The tools would end by themselves after 2 s.
    constexpr auto timeout = 200ms;
    constexpr auto wellBeforeTheToolEnds = 1500ms;
    const auto started = std::chrono::steady_clock::now();
    // Timeout 200 ms against a 2 s sleep. The answer must come well under 1.5 s, and the "early"
    // line that was already written is not kept.
    const ToolOutput answer = runTool(script("echo early; exec sleep 2"), {}, timeout, 4096);
    EXPECT_EQ(answer.outcome, Outcome::timedOut);
    EXPECT_EQ(answer.output, "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, wellBeforeTheToolEnds);

    // A tool that closed its output but does not exit is killed as well.
    const ToolOutput silent = runTool(script("exec >&- sleep 2"), {}, timeout, 4096);
    EXPECT_EQ(silent.outcome, Outcome::timedOut);
}

TEST_F(ToolOutputTests, AMissingOrNonExecutableToolCannotStart) {
    EXPECT_EQ(runTool(home_.root() / "missing", {}, testing::waitLimit, 4096).outcome, Outcome::couldNotStart);
    const fs::path plain = script("echo hi");
    // Without the execute bit the script cannot start; the call does not report it as finished.
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(runTool(plain, {}, testing::waitLimit, 4096).outcome, Outcome::couldNotStart);
}

TEST_F(ToolOutputTests, TheToolDoesNotInheritIgnoredOrBlockedSignals) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    // SIGPIPE is ignored and SIGTERM blocked in the test process. The tool must start with neither
    // state carried over.
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    sigset_t previousMask;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &terminate, &previousMask), 0);

    // The tool reads its own status: a shell blocks signals while it waits for a child of its own.
    const ToolOutput answer =
        runTool(script("exec grep -E '^Sig(Ign|Blk)' /proc/self/status"), {}, testing::waitLimit, 4096);

    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::sigaction(SIGPIPE, &previous, nullptr);
    // The signal state was restored just before this line, so a failing ASSERT returns with it
    // already put back.
    ASSERT_EQ(answer.outcome, Outcome::finished);
    // Each line is "SigXxx:\t" and a hexadecimal mask in which signal n is bit n - 1.
    for (const std::string& field : {std::string("SigIgn:"), std::string("SigBlk:")}) {
        const std::size_t at = answer.output.find(field);
        ASSERT_NE(at, std::string::npos) << answer.output;
        // stoull skips the tab after the field name and reads the hexadecimal mask. On Linux
        // SIGPIPE is 13, so its bit is 1 << 12 (0x1000), and SIGTERM is 15, giving 0x4000.
        const unsigned long long mask = std::stoull(answer.output.substr(at + field.size()), nullptr, 16);
        EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << field;
        EXPECT_EQ(mask & (1ull << (SIGTERM - 1)), 0u) << field;
    }
}

}  // namespace
}  // namespace fernlatch::platform
