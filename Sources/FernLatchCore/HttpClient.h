// A small HTTPS client for the few requests the program makes to web services (push wake, problem
// reports, the update feed).
//
//     HttpRequest request{HttpMethod::post, tokenUri, {{"Content-Type", "application/json"}}, body, 4s};
//     HttpResponse response = co_await sendHttpRequest(std::move(request));   // any status, or HttpError
//     if (response.status / 100 != 2) ...
//
// Only https URLs are accepted, and plain http only to 127.0.0.1 or [::1] (local test servers). Server
// certificates are verified, redirects are never followed (a 3xx is returned as it is) and proxies are
// never used for the loopback addresses. The transfer runs on a thread of its own, so a waiting coroutine
// never blocks the runtime's threads; it resumes on its own executor. A request cannot be cancelled: it
// ends with its answer, an error or its timeout.
#pragma once

#include "Platform/Bytes.h"
#include "Platform/Error.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fernlatch {

enum class HttpErrorCase {
    // Failures worth another attempt a moment later.
    timedOut,
    cannotFindHost,
    dnsFailed,  // the proxy's name could not be looked up
    cannotConnect,
    notConnected,    // no route to any network
    connectionLost,  // the connection broke or ended before the whole answer arrived
    // Failures that another attempt would repeat.
    invalidUrl,
    refusedUrl,  // a scheme or host the policy above does not allow
    failed,
};

// what() is the transfer library's own description of the failure ("Failed to connect to 127.0.0.1 port
// 9 after 0 ms: Couldn't connect to server"), or ours for the two URL cases.
class HttpError : public CaseError<HttpErrorCase> {
public:
    using CaseError::CaseError;

    // The case for a failed transfer: `curlCode` is the transfer's CURLcode, `osErrno` the errno of its
    // last socket call (0 when none).
    static HttpError transferFailed(int curlCode, long osErrno, std::string_view description);
    static HttpError invalidUrl(std::string_view url, std::string_view reason);
    static HttpError refusedUrl(std::string_view url);

    bool isTransient() const noexcept;
};

enum class HttpMethod { get, post };

struct HttpRequest {
    HttpMethod method = HttpMethod::get;
    std::string url;
    // Sent as given, besides the few the transfer library writes itself (Host, Accept, Content-Length).
    std::vector<std::pair<std::string, std::string>> headers;
    // The POST body; ignored for GET.
    std::string body;
    // For the whole exchange, connect included.
    std::chrono::milliseconds timeout{60'000};
};

struct HttpResponse {
    int status = 0;
    Bytes body;
};

// Throws HttpError `invalidUrl` or `refusedUrl` when `url` may not be requested.
void checkHttpUrl(std::string_view url);

// Any HTTP status is a response; throws HttpError when no complete answer arrives.
asio::awaitable<HttpResponse> sendHttpRequest(HttpRequest request);

}  // namespace fernlatch
