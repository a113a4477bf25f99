// The one HTTP exchange of the report module: a POST of a finished body to the report endpoint, through
// the program's HTTP client, blocking the calling thread.
//
//     ReportPostReply reply = postReport(url, {{"Content-Type", type}}, body, reportPostDeadline);
//     catch (const ReportPostFailure& failure) { if (failure.isOffline()) queue(); }
//
// Only https is spoken, and plain http only to 127.0.0.1 or [::1] (a local test endpoint); certificates
// are verified, redirects are never followed (a 3xx is returned as it is) and no proxy is used for the
// loopback addresses. The exchange gives up when nothing moves for 60 seconds (no connection within that
// time, or no byte sent or received for that long) and in any case at its deadline, which a server that
// trickles its answer cannot put off. Of the reply only the first replyLimit bytes are kept: once they are
// in, the rest is not read and the exchange ends with what was kept, so a server that keeps sending costs
// no memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Bytes.h"
#include "Platform/Error.h"

namespace ostrel::reports {

enum class ReportPostFailureCase {
    // The six failures that mean the network cannot be reached now, named after the URL-loading errors
    // a report waits out in the offline queue; the transfer library's codes for each are in fromCurl.
    notConnectedToInternet,  // no route to any network: COULDNT_CONNECT with ENETUNREACH or ENETDOWN
    networkConnectionLost,   // broken, or ended before the whole answer: SEND/RECV_ERROR, GOT_NOTHING, PARTIAL_FILE
    timedOut,                // nothing moved for the idle limit: OPERATION_TIMEDOUT
    cannotFindHost,          // the endpoint's name did not resolve: COULDNT_RESOLVE_HOST
    cannotConnectToHost,     // the endpoint refused or did not take the connection: any other COULDNT_CONNECT
    dnsLookupFailed,         // the proxy's name did not resolve: COULDNT_RESOLVE_PROXY
    // Anything else (TLS, a URL the policy refuses, a library failure): retrying would not help.
    other,
};

// what() is libcurl's description of the failure ("Failed to connect to 127.0.0.1 port 9 after 0 ms:
// Couldn't connect to server").
class ReportPostFailure : public fernlatch::CaseError<ReportPostFailureCase> {
public:
    using CaseError::CaseError;

    // The case of a failed transfer: `curlCode` is its CURLcode, `osErrno` the errno of its last socket
    // call (0 when none).
    static ReportPostFailure fromCurl(int curlCode, long osErrno, std::string_view description);

    bool isOffline() const noexcept { return errorCase() != Case::other; }
};

// True for an https URL, or an http URL whose host is 127.0.0.1 or [::1].
bool isAllowedReportUrl(std::string_view text);

// A reply's status and the start of its body: all a report reads of it is a short reference or a line
// of text.
struct ReportPostReply {
    static constexpr std::size_t replyLimit = 16 * 1024;

    int status = 0;
    fernlatch::Bytes body;  // at most replyLimit bytes
};

// Long enough for the largest report (about 1 MiB) over a slow uplink.
constexpr std::chrono::seconds reportPostDeadline{120};

// Blocking; throws ReportPostFailure when no answer arrives before the deadline or the connection breaks
// first (`timedOut`, `networkConnectionLost`, …), `other` for a URL that isAllowedReportUrl refuses.
ReportPostReply postReport(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                           const fernlatch::Bytes& body, std::chrono::milliseconds deadline);

}  // namespace ostrel::reports
