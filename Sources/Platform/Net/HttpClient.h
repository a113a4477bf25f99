// The program's one HTTP client, for the few requests it makes to web services: push wake, problem
// reports, the update feed and its archives. A request blocks the calling thread, or runs on a thread of
// its own for a coroutine.
//
//     HttpRequest request{HttpMethod::post, tokenUri, {{"Content-Type", "application/json"}}, body, 4s};
//     HttpResponse response = co_await sendHttpRequest(std::move(request));   // any status, or HttpError
//     if (response.status / 100 != 2) ...
//
//     HttpResponse answer = performHttpRequest({.url = archiveUrl, .timeout = 0ms, .idleLimit = 60s,
//                                               .cancelled = &stop, .receiveBody = writeToFile});
//
// Only https URLs are accepted, and plain http only to 127.0.0.1 or [::1] (local test servers). Server
// certificates are verified, redirects are never followed (a 3xx is returned as it is) and proxies are
// never used for the loopback addresses. Every failure is an HttpError whose case says whether another
// attempt a moment later could succeed; callers word it in their own terms.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/execution_context.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Bytes.h"
#include "Platform/Error.h"

namespace fernlatch::platform {

enum class HttpErrorCase {
    // Failures worth another attempt a moment later, by the transfer library's codes:
    timedOut,        // OPERATION_TIMEDOUT: a time limit of the request passed
    cannotFindHost,  // COULDNT_RESOLVE_HOST
    dnsFailed,       // COULDNT_RESOLVE_PROXY: the proxy's name could not be looked up
    cannotConnect,   // COULDNT_CONNECT, unless the network itself is unreachable
    notConnected,    // COULDNT_CONNECT with ENETUNREACH or ENETDOWN: no route to any network
    connectionLost,  // SEND_ERROR, RECV_ERROR, GOT_NOTHING, PARTIAL_FILE: broken, or ended before the whole answer
    // Failures that another attempt would repeat.
    invalidUrl,
    refusedUrl,  // a scheme or host the policy above does not allow
    failed,      // any other code (TLS, the library itself)
    cancelled,   // the request's `cancelled` flag was set
};

// what() is the transfer library's own description of the failure ("Failed to connect to 127.0.0.1 port
// 9 after 0 ms: Couldn't connect to server"), or ours for the URL cases and a cancel.
class HttpError : public CaseError<HttpErrorCase> {
public:
    HttpError(Case errorCase, const std::string& text, std::string urlProblem = {})
        : CaseError(errorCase, text), urlProblem_(std::move(urlProblem)) {}

    // The case for a failed transfer: `curlCode` is the transfer's CURLcode, `osErrno` the errno of its
    // last socket call (0 when none).
    static HttpError transferFailed(int curlCode, long osErrno, std::string_view description);
    static HttpError invalidUrl(std::string_view url, std::string_view reason);
    static HttpError refusedUrl(std::string_view url);
    static HttpError cancelled();

    bool isTransient() const noexcept;

    // For invalidUrl: what the URL parser found wrong ("Bad scheme"); empty otherwise.
    const std::string& urlProblem() const noexcept { return urlProblem_; }

private:
    std::string urlProblem_;
};

enum class HttpMethod { get, post };

struct HttpRequest {
    HttpMethod method = HttpMethod::get;
    std::string url{};
    // Sent as given, besides the few the transfer library writes itself (Host, Accept, Content-Length).
    std::vector<std::pair<std::string, std::string>> headers{};
    // The POST body; ignored for GET.
    std::string body{};
    // Time limits; zero means none (a connect then gives up after the transfer library's 300 s). `timeout`
    // is for the whole exchange, connect included; `idleLimit` ends a transfer in which no byte moved for
    // that long, however long the transfer takes as a whole.
    std::chrono::milliseconds timeout{60'000};
    std::chrono::milliseconds connectTimeout{0};
    std::chrono::seconds idleLimit{0};
    // Read about once a second while the request runs; once it is true the request ends with `cancelled`.
    const std::atomic<bool>* cancelled = nullptr;
    // Takes the answer's body piece by piece, with the answer's status, in place of HttpResponse::body
    // (a download into a file, counted as it arrives). It may throw to stop the transfer: the request
    // then ends with that very exception.
    std::function<void(int status, ByteView piece)> receiveBody{};
};

struct HttpResponse {
    int status = 0;
    Bytes body;  // empty when the request had a receiveBody
};

// True when `text` parses as an absolute URL of a scheme the transfer library knows.
bool isUrl(std::string_view text);

// Throws HttpError `invalidUrl` or `refusedUrl` when `url` may not be requested.
void checkHttpUrl(std::string_view url);

// Blocks the calling thread until the answer is in. Any HTTP status is a response; throws HttpError when
// no complete answer arrives.
HttpResponse performHttpRequest(const HttpRequest& request);

// performHttpRequest on a thread of its own, so that a waiting coroutine never blocks the runtime's
// threads; it resumes on its own executor. An io_context that is destroyed while a request runs waits for
// it first (the thread holds the context's executor until it ends), and cancels it so that the wait is short.
asio::awaitable<HttpResponse> sendHttpRequest(HttpRequest request);

// Cancels the requests that coroutines of `context` wait for, and returns once their threads have ended;
// a later request of that context is cancelled at once. For an engine that stops for good without
// destroying its context, so that no request runs on behind it.
void endHttpRequests(asio::execution_context& context);

}  // namespace fernlatch::platform
