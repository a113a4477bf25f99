// A side of a benchmark in a process of its own, so that its processor time and peak memory are its own:
// the parent writes command lines to it and reads its lines back.
//
//     bench::ChildProcess receiver({2, 3}, [&](FILE* commands, int lines) { serve(commands, lines); });
//     receiver.tell("reset");
//     std::string answer = receiver.nextLine();
//
// The child runs `serve` pinned to `cores` (anywhere when empty) and ends when it returns; closing the
// commands (closeCommands() or the destructor) tells it to finish. A side tells its processor time
// (processorSeconds) when asked.
#pragma once

#include <sched.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace fernlatch::bench {

inline void pinTo(const std::vector<int>& cores) {
    if (cores.empty()) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int core : cores) CPU_SET(core, &set);
    if (::sched_setaffinity(0, sizeof set, &set) != 0) std::perror("sched_setaffinity");
}

class ChildProcess {
public:
    template <class Serve>
    ChildProcess(const std::vector<int>& cores, Serve serve) {
        int toParent[2];
        int toChild[2];
        if (::pipe(toParent) != 0 || ::pipe(toChild) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toParent[0]);
            ::close(toChild[1]);
            pinTo(cores);
            FILE* commands = ::fdopen(toChild[0], "r");
            serve(commands, toParent[1]);
            ::_exit(0);
        }
        ::close(toParent[1]);
        ::close(toChild[0]);
        lines_ = ::fdopen(toParent[0], "r");
        commands_ = toChild[1];
    }

    ~ChildProcess() {
        closeCommands();
        std::fclose(lines_);
        ::waitpid(pid_, nullptr, 0);
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void tell(const std::string& command) const { dprintf(commands_, "%s\n", command.c_str()); }

    void closeCommands() {
        if (commands_ >= 0) ::close(commands_);
        commands_ = -1;
    }

    // The child's next line, without its newline; throws once the child has ended.
    std::string nextLine() const {
        char line[4096];
        if (!std::fgets(line, sizeof line, lines_)) throw std::runtime_error("a child process ended");
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

private:
    pid_t pid_ = -1;
    FILE* lines_ = nullptr;
    int commands_ = -1;
};

// The processor time this process has taken so far, all its threads, in seconds.
inline double processorSeconds() {
    timespec taken{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &taken);
    return static_cast<double>(taken.tv_sec) + static_cast<double>(taken.tv_nsec) / 1e9;
}

}  // namespace fernlatch::bench
