// Which processes are copies of this program, and which of two copies is the newer.
//
//     if (auto other = copyOfThisProgram(pid); other && isNewer(*other, *copyOfThisProgram(::getpid()))) quit();
//
// A copy is a process (a thread-group leader, never one of a process's other threads, which /proc shows
// under their own ids too) that runs the same executable file as this process (by path; a file replaced
// since it started still counts, as after an update) under the same real user id. Everything is read from /proc; a
// process that has ended, or cannot be inspected, is no copy.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace ostrel {

struct ProcessCopy {
    pid_t pid;
    std::uint64_t startTicks;  // clock ticks after boot at which the process started
};

std::optional<ProcessCopy> copyOfThisProgram(pid_t pid);

// When the process started, in clock ticks after boot; nullopt when it cannot be read.
std::optional<std::uint64_t> processStartTicks(pid_t pid);

// True when `a` started after `b`. Processes that started in the same clock tick are ordered by process
// id, so that two copies always agree which of them is the newer.
bool isNewer(const ProcessCopy& a, const ProcessCopy& b);

}  // namespace ostrel
