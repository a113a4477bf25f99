#include "Platform/Log.h"

#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <utility>

namespace fernlatch::platform {

namespace {

struct LogState {
    std::mutex mutex;
    LogSink sink;  // empty: the default sink
    std::string identifier = "com.pellwick.fernlatch";
};

LogState& state() {
    static LogState instance;
    return instance;
}

int journalPriority(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return LOG_DEBUG;
    case LogLevel::info:
        return LOG_INFO;
    case LogLevel::error:
        return LOG_ERR;
    }
    return LOG_ERR;
}

bool journalRunning() {
    std::error_code ignored;
    return std::filesystem::exists("/run/systemd/journal/socket", ignored);
}

bool sendToJournal(const std::string& identifier, LogLevel level, std::string_view category, std::string_view message) {
    std::string categoryField(category);
    return sd_journal_send("MESSAGE=%.*s", static_cast<int>(message.size()), message.data(), "PRIORITY=%d",
                           journalPriority(level), "SYSLOG_IDENTIFIER=%s", identifier.c_str(), "CATEGORY=%s",
                           categoryField.c_str(), static_cast<const char*>(nullptr)) >= 0;
}

void writeToStderr(const std::string& identifier, std::string_view category, std::string_view message) {
    // One write per line keeps lines from different processes whole.
    std::string line = identifier + "[" + std::string(category) + "] " + std::string(message) + "\n";
    std::string_view rest = line;
    while (!rest.empty()) {
        ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Called with the state's mutex held.
void defaultSink(const std::string& identifier, LogLevel level, std::string_view category, std::string_view message) {
    static const bool journal = journalRunning();
    if (journal && sendToJournal(identifier, level, category, message)) return;
    writeToStderr(identifier, category, message);
}

}  // namespace

void setLogSink(LogSink sink) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.sink = std::move(sink);
}

void setLogIdentifier(std::string identifier) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.identifier = std::move(identifier);
}

Logger::Logger(std::string category) : category_(std::move(category)) {}

void Logger::debug(std::string_view message) const {
    log(LogLevel::debug, message);
}

void Logger::info(std::string_view message) const {
    log(LogLevel::info, message);
}

void Logger::error(std::string_view message) const {
    log(LogLevel::error, message);
}

void Logger::log(LogLevel level, std::string_view message) const {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.sink) {
        s.sink(level, category_, message);
    } else {
        defaultSink(s.identifier, level, category_, message);
    }
}

}  // namespace fernlatch::platform
