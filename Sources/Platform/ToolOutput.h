// Asking another program something and reading its answer from its standard output, bounded in time
// and in size.
//
//     ToolOutput answer = runTool("/usr/bin/fernlatch-share", {"--status"}, std::chrono::seconds(5), 4096);
//     if (answer.outcome == ToolOutput::Outcome::finished) parse(answer.output);
//
// The program is started directly (posix_spawn, never through a shell) with the arguments as given, this
// process's environment and working directory, standard input inherited, standard error on /dev/null,
// default signal handling and no blocked signals. Its output is read until it closes it, then the call
// waits for it to exit; its exit status is not looked at. Output beyond `outputLimit` bytes is not read:
// the pipe is closed, so a program that goes on writing gets SIGPIPE. When the program has not closed
// its output and exited within `timeLimit`, it is killed (SIGKILL) and reaped, and the outcome is
// `timedOut` with no output. Blocks the calling thread for up to `timeLimit`; any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace fernlatch::platform {

struct ToolOutput {
    enum class Outcome {
        finished,       // it exited; `output` holds what it wrote (at most the limit)
        couldNotStart,  // missing, not executable, or no process could be made
        timedOut,       // killed at the time limit
    };

    Outcome outcome;
    std::string output;
};

ToolOutput runTool(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   std::chrono::milliseconds timeLimit, std::size_t outputLimit);

}  // namespace fernlatch::platform
