#include "Platform/Net/HttpClient.h"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/execution/context.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/execution_context.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/query.hpp>
#include <asio/use_awaitable.hpp>
#include <curl/curl.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace fernlatch::platform {

namespace {

using UrlPtr = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
using EasyPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using ListPtr = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

struct CurlText {
    char* text = nullptr;
    ~CurlText() { curl_free(text); }
};

// Parses `url` and applies the scheme and host policy; the transfer uses this very parse, so what was
// checked is what gets requested.
UrlPtr parseAllowedUrl(std::string_view url) {
    const std::string text(url);
    UrlPtr parsed(curl_url(), curl_url_cleanup);
    if (!parsed) throw HttpError::invalidUrl(url, curl_url_strerror(CURLUE_OUT_OF_MEMORY));
    if (auto code = curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0); code != CURLUE_OK) {
        throw HttpError::invalidUrl(url, curl_url_strerror(code));
    }
    CurlText scheme;
    CurlText host;
    if (auto code = curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme.text, 0); code != CURLUE_OK) {
        throw HttpError::invalidUrl(url, curl_url_strerror(code));
    }
    if (auto code = curl_url_get(parsed.get(), CURLUPART_HOST, &host.text, 0); code != CURLUE_OK) {
        throw HttpError::invalidUrl(url, curl_url_strerror(code));
    }
    const std::string_view schemeText = scheme.text;
    const std::string_view hostText = host.text;
    const bool loopback = hostText == "127.0.0.1" || hostText == "[::1]";
    if (schemeText != "https" && !(schemeText == "http" && loopback)) throw HttpError::refusedUrl(url);
    return parsed;
}

// Where one transfer's body goes, and the first failure of the request's own receiver.
struct BodySink {
    CURL* handle = nullptr;
    const HttpRequest* request = nullptr;
    Bytes* body = nullptr;
    std::exception_ptr failure;
};

std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto& sink = *static_cast<BodySink*>(context);
    const ByteView piece = asBytes(std::string_view(data, size * count));
    if (!sink.request->receiveBody) {
        append(*sink.body, piece);
        return piece.size();
    }
    try {
        long status = 0;
        curl_easy_getinfo(sink.handle, CURLINFO_RESPONSE_CODE, &status);
        sink.request->receiveBody(static_cast<int>(status), piece);
        return piece.size();
    } catch (...) {
        sink.failure = std::current_exception();
        return 0;  // a short count ends the transfer
    }
}

// What ends a transfer early: the request's own flag, and for a coroutine's request the end of its
// execution context.
struct CancelFlags {
    const std::atomic<bool>* request = nullptr;
    const std::atomic<bool>* context = nullptr;
};

int checkCancelled(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& flags = *static_cast<const CancelFlags*>(context);
    const auto set = [](const std::atomic<bool>* flag) { return flag != nullptr && flag->load(); };
    return set(flags.request) || set(flags.context) ? 1 : 0;
}

void initialiseCurlOnce() {
    static const CURLcode status = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (status != CURLE_OK) throw HttpError::transferFailed(status, 0, curl_easy_strerror(status));
}

// performHttpRequest, also cancelled once `contextEnded` (when given) is set.
HttpResponse perform(const HttpRequest& request, const std::atomic<bool>* contextEnded);

// The request threads of one execution context. A thread holds the waiting operation's executor until it
// ends, so it must not outlive the context: the context shuts its services down before it destroys
// anything, and this service's shutdown cancels every request in flight and waits for its thread (about a
// second, the transfer library's interval between two looks at the flag), so nothing of a request runs
// once the engine has stopped.
class RequestThreads : public asio::execution_context::service {
public:
    using key_type = RequestThreads;
    static inline asio::execution_context::id id;

    explicit RequestThreads(asio::execution_context& context) : service(context) {}
    ~RequestThreads() override { joinAll(); }

    const std::atomic<bool>& ended() const { return ended_; }

    // Cancels the requests in flight and later ones, and waits for their threads.
    void end() {
        ended_ = true;
        joinAll();
    }

    template <class Work>
    void start(Work work) {
        std::lock_guard lock(mutex_);
        // Threads whose work has ended are joined here, so that a long-lived context keeps none of them.
        std::erase_if(threads_, [](Thread& thread) {
            if (!thread.ended->load()) return false;
            thread.thread.join();
            return true;
        });
        auto ended = std::make_shared<std::atomic<bool>>(false);
        threads_.push_back({std::thread([work = std::move(work), ended]() mutable {
                                work();
                                ended->store(true);
                            }),
                            ended});
    }

private:
    struct Thread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };

    void shutdown() override { end(); }

    void joinAll() {
        std::list<Thread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (Thread& thread : threads) thread.thread.join();
    }

    std::mutex mutex_;
    std::list<Thread> threads_;  // guarded by mutex_
    std::atomic<bool> ended_ = false;
};

