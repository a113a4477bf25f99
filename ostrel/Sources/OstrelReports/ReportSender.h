// Delivers problem reports to the maker's report endpoint: one signed multipart POST per report, or a
// file in the offline queue while the network cannot be reached.
//
//     ReportSender sender(config, Config::folder() / "outbox");
//     try {
//         std::string reference = sender.send(report);   // blocking: call it off the main thread
//     } catch (const ReportSendError& error) {
//         if (error.errorCase() == ReportSendErrorCase::offline) ...   // queued; error.what() says so
//     }
//     sender.sendWaiting();                                // at start: the queue gets another attempt
//
// The request: POST to config.url with "Content-Type: multipart/form-data; boundary=dorvil-<UUID>", the
// header "X-Report-App" (config.app) and the header "X-Report-Signature" ("t=<seconds>,v1=<HMAC-SHA256
// hex>" over "<seconds>.<SHA-256 hex of the body>", keyed with config.key). The key itself is never sent
// and never written anywhere. Answers: 201 delivers the report with the "ref" of its JSON body (empty
// when there is none), 409 delivers it without a reference, anything else refuses it; the refusal's text
// is a one-line summary of the answer (markup dropped, white space collapsed, at most 200 characters),
// never the whole page. Only the first 16 KiB of an answer are read, and a POST ends after 120 seconds
// at the latest (see ReportPost.h).
//
// The queue: one file "<UUID>.json" (mode 0600, written atomically) per report in the outbox folder,
// holding OutgoingReport::toJson. It holds at most 20 reports and 16 MiB (about a dozen of the largest
// reports), none older than 30 days: a report that would go over is made room for by dropping the oldest,
// and older ones are dropped at the next start. sendWaiting() walks it once: a file that does not decode is
// deleted, a report is deleted once the endpoint delivered it (201 or 409) or refused it for good (a 4xx
// answer other than 408, 425 and 429: the same report would be refused again), a report refused otherwise
// or that failed for another reason stays for the next start, and the walk stops at the first report that
// finds the network unreachable again. Every report dropped unsent is logged (category "reports"). Without
// a complete configuration the queue is left alone.
//
// A sender keeps no state but its copies of the configuration and the folder; senders on several threads
// may share the queue (a walk only visits the files it listed at its beginning).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "OstrelReports/Config.h"
#include "OstrelReports/OutgoingReport.h"
#include "OstrelReports/ReportPost.h"
#include "Platform/Bytes.h"
#include "Platform/Error.h"

namespace ostrel::reports {

enum class ReportSendErrorCase {
    refused,        // the endpoint answered with a status other than 201 and 409
    notConfigured,  // Config::isComplete() does not hold: nothing was sent or queued
    offline,        // the network could not be reached: the report waits in the queue
    failed,         // the exchange failed otherwise (or the queue could not take the report): not kept
};

class ReportSendError : public fernlatch::CaseError<ReportSendErrorCase> {
public:
    using CaseError::CaseError;

    // "The report wasn't accepted (<status>): <a one-line summary of the body>"
    static ReportSendError refused(int status, std::string_view body);
    // "Reporting isn't set up in this build."
    static ReportSendError notConfigured();
    // "You're offline. The report will be sent when you're back online."
    static ReportSendError offline();
    // The exchange's own description of what went wrong.
    static ReportSendError failed(std::string_view description);
};

class ReportSender {
public:
    using Error = ReportSendError;

    static constexpr std::size_t queueLimit = 20;
    static constexpr std::uintmax_t queueByteLimit = 16 * 1024 * 1024;
    static constexpr std::chrono::seconds queueAge{2'592'000};

    // `deadline` ends each POST however the server answers.
    ReportSender(Config config, std::filesystem::path outbox, std::chrono::milliseconds deadline = reportPostDeadline);

    // Signs and posts the report and returns the endpoint's reference ("" when it gave none). Throws
    // ReportSendError only; an unreachable network queues the report and throws `offline`, or `failed`
    // when the queue file could not be written.
    std::string send(const OutgoingReport& report) const;

    // Sends the queued reports one after another (see above). Never throws.
    void sendWaiting() const noexcept;

    // The queue folder, made (mode 0700) when missing; a failure to make it is ignored.
    std::filesystem::path outbox() const;

    // The fields in key order, then the files in list order, then the closing line; every line ends in
    // CR LF and nothing is escaped.
    static fernlatch::Bytes multipart(const OutgoingReport& report, std::string_view boundary);

    // "t=" + whole seconds since 1970 + ",v1=" + the lower-case hex HMAC described above.
    static std::string signature(fernlatch::ByteView body, std::string_view key,
                                 std::chrono::system_clock::time_point now);

private:
    ReportPostReply post(const OutgoingReport& report) const;
    bool enqueue(const OutgoingReport& report) const;
    void pruneQueue() const;

    Config config_;
    std::filesystem::path outbox_;
    std::chrono::milliseconds deadline_;
};

}  // namespace ostrel::reports
