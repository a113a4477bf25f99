// The Linux source of crash diagnostics: a handler of the fatal signals that writes one JSON file about
// the crash into a private folder before the process ends, and the reading of those files at the next
// start.
//
//     CrashDiagnostics diagnostics(Config::folder() / "diagnostics", config);
//     CrashStore crashes(Config::folder() / "crashes", diagnostics);
//     crashes.start(onFound);   // installs the handler, then stores what earlier runs left
//
// The handler takes SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, on an alternate stack for the thread that
// installs it (so a stack overflow there is still recorded). Inside the handler only async-signal-safe
// calls are made: the file is put together in static buffers (the identity part was rendered when the
// handler was installed), written to a hidden temporary file of mode 0600, flushed and renamed to
// "<seconds>-<pid>.json", so the next start never sees half a diagnostic. It holds the app, version,
// build, os and model texts, the process and thread ids, the time, the signal's number, name and code, the
// fault address, and the call stack as addresses with the executable file mapped there and the offset
// into it. Then the dispositions that were there before are put back and the signal is raised again, so
// the process ends as it would have without the handler (with a core dump where the user allows one), and a
// handler installed earlier (a sanitizer's) still runs.
//
// The handler stays installed while it runs, so a second fault never ends the process before the first
// is recorded: when several threads crash at once, the first one writes and the others wait for the end;
// when the handler itself faults (the unwinder on a broken stack), the diagnostic is closed after its last
// whole frame, marked with "handlerFault" (the signal number) and stored all the same, and then the fault
// takes its default course.
//
// A diagnostic is handed over with the modification time of its file, which is the time of the crash.
// Reading also removes the temporary files of runs that ended while writing one.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "OstrelReports/Config.h"
#include "OstrelReports/DiagnosticSource.h"
#include "Platform/Bytes.h"

namespace ostrel::reports {

class CrashDiagnostics : public DiagnosticSource {
public:
    // `folder` receives the files; `config` names the program in them.
    CrashDiagnostics(std::filesystem::path folder, const Config& config);

    // Installs the handler; only the first call in a process does (the handler is process-wide).
    void startRecording() override;

    // The "*.json" files in the folder, oldest first, one payload each.
    std::vector<DiagnosticPayload> pastPayloads() override;

    // Deletes the files of the payloads at these positions of the last pastPayloads().
    void discardPastPayloads(const std::vector<std::size_t>& stored) override;

    // The diagnostic with every quoted path inside `home` written from "~" on ("/home/ana/bin/x" becomes
    // "~/bin/x"), so that what is sent does not carry the user's login name; all else byte for byte.
    static fernlatch::Bytes withHomeAsTilde(fernlatch::ByteView diagnostic, const std::filesystem::path& home);

    // The distinct images of the diagnostic's frames in the order they first appear; none when the bytes
    // are not a diagnostic.
    static std::vector<std::string> images(fernlatch::ByteView diagnostic);

private:
    std::filesystem::path folder_;
    std::string identity_;  // the JSON members naming the program, rendered once
    std::vector<std::filesystem::path> handedOver_;
};

}  // namespace ostrel::reports
