/*
 * Performs the report's single POST through the platform HTTP client and turns the client's errors
 * into ReportPostFailure cases. The six network cases map one to one, a URL the client rejects
 * becomes a refused-URL failure with case other, and everything else becomes other. The body
 * receiver keeps at most replyLimit bytes and ends the transfer by throwing once they are in.
 */
#include "OstrelReports/ReportPost.h"

#include <algorithm>
#include <chrono>

#include "Platform/Net/HttpClient.h"

namespace ostrel::reports {

namespace {

using fernlatch::platform::HttpError;
using fernlatch::platform::HttpErrorCase;

// The same limit serves as the connect timeout and as the idle limit; the overall deadline is
// passed in separately.
constexpr std::chrono::seconds idleLimit{60};

// Thrown from the body receiver to end the transfer once the kept part of the reply is in.
struct ReplyKept {};

ReportPostFailure refusedUrl(const std::string& url) {
    return {ReportPostFailureCase::other, "refused URL \"" + url + "\": only https, or http to 127.0.0.1 or ::1"};
}

// The report's case for a failure of the HTTP client, with the client's text.
ReportPostFailure failureOf(const HttpError& error) {
    using Case = ReportPostFailureCase;
    // The four listed cases that retrying would not help leave the switch and become other.
    switch (error.errorCase()) {
    case HttpErrorCase::notConnected:
        return {Case::notConnectedToInternet, error.what()};
    case HttpErrorCase::connectionLost:
        return {Case::networkConnectionLost, error.what()};
    case HttpErrorCase::timedOut:
        return {Case::timedOut, error.what()};
    case HttpErrorCase::cannotFindHost:
        return {Case::cannotFindHost, error.what()};
    case HttpErrorCase::cannotConnect:
        return {Case::cannotConnectToHost, error.what()};
    case HttpErrorCase::dnsFailed:
        return {Case::dnsLookupFailed, error.what()};
    case HttpErrorCase::invalidUrl:
    case HttpErrorCase::refusedUrl:
    case HttpErrorCase::failed:
    case HttpErrorCase::cancelled:
        break;
    }
    return {Case::other, error.what()};
}

}  // namespace

ReportPostFailure ReportPostFailure::fromCurl(int curlCode, long osErrno, std::string_view description) {
    // The failure goes through the client's own transferFailed error, so a curl code maps exactly
    // as it would in a live transfer.
    return failureOf(HttpError::transferFailed(curlCode, osErrno, description));
}

bool isAllowedReportUrl(std::string_view text) {
    try {
        // The answer is only whether the client's URL policy throws.
        fernlatch::platform::checkHttpUrl(text);
        return true;
    } catch (const HttpError&) {
        return false;
    }
}

ReportPostReply postReport(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                           const fernlatch::Bytes& body, std::chrono::milliseconds deadline) {
    ReportPostReply reply;
    try {
        const fernlatch::platform::HttpResponse response = fernlatch::platform::performHttpRequest({
            .method = fernlatch::platform::HttpMethod::post,
            .url = url,
            .headers = headers,
            .body = std::string(fernlatch::asText(body)),
            .timeout = deadline,
            .connectTimeout = idleLimit,
            .idleLimit = idleLimit,
            .receiveBody =
                [&reply](int status, fernlatch::ByteView piece) {
                    reply.status = status;
                    // room is what is left under replyLimit, so the body never grows past 16,384
                    // bytes: with 16,000 kept and a 1,000-byte piece, 384 bytes are appended and
                    // the throw follows.
                    const std::size_t room = ReportPostReply::replyLimit - reply.body.size();
                    fernlatch::append(reply.body, piece.first(std::min(room, piece.size())));
                    if (reply.body.size() == ReportPostReply::replyLimit) throw ReplyKept{};
                },
        });
        // The status is also taken from the response, which covers a reply with no body, where the
        // receiver never ran.
        reply.status = response.status;
        return reply;
    } catch (const ReplyKept&) {
        return reply;
    } catch (const HttpError& error) {
        // Both URL errors give the fixed refused-URL text that names the URL, with case other.
        if (error.errorCase() == HttpErrorCase::invalidUrl || error.errorCase() == HttpErrorCase::refusedUrl) {
            throw refusedUrl(url);
        }
        throw failureOf(error);
    }
}

}  // namespace ostrel::reports
