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

std::optional<uid_t> realUserOf(pid_t pid) {
    auto status = readText(procEntry(pid, "status"));
    if (!status) return std::nullopt;
    std::istringstream lines(*status);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("Uid:")) continue;
        std::istringstream fields(line.substr(4));
        uid_t uid = 0;
        if (fields >> uid) return uid;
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
    auto executable = executableOf(pid);
    auto user = realUserOf(pid);
    auto started = processStartTicks(pid);
    if (!ownExecutable || executable != ownExecutable || user != ::getuid() || !started) return std::nullopt;
    return ProcessCopy{pid, *started};
}

bool isNewer(const ProcessCopy& a, const ProcessCopy& b) {
    if (a.startTicks != b.startTicks) return a.startTicks > b.startTicks;
    return a.pid > b.pid;
}

}  // namespace ostrel
