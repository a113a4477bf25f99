// Logging: one category per area, one process-wide sink.
//
//     const Logger log("receiver");
//     log.info("listening on port " + std::to_string(port));
//
// By default a line goes to the systemd journal (SYSLOG_IDENTIFIER = the log identifier, CATEGORY = the
// category) when its socket existed at the first line, otherwise to stderr as
// "<identifier>[<category>] <message>". Tests and tools replace the sink with setLogSink. Never pass a
// key, a pairing secret, a push token or clipboard text; redact private values before they get here.
//
// Thread safety: any thread may log. Calls into the sink are serialised, and once setLogSink returns the
// previous sink is no longer called; a sink must therefore not log itself.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace fernlatch::platform {

enum class LogLevel { debug, info, error };

using LogSink = std::function<void(LogLevel, std::string_view category, std::string_view message)>;

// An empty sink restores the default one.
void setLogSink(LogSink sink);

// The name the default sink logs under; "com.pellwick.fernlatch" until changed.
void setLogIdentifier(std::string identifier);

class Logger {
public:
    explicit Logger(std::string category);

    void debug(std::string_view message) const;
    void info(std::string_view message) const;
    void error(std::string_view message) const;

private:
    void log(LogLevel level, std::string_view message) const;

    std::string category_;
};

}  // namespace fernlatch::platform
