/*
 * Starts helper programs for tests and waits for each to say it is ready with one line. The
 * constructor forks, gives the child a pipe end as reportFd, and uses a second close-on-exec pipe
 * to learn whether exec failed. An exec that works closes that pipe empty, while a failure writes
 * errno into it. Only then is the first line read, within the tests' wait limit. stop and the
 * destructor end the child with SIGTERM and reap it, and stuckInTheKernel reads /proc for threads
 * in uninterruptible sleep.
 */
#include "Support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "Support/Waiting.h"

namespace fernlatch::testing {

namespace {

std::string errnoText(int error) {
    return std::generic_category().message(error);
}

// The first line read from fd, without its newline; empty when the writer closed it or stayed silent for
// the tests' wait limit (a server that fails exits, which ends the wait at once).
std::string readFirstLine(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + waitLimit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd readable{fd, POLLIN, 0};
        int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // A poll timeout returns empty, and so does a poll error other than EINTR.
        if (ready <= 0) return {};
        char buffer[256];
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return {};
        line.append(buffer, static_cast<std::size_t>(count));
        // Bytes after the newline in the same read are dropped; without a newline the line keeps
        // growing across reads.
        if (auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
    }
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> arguments, int reportFd) {
    const std::string program = arguments.at(0);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe for " + program + ": " + errnoText(errno));
    }
    // A second pipe carries errno from a failed exec; a successful exec closes it empty.
    int execStatus[2];
    if (::pipe2(execStatus, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        throw std::runtime_error("cannot make a pipe for " + program + ": " + errnoText(error));
    }
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        // The child goes when the test process goes, even when a crash skips the destructor.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The dup2 copy has close-on-exec cleared. When the pipe end already is reportFd, dup2
        // changes nothing, so fcntl clears the flag instead, or exec would close the very end the
        // program writes to.
        if (::dup2(report[1], reportFd) >= 0 && (report[1] != reportFd || ::fcntl(reportFd, F_SETFD, 0) == 0)) {
            ::execvp(argv[0], argv.data());
        }
        // Reached only when dup2, fcntl or exec failed; errno goes to the parent through the
        // status pipe.
        const int error = errno;
        [[maybe_unused]] auto written = ::write(execStatus[1], &error, sizeof error);
        ::_exit(127);
    }
    // errno is saved before the close calls can change it.
    const int forkError = pid_ < 0 ? errno : 0;
    ::close(report[1]);
    ::close(execStatus[1]);
    int spawnError = forkError;
    if (spawnError == 0) {
        ssize_t count;
        // Blocks until the child execs or exits, since both close the write end. Zero bytes means
        // success and a full int means failure; a short read also counts as success.
        while ((count = ::read(execStatus[0], &spawnError, sizeof spawnError)) < 0 && errno == EINTR) {
        }
        if (count != sizeof spawnError) spawnError = 0;
    }
    ::close(execStatus[0]);
    if (spawnError != 0) {
        ::close(report[0]);
        // The child that failed to exec has exited with 127; it is reaped so no zombie remains.
        if (pid_ > 0) {
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        pid_ = -1;
        throw std::runtime_error("cannot start " + program + ": " + errnoText(spawnError) +
                                 " (scripts/bootstrap installs the test services)");
    }
    firstLine_ = readFirstLine(report[0]);
    ::close(report[0]);
    // readFirstLine returns empty for end of file and for a timeout alike, so a program whose
    // first line is blank is also taken as never ready.
    if (firstLine_.empty()) {
        stop();
        const auto limit = std::chrono::duration_cast<std::chrono::seconds>(waitLimit);
        throw std::runtime_error(program + " did not report ready within " + std::to_string(limit.count()) +
                                 " seconds");
    }
}

ChildProcess::~ChildProcess() {
    stop();
}

// There is no SIGKILL after SIGTERM: waitpid blocks until the child ends.
void ChildProcess::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

bool stuckInTheKernel(pid_t pid) {
    std::error_code gone;
    // A pid with no /proc entry sets the error code and leaves the loop empty, so the answer is
    // false instead of an exception.
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", gone)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "tid (name) state ...": the name may hold anything, the state follows its last parenthesis.
        const auto nameEnd = line.rfind(')');
        // For "42 (a) b) D 1", rfind finds the ")" before " D", and the character two past it is
        // the state D.
        if (nameEnd != std::string::npos && nameEnd + 2 < line.size() && line[nameEnd + 2] == 'D') return true;
    }
    return false;
}

}  // namespace fernlatch::testing
