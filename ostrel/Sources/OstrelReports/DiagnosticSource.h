// Where the crash store gets crash diagnostics from: the system's record of how earlier runs of the
// program ended. On Linux that is CrashDiagnostics (a crash handler that leaves a file for the next start);
// tests give the store a source of their own.
//
//     source.startRecording();                         // this run's crashes will be there next time
//     for (const DiagnosticPayload& payload : source.pastPayloads()) ...
//     source.discardPastPayloads({0, 2});              // stored now: never hand these over again
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include "Platform/Bytes.h"

namespace ostrel::reports {

// The diagnostics one earlier run left.
struct DiagnosticPayload {
    // Each crash diagnostic's JSON, byte for byte as it was recorded.
    std::vector<fernlatch::Bytes> crashDiagnostics;
    // When the period the payload covers ended: for a crash, when it happened.
    std::chrono::system_clock::time_point end;
};

class DiagnosticSource {
public:
    virtual ~DiagnosticSource() = default;

    // Starts recording the crashes of this run, for a later run's pastPayloads(). Called once, on the
    // main thread.
    virtual void startRecording() = 0;

    // What earlier runs left and was not yet discarded, oldest first. Never fails: what cannot be read is
    // left out.
    virtual std::vector<DiagnosticPayload> pastPayloads() = 0;

    // Forgets the payloads at these positions of the last pastPayloads(), once their crashes are stored;
    // the others are handed over again at the next start.
    virtual void discardPastPayloads(const std::vector<std::size_t>& stored) = 0;
};

}  // namespace ostrel::reports
