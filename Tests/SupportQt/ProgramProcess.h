// The tray program run as a desktop session runs it, for the tests that look at it from outside: started
// (from the build tree, or from its installed entry's command line) until it has claimed to be the
// session's one running copy, the first step of its launch, and ended as the session ends it at logout; or
// one of its commands (`--popover`, `--help`, …) run to its end.
//
//     ProgramProcess program(FERNLATCH_PROGRAM);      // this process's environment: the test's session
//     program.start();                                // fails the test when it does not claim the session
//     ProgramProcess::Run help = ProgramProcess::run(FERNLATCH_PROGRAM, {"--help"});
//     EXPECT_EQ(program.end(), 0);                    // SIGTERM, as at logout; its exit code
//
// The main thread's events run while it waits, so that the session's fake services, and this process when
// it owns the clipboard, answer the program. A copy still running when the object goes is killed. Every
// wait ends within the tests' limit (SupportQt/Waiting.h). Main thread only.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "Platform/NamedSignal.h"

namespace fernlatch::testing {

class ProgramProcess {
public:
    // How a command that ran to its end ended.
    struct Run {
        int exitCode = -1;  // -1: it crashed or did not end in time
        std::string output;
        std::string errorOutput;
    };

    explicit ProgramProcess(std::filesystem::path program, QStringList arguments = {},
                            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    // Runs `program` with `arguments` to its end.
    static Run run(const std::filesystem::path& program, const QStringList& arguments,
                   const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

    // Starts the program and waits until it has claimed the session; fails the test, with what it printed,
    // when it does not get there.
    void start();
    bool running() const { return process_.state() != QProcess::NotRunning; }
    // Ends the program as the session does at logout; its exit code, as finished() gives it.
    int end();
    // Waits for the program to end by itself; its exit code, -1 when it crashed. One that does not end is
    // killed and fails the test.
    int finished();

    // The process, for its id and output, and for what a test sets before start() (its working folder, its
    // output channels).
    QProcess& process() { return process_; }
    const QProcessEnvironment& environment() const { return environment_; }
    // How many times a copy of the program has claimed the session since this object was made.
    int claimsSeen() const { return *claims_; }

private:
    const std::filesystem::path program_;
    const QStringList arguments_;
    const QProcessEnvironment environment_;
    QProcess process_;
    // Shared with the observer's thread, which may tell it while the object goes.
    const std::shared_ptr<std::atomic<int>> claims_ = std::make_shared<std::atomic<int>>(0);
    platform::NamedSignalObserver claimObserver_;
};

}  // namespace fernlatch::testing
