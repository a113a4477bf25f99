/*
 * Runs the program under test as a child process and watches it from outside. The constructor
 * fixes the process's environment and makes an observer that bumps a shared counter each time it
 * reports the claim signal. start() launches the program and waits until that counter passes its
 * value from just before the launch. end() and finished() wait for the exit and turn it into an
 * exit code. run() is separate: it runs one command to its end in a QProcess of its own. Every
 * wait runs the main thread's events through waitUntil.
 */
#include "SupportQt/ProgramProcess.h"

#include <gtest/gtest.h>

#include <utility>

#include "SupportQt/Waiting.h"

namespace fernlatch::testing {

namespace {

constexpr char claimSignal[] = "com.pellwick.fernlatch.singleInstance.claim";

QString text(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

}  // namespace

ProgramProcess::ProgramProcess(std::filesystem::path program, QStringList arguments, QProcessEnvironment environment)
    : program_(std::move(program)), arguments_(std::move(arguments)), environment_(std::move(environment)),
      claimObserver_(claimSignal, [claims = claims_](const std::string&) { ++*claims; }) {
    // Set before any start(), so every launch of this object gets the test's environment.
    process_.setProcessEnvironment(environment_);
}

ProgramProcess::~ProgramProcess() {
    if (!running()) return;
    // Killing and then waiting reaps the child before the QProcess member goes.
    process_.kill();
    process_.waitForFinished();
}

ProgramProcess::Run ProgramProcess::run(const std::filesystem::path& program, const QStringList& arguments,
                                        const QProcessEnvironment& environment) {
    QProcess command;
    command.setProcessEnvironment(environment);
    command.start(text(program), arguments);
    // A command that cannot start gives exitCode -1 and carries the reason in errorOutput.
    if (!command.waitForStarted(waitMs)) return {-1, {}, command.errorString().toStdString()};
    (void)waitUntil([&] { return command.state() == QProcess::NotRunning; });
    Run run;
    // Still running after the limit: it is killed and exitCode stays -1; a crash also leaves -1.
    if (command.state() != QProcess::NotRunning) {
        command.kill();
        command.waitForFinished();
    } else if (command.exitStatus() == QProcess::NormalExit) {
        run.exitCode = command.exitCode();
    }
    run.output = command.readAllStandardOutput().toStdString();
    run.errorOutput = command.readAllStandardError().toStdString();
    return run;
}

void ProgramProcess::start() {
    // Only claims after this snapshot count, so a claim by an earlier copy cannot pass for this
    // one.
    const int claimsBefore = *claims_;
    process_.start(text(program_), arguments_);
    ASSERT_TRUE(process_.waitForStarted(waitMs)) << process_.errorString().toStdString();
    ASSERT_TRUE(waitUntil([&] { return *claims_ > claimsBefore; }))
        << "no claim; the program " << (running() ? "runs" : "ended")
        << " and printed: " << process_.readAllStandardError().toStdString();
}

int ProgramProcess::end() {
    // On Unix, terminate() sends SIGTERM.
    process_.terminate();
    return finished();
}

int ProgramProcess::finished() {
    // Waits only while the program still runs; one that outlasts the limit is killed.
    if (running() && !waitUntil([&] { return !running(); })) {
        process_.kill();
        process_.waitForFinished();
        ADD_FAILURE() << "the program did not end";
        return -1;
    }
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

}  // namespace fernlatch::testing
