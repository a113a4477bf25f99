#include "OstrelReports/ReportPost.h"

#include <curl/curl.h>

#include <cerrno>
#include <memory>

namespace ostrel::reports {

namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

constexpr long idleSeconds = 60;

ReportPostFailure libraryFailure(CURLcode code) {
    return ReportPostFailure::fromCurl(code, 0, curl_easy_strerror(code));
}

void initialiseCurlOnce() {
    static const CURLcode status = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (status != CURLE_OK) throw libraryFailure(status);
}

struct CurlText {
    char* text = nullptr;
    ~CurlText() { curl_free(text); }
};

UrlHandle parsedUrl(std::string_view text) {
    const std::string terminated(text);
    UrlHandle url(curl_url(), curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, terminated.c_str(), 0) != CURLUE_OK) {
        return {nullptr, curl_url_cleanup};
    }
    return url;
}

std::string urlPart(CURLU* url, CURLUPart part) {
    CurlText value;
    if (curl_url_get(url, part, &value.text, 0) != CURLUE_OK || value.text == nullptr) return {};
    return value.text;
}

bool isAllowed(CURLU* url) {
    const std::string scheme = urlPart(url, CURLUPART_SCHEME);
    const std::string host = urlPart(url, CURLUPART_HOST);
    return scheme == "https" || (scheme == "http" && (host == "127.0.0.1" || host == "[::1]"));
}

std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* context) {
    fernlatch::append(*static_cast<fernlatch::Bytes*>(context),
                      fernlatch::asBytes(std::string_view(data, size * count)));
    return size * count;
}

}  // namespace

ReportPostFailure ReportPostFailure::fromCurl(int curlCode, long osErrno, std::string_view description) {
    const std::string text(description);
    switch (curlCode) {
    case CURLE_COULDNT_CONNECT:
        return {
            osErrno == ENETUNREACH || osErrno == ENETDOWN ? Case::notConnectedToInternet : Case::cannotConnectToHost,
            text};
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return {Case::networkConnectionLost, text};
    case CURLE_OPERATION_TIMEDOUT:
        return {Case::timedOut, text};
    case CURLE_COULDNT_RESOLVE_HOST:
        return {Case::cannotFindHost, text};
    case CURLE_COULDNT_RESOLVE_PROXY:
        return {Case::dnsLookupFailed, text};
    default:
        return {Case::other, text};
    }
}

bool isUrl(std::string_view text) {
    return parsedUrl(text) != nullptr;
}

bool isAllowedReportUrl(std::string_view text) {
    UrlHandle url = parsedUrl(text);
    return url && isAllowed(url.get());
}

ReportPostReply postReport(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                           const fernlatch::Bytes& body) {
    // The transfer uses this very parse, so what was checked is what gets requested.
    UrlHandle parsed = parsedUrl(url);
    if (!parsed || !isAllowed(parsed.get())) {
        throw ReportPostFailure(ReportPostFailureCase::other,
                                "refused URL \"" + url + "\": only https, or http to 127.0.0.1 or ::1");
    }
    initialiseCurlOnce();
    EasyHandle easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) throw libraryFailure(CURLE_FAILED_INIT);
    // Without "Expect:" a larger body would first wait for a 100-continue that some servers never send.
    HeaderList list(curl_slist_append(nullptr, "Expect:"), curl_slist_free_all);
    bool listed = list != nullptr;
    for (const auto& [name, value] : headers) {
        listed = listed && curl_slist_append(list.get(), (name + ": " + value).c_str()) != nullptr;
    }
    if (!listed) throw libraryFailure(CURLE_OUT_OF_MEMORY);

    ReportPostReply reply;
    char description[CURL_ERROR_SIZE] = {};
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_CURLU, parsed.get());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "127.0.0.1,::1");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, idleSeconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, idleSeconds);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, description);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));

    const CURLcode result = curl_easy_perform(handle);
    if (result != CURLE_OK) {
        long osErrno = 0;
        curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osErrno);
        throw ReportPostFailure::fromCurl(result, osErrno,
                                          description[0] != '\0' ? description : curl_easy_strerror(result));
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    reply.status = static_cast<int>(status);
    return reply;
}

}  // namespace ostrel::reports
