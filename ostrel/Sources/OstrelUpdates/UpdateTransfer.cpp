#include "OstrelUpdates/UpdateTransfer.h"

#include "OstrelUpdates/UpdateError.h"
#include "OstrelUpdates/UpdateFeed.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace ostrel::updates {
namespace {

using UrlPtr = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
using EasyPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

using ErrorMaker = UpdateError (*)(std::string_view);

struct CurlText {
    char* text = nullptr;
    ~CurlText() { curl_free(text); }
};

// Parses `url` and applies the scheme and host policy; the transfer uses this very parse.
UrlPtr allowedUrl(const std::string& url, ErrorMaker fail) {
    UrlPtr parsed(curl_url(), curl_url_cleanup);
    if (!parsed) throw fail(curl_url_strerror(CURLUE_OUT_OF_MEMORY));
    CurlText scheme;
    CurlText host;
    if (auto code = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0); code != CURLUE_OK) {
        throw fail("invalid address \"" + url + "\": " + curl_url_strerror(code));
    }
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_HOST, &host.text, 0) != CURLUE_OK) {
        throw fail("invalid address \"" + url + "\"");
    }
    const std::string_view schemeText = scheme.text;
    const std::string_view hostText = host.text;
    const bool loopback = hostText == "127.0.0.1" || hostText == "[::1]";
    if (schemeText != "https" && !(schemeText == "http" && loopback)) {
        throw fail("refused address \"" + url + "\": only https, or http to 127.0.0.1 or ::1");
    }
    return parsed;
}

// What one transfer writes to, and why it stopped writing.
struct Sink {
    CURL* handle = nullptr;
    std::function<bool(const char* data, std::size_t size)> write;  // false stops the transfer
    const std::atomic<bool>* cancelled = nullptr;
    long status = 0;  // of the answer, once its first body bytes arrived
    std::optional<std::string> stopReason;
};

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto& sink = *static_cast<Sink*>(context);
    if (sink.status == 0) curl_easy_getinfo(sink.handle, CURLINFO_RESPONSE_CODE, &sink.status);
    if (sink.status != 200) return 0;  // reported by status after the transfer
    return sink.write(data, size * count) ? size * count : 0;
}

int checkCancel(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Sink*>(context)->cancelled->load() ? 1 : 0;
}

void initialiseCurlOnce(ErrorMaker fail) {
    static const CURLcode status = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (status != CURLE_OK) throw fail(curl_easy_strerror(status));
}

// Runs one GET into `sink`; throws what `fail` makes of any failure.
void perform(const std::string& url, Sink& sink, bool wholeTimeout, ErrorMaker fail) {
    initialiseCurlOnce(fail);
    UrlPtr parsed = allowedUrl(url, fail);
    EasyPtr easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) throw fail(curl_easy_strerror(CURLE_FAILED_INIT));
    CURL* handle = easy.get();
    sink.handle = handle;
    char description[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_CURLU, parsed.get());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "127.0.0.1,::1");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 30L);
    if (wholeTimeout) {
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, 60L);
    } else {
        // A large archive may take long; a stalled one may not.
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 60L);
    }
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, description);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, checkCancel);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &sink);

    const CURLcode result = curl_easy_perform(handle);
    if (sink.stopReason) throw fail(*sink.stopReason);
    if (result == CURLE_ABORTED_BY_CALLBACK) throw fail("cancelled");
    if (sink.status == 0) curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &sink.status);
    if (result == CURLE_OK || result == CURLE_WRITE_ERROR) {
        if (sink.status != 200) throw fail("HTTP status " + std::to_string(sink.status));
    }
    if (result != CURLE_OK) throw fail(description[0] != '\0' ? description : curl_easy_strerror(result));
}

// 0, or the errno of the write that failed.
int writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

}  // namespace

fernlatch::Bytes fetchFeed(const std::string& url, const std::atomic<bool>& cancelled) {
    fernlatch::Bytes body;
    Sink sink;
    sink.cancelled = &cancelled;
    sink.write = [&](const char* data, std::size_t size) {
        if (body.size() + size > maximumFeedSize) {
            sink.stopReason = "larger than " + std::to_string(maximumFeedSize) + " bytes";
            return false;
        }
        body.insert(body.end(), data, data + size);
        return true;
    };
    perform(url, sink, true, &UpdateError::feed);
    return body;
}

void downloadArchive(const std::string& url, int fd, std::uint64_t expectedSize,
                     const std::function<void(std::uint64_t)>& received, const std::atomic<bool>& cancelled) {
    std::uint64_t total = 0;
    Sink sink;
    sink.cancelled = &cancelled;
    sink.write = [&](const char* data, std::size_t size) {
        if (total + size > expectedSize) {
            sink.stopReason = "more than the announced " + std::to_string(expectedSize) + " bytes";
            return false;
        }
        if (const int error = writeAll(fd, data, size); error != 0) {
            sink.stopReason = std::string("cannot write the archive: ") + std::strerror(error);
            return false;
        }
        total += size;
        received(size);
        return true;
    };
    perform(url, sink, false, &UpdateError::download);
    if (total != expectedSize) {
        throw UpdateError::download("received " + std::to_string(total) + " of the announced " +
                                    std::to_string(expectedSize) + " bytes");
    }
}

}  // namespace ostrel::updates
