// Collects the lines logged while it lives, for tests that check what a component logs.
//
//     LogCapture log;
//     ...code under test...
//     EXPECT_EQ(log.lines(), std::vector<std::string>{"Update error: update feed: HTTP status 503"});
//
// It replaces the process's log sink and restores the default one when it ends; one at a time. Lines
// may come from any thread.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Log.h"

namespace fernlatch::testing {

class LogCapture {
public:
    LogCapture() {
        platform::setLogSink([this](platform::LogLevel level, std::string_view, std::string_view message) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(message);
            levels_.push_back(level);
        });
    }
    ~LogCapture() { platform::setLogSink({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The level of each line, in the same order.
    std::vector<platform::LogLevel> levels() const {
        std::lock_guard lock(mutex_);
        return levels_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<platform::LogLevel> levels_;
};

}  // namespace fernlatch::testing
