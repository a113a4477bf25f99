#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Net/HttpClient.h"
#include "Support/Throws.h"

namespace fernlatch::platform {
namespace {

using Case = HttpErrorCase;

TEST(HttpUrlPolicyTest, HttpsAnywhereAndPlainHttpOnlyToLoopbackAddresses) {
    struct Example {
        std::string url;
        std::optional<Case> refusal;  // nullopt: allowed
    };
    const std::vector<Example> examples{
        {"https://push.example.com/v1/projects/p/messages:send", std::nullopt},
        {"HTTPS://push.example.com/", std::nullopt},
        {"http://127.0.0.1:8080/token", std::nullopt},
        {"http://[::1]:8080/token", std::nullopt},
        {"http://push.example.com/", Case::refusedUrl},
        {"http://localhost:8080/", Case::refusedUrl},
        {"http://127.0.0.1.example.com/", Case::refusedUrl},
        {"http://10.0.0.1/", Case::refusedUrl},
        {"ftp://127.0.0.1/file", Case::refusedUrl},
        {"file:///etc/passwd", Case::invalidUrl},  // no host
        {"push.example.com/token", Case::invalidUrl},
        {"https://", Case::invalidUrl},
    };
    for (const auto& example : examples) {
        SCOPED_TRACE(example.url);
        if (!example.refusal) {
            EXPECT_NO_THROW(checkHttpUrl(example.url));
            continue;
        }
        auto error = testing::thrownBy<HttpError>([&] { checkHttpUrl(example.url); });
        EXPECT_EQ(error.errorCase(), *example.refusal);
        EXPECT_FALSE(error.isTransient());
    }
}

TEST(HttpUrlPolicyTest, RefusalTextsNameTheUrl) {
    testing::expectError<HttpError>(
        [] { checkHttpUrl("http://push.example.com/x"); }, Case::refusedUrl,
        "refused URL \"http://push.example.com/x\": only https, or http to 127.0.0.1 or ::1");
    testing::expectError<HttpError>([] { checkHttpUrl("push.example.com"); }, Case::invalidUrl,
                                    "invalid URL \"push.example.com\": Bad scheme");
}

TEST(HttpErrorTest, TransferFailuresSortIntoTransientAndFinal) {
    struct Example {
        CURLcode code;
        long osErrno;
        Case expected;
        bool transient;
    };
    const std::vector<Example> examples{
        {CURLE_OPERATION_TIMEDOUT, 0, Case::timedOut, true},
        {CURLE_COULDNT_RESOLVE_HOST, 0, Case::cannotFindHost, true},
        {CURLE_COULDNT_RESOLVE_PROXY, 0, Case::dnsFailed, true},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, Case::cannotConnect, true},
        {CURLE_COULDNT_CONNECT, EHOSTUNREACH, Case::cannotConnect, true},
        {CURLE_COULDNT_CONNECT, ENETUNREACH, Case::notConnected, true},
        {CURLE_COULDNT_CONNECT, ENETDOWN, Case::notConnected, true},
        {CURLE_SEND_ERROR, EPIPE, Case::connectionLost, true},
        {CURLE_RECV_ERROR, ECONNRESET, Case::connectionLost, true},
        {CURLE_GOT_NOTHING, 0, Case::connectionLost, true},
        {CURLE_PARTIAL_FILE, 0, Case::connectionLost, true},
        {CURLE_PEER_FAILED_VERIFICATION, 0, Case::failed, false},
        {CURLE_SSL_CONNECT_ERROR, 0, Case::failed, false},
        {CURLE_TOO_MANY_REDIRECTS, 0, Case::failed, false},
        {CURLE_UNSUPPORTED_PROTOCOL, 0, Case::failed, false},
    };
    for (const auto& example : examples) {
        SCOPED_TRACE(curl_easy_strerror(example.code));
        const auto error = HttpError::transferFailed(example.code, example.osErrno, "curl's words");
        EXPECT_EQ(error.errorCase(), example.expected);
        EXPECT_EQ(error.isTransient(), example.transient);
        EXPECT_STREQ(error.what(), "curl's words");
    }
}

}  // namespace
}  // namespace fernlatch::platform