// Completes with the outcome of `perform` on the waiting operation's own executor.
template <class CompletionToken>
auto asyncPerform(HttpRequest request, CompletionToken&& token) {
    return asio::async_initiate<CompletionToken, void(std::exception_ptr, HttpResponse)>(
        [](auto handler, HttpRequest owned) {
            auto executor =
                asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
            auto& threads = asio::use_service<RequestThreads>(asio::query(executor, asio::execution::context));
            threads.start([handler = std::move(handler), executor = std::move(executor), owned = std::move(owned),
                           ended = &threads.ended()]() mutable {
                std::exception_ptr failure;
                HttpResponse response;
                try {
                    response = perform(owned, ended);
                } catch (...) {
                    failure = std::current_exception();
                }
                asio::post(executor, [handler = std::move(handler), failure, response = std::move(response)]() mutable {
                    std::move(handler)(failure, std::move(response));
                });
            });
        },
        token, std::move(request));
}

}  // namespace

HttpError HttpError::transferFailed(int curlCode, long osErrno, std::string_view description) {
    const std::string text(description);
    switch (curlCode) {
    case CURLE_OPERATION_TIMEDOUT:
        return {Case::timedOut, text};
    case CURLE_COULDNT_RESOLVE_HOST:
        return {Case::cannotFindHost, text};
    case CURLE_COULDNT_RESOLVE_PROXY:
        return {Case::dnsFailed, text};
    case CURLE_COULDNT_CONNECT:
        return {osErrno == ENETUNREACH || osErrno == ENETDOWN ? Case::notConnected : Case::cannotConnect, text};
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return {Case::connectionLost, text};
    default:
        return {Case::failed, text};
    }
}

HttpError HttpError::invalidUrl(std::string_view url, std::string_view reason) {
    return {Case::invalidUrl, "invalid URL \"" + std::string(url) + "\": " + std::string(reason), std::string(reason)};
}

HttpError HttpError::refusedUrl(std::string_view url) {
    return {Case::refusedUrl, "refused URL \"" + std::string(url) + "\": only https, or http to 127.0.0.1 or ::1"};
}

HttpError HttpError::cancelled() {
    return {Case::cancelled, "cancelled"};
}

bool HttpError::isTransient() const noexcept {
    switch (errorCase()) {
    case Case::timedOut:
    case Case::cannotFindHost:
    case Case::dnsFailed:
    case Case::cannotConnect:
    case Case::notConnected:
    case Case::connectionLost:
        return true;
    case Case::invalidUrl:
    case Case::refusedUrl:
    case Case::failed:
    case Case::cancelled:
        return false;
    }
    return false;
}

bool isUrl(std::string_view text) {
    const std::string terminated(text);
    UrlPtr parsed(curl_url(), curl_url_cleanup);
    return parsed && curl_url_set(parsed.get(), CURLUPART_URL, terminated.c_str(), 0) == CURLUE_OK;
}

void checkHttpUrl(std::string_view url) {
    parseAllowedUrl(url);
}

namespace {

HttpResponse perform(const HttpRequest& request, const std::atomic<bool>* contextEnded) {
    initialiseCurlOnce();
    UrlPtr url = parseAllowedUrl(request.url);
    EasyPtr easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) throw HttpError::transferFailed(CURLE_FAILED_INIT, 0, curl_easy_strerror(CURLE_FAILED_INIT));

    // Without "Expect:" a larger POST body would wait for a 100-continue that some servers never send.
    ListPtr headers(curl_slist_append(nullptr, "Expect:"), curl_slist_free_all);
    bool listed = headers != nullptr;
    for (const auto& [name, value] : request.headers) {
        // Appending keeps the head of a list, and leaves the list as it was when it fails.
        listed = listed && curl_slist_append(headers.get(), (name + ": " + value).c_str()) != nullptr;
    }
    if (!listed) throw HttpError::transferFailed(CURLE_OUT_OF_MEMORY, 0, curl_easy_strerror(CURLE_OUT_OF_MEMORY));

    HttpResponse response;
    char description[CURL_ERROR_SIZE] = {};
    CURL* handle = easy.get();
    BodySink sink{handle, &request, &response.body, nullptr};
    curl_easy_setopt(handle, CURLOPT_CURLU, url.get());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "127.0.0.1,::1");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    if (request.connectTimeout.count() > 0) {
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
    }
    if (request.idleLimit.count() > 0) {
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.idleLimit.count()));
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, description);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, receiveBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    CancelFlags cancel{request.cancelled, contextEnded};
    if (cancel.request != nullptr || cancel.context != nullptr) {
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, checkCancelled);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &cancel);
    }
    if (request.method == HttpMethod::post) {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }

    const CURLcode result = curl_easy_perform(handle);
    if (sink.failure) std::rethrow_exception(sink.failure);
    if (result == CURLE_ABORTED_BY_CALLBACK) throw HttpError::cancelled();
    if (result != CURLE_OK) {
        long osErrno = 0;
        curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osErrno);
        throw HttpError::transferFailed(result, osErrno,
                                        description[0] != '\0' ? description : curl_easy_strerror(result));
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    return response;
}

}  // namespace

HttpResponse performHttpRequest(const HttpRequest& request) {
    return perform(request, nullptr);
}

void endHttpRequests(asio::execution_context& context) {
    if (asio::has_service<RequestThreads>(context)) asio::use_service<RequestThreads>(context).end();
}

asio::awaitable<HttpResponse> sendHttpRequest(HttpRequest request) {
    co_return co_await asyncPerform(std::move(request), asio::use_awaitable);
}

}  // namespace fernlatch::platform
