#include "Ostrel/RunningCopies.h"

#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace ostrel {

namespace {

namespace fs = std::filesystem;

fs::path procEntry(pid_t pid, const char* name) {
    return fs::path("/proc") / std::to_string(pid) / name;
}

std::optional<std::string> readText(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The kernel marks an executable that was replaced or removed after the start by this suffix.
std::optional<std::string> executableOf(pid_t pid) {
    std::error_code error;
    std::string path = fs::read_symlink(procEntry(pid, "exe"), error).string();
    if (error) return std::nullopt;
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    return path;
}

// The first number of the "<field>:" line of /proc/<pid>/status.
std::optional<long long> statusNumber(pid_t pid, std::string_view field) {
    auto status = readText(procEntry(pid, "status"));
    if (!status) return std::nullopt;
    std::istringstream lines(*status);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(field) || line.size() <= field.size() || line[field.size()] != ':') continue;
        std::istringstream fields(line.substr(field.size() + 1));
        long long number = 0;
        if (fields >> number) return number;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> processStartTicks(pid_t pid) {
    auto stat = readText(procEntry(pid, "stat"));
    if (!stat) return std::nullopt;
    // The command name (second field) is in parentheses and may itself hold spaces and parentheses; the
    // fields after the last ')' start with the third, and the start time is the 22nd.
    auto nameEnd = stat->rfind(')');
    if (nameEnd == std::string::npos) return std::nullopt;
    std::istringstream fields(stat->substr(nameEnd + 1));
    std::string field;
    for (int index = 3; index < 22; ++index) {
        if (!(fields >> field)) return std::nullopt;
    }
    if (!(fields >> field)) return std::nullopt;
    std::uint64_t ticks = 0;
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), ticks);
    if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return ticks;
}

std::optional<ProcessCopy> copyOfThisProgram(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    static const auto ownExecutable = executableOf(::getpid());
    // /proc answers for a thread's id too, as if it were a process of its own: only a thread-group
    // leader, the process itself, is one.
    if (statusNumber(pid, "Tgid") != pid) return std::nullopt;
    auto executable = executableOf(pid);
    auto user = statusNumber(pid, "Uid");
    auto started = processStartTicks(pid);
    if (!ownExecutable || executable != ownExecutable || user != static_cast<long long>(::getuid()) || !started) {
        return std::nullopt;
    }
    return ProcessCopy{pid, *started};
}

bool isNewer(const ProcessCopy& a, const ProcessCopy& b) {
    if (a.startTicks != b.startTicks) return a.startTicks > b.startTicks;
    return a.pid > b.pid;
}

}  // namespace ostrel
