// A helper process that a test fixture starts and stops, which says it is ready by printing one line
// (a bus address, a display number) on a pipe.
//
//     ChildProcess xvfb({"Xvfb", "-displayfd", "3", "-nolisten", "tcp"}, 3);
//     setenv("DISPLAY", (":" + xvfb.firstLine()).c_str(), 1);
//
// The constructor starts the program (searched in PATH) with the pipe's write end as `reportFd` in the
// child and returns once the first line has arrived. When the program cannot be started, or closes the
// pipe or stays silent for 10 seconds, it throws std::runtime_error naming the program, so a missing
// service fails the test instead of letting it pass. The destructor sends SIGTERM and reaps the child; a
// test process that dies without running it takes the child along (parent-death signal).
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace fernlatch::testing {

class ChildProcess {
public:
    explicit ChildProcess(std::vector<std::string> arguments, int reportFd = STDOUT_FILENO);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    const std::string& firstLine() const { return firstLine_; }
    pid_t pid() const { return pid_; }

    // Stops the child now (SIGTERM, then waits); does nothing the second time.
    void stop();

private:
    pid_t pid_ = -1;
    std::string firstLine_;
};

// Whether a thread of process `pid` sleeps in the kernel beyond the reach of any signal (state D), as a
// thread does on a disk that hangs.
bool stuckInTheKernel(pid_t pid);

}  // namespace fernlatch::testing
