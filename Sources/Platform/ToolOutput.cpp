/*
 * Starts a program with posix_spawn, its standard output wired to a pipe, then reads that pipe and
 * reaps the child against one steady-clock deadline fixed at the start. readOutput and waitForExit
 * share that deadline, so together their waits stay within the time limit. When either runs out,
 * the child gets SIGKILL and a blocking reap, so no zombie is left. SpawnSettings frees the spawn
 * attributes and file actions on every return.
 */
#include "Platform/ToolOutput.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "Platform/FileDescriptor.h"

// The child gets this environment unchanged.
extern char** environ;

namespace fernlatch::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Spawn settings freed on every way out.
class SpawnSettings {
public:
    SpawnSettings() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// Rounded up so that 0.3 ms left still polls for 1 ms instead of 0; a passed deadline gives 0, a
// poll that does not wait.
int millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reads until the end of the output, the limit or the deadline; false when the deadline came first.
bool readOutput(const FileDescriptor& pipe, std::string& output, std::size_t limit, Clock::time_point deadline) {
    char buffer[4096];
    while (output.size() < limit) {
        pollfd readable{pipe.get(), POLLIN, 0};
        const int ready = ::poll(&readable, 1, millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) continue;
        // Zero means the deadline passed; any other poll error ends reading the same way.
        if (ready <= 0) return false;
        // Never asks past the limit: with limit 4096 and 4000 bytes held, at most 96 are read, and
        // the loop then ends with the rest unread.
        const std::size_t wanted = std::min(sizeof buffer, limit - output.size());
        const ssize_t count = ::read(pipe.get(), buffer, wanted);
        if (count < 0 && errno == EINTR) continue;
        // End of file, or a read error, counts as complete output.
        if (count <= 0) return true;
        output.append(buffer, static_cast<std::size_t>(count));
    }
    return true;
}

// Reaps the child once it has exited; false when the deadline came first.
bool waitForExit(pid_t child, Clock::time_point deadline) {
    constexpr auto nap = std::chrono::milliseconds(5);
    for (;;) {
        const pid_t reaped = ::waitpid(child, nullptr, WNOHANG);
        // A waitpid error other than EINTR is taken as an exit, since there is nothing left to
        // wait for.
        if (reaped == child || (reaped < 0 && errno != EINTR)) return true;
        if (Clock::now() >= deadline) return false;
        // Naps at most 5 ms, never past the deadline.
        std::this_thread::sleep_for(std::min<Clock::duration>(nap, deadline - Clock::now()));
    }
}

}  // namespace

ToolOutput runTool(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   std::chrono::milliseconds timeLimit, std::size_t outputLimit) {
    const Clock::time_point deadline = Clock::now() + timeLimit;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return {ToolOutput::Outcome::couldNotStart, {}};
    FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);

    SpawnSettings settings;
    // The duplicate on standard output does not carry O_CLOEXEC, so only that copy of the pipe
    // survives the exec.
    posix_spawn_file_actions_adddup2(&settings.actions_, writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&settings.actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // What this process ignores or blocks (a closed pipe, termination signals) the tool must not inherit.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int number : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&defaults, number);
    posix_spawnattr_setsigmask(&settings.attributes_, &none);
    posix_spawnattr_setsigdefault(&settings.attributes_, &defaults);
    posix_spawnattr_setflags(&settings.attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // argv points into `words`, which must outlive posix_spawn; argv[0] is the program path.
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t child = -1;
    if (::posix_spawn(&child, program.c_str(), &settings.actions_, &settings.attributes_, argv.data(), environ) != 0) {
        return {ToolOutput::Outcome::couldNotStart, {}};
    }
    // While this end stays open here, the read would never see end of file.
    writeEnd.close();

    ToolOutput result{ToolOutput::Outcome::finished, {}};
    const bool read = readOutput(readEnd, result.output, outputLimit, deadline);
    // Closing early means a child still writing past the limit gets SIGPIPE instead of blocking on
    // a full pipe before it exits.
    readEnd.close();
    if (read && waitForExit(child, deadline)) return result;
    ::kill(child, SIGKILL);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return {ToolOutput::Outcome::timedOut, {}};
}

}  // namespace fernlatch::platform
