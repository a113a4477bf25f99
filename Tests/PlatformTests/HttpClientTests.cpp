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

using HttpCase = HttpErrorCase;

TEST(HttpUrlPolicyTest, HttpsAnywhereAndPlainHttpOnlyToLoopbackAddresses) {
    struct Example {
        std::string url;
        std::optional<HttpCase> refusal;  // nullopt: allowed
    };
    const std::vector<Example> examples{
        {"https://push.example.com/v1/projects/p/messages:send", std::nullopt},
        {"HTTPS://push.example.com/", std::nullopt},
        {"http://127.0.0.1:8080/token", std::nullopt},
        {"http://[::1]:8080/token", std::nullopt},
        {"http://push.example.com/", HttpCase::refusedUrl},
        {"http://localhost:8080/", HttpCase::refusedUrl},
        {"http://127.0.0.1.example.com/", HttpCase::refusedUrl},
        {"http://10.0.0.1/", HttpCase::refusedUrl},
        {"ftp://127.0.0.1/file", HttpCase::refusedUrl},
        {"file:///etc/passwd", HttpCase::invalidUrl},  // no host
        {"push.example.com/token", HttpCase::invalidUrl},
        {"https://", HttpCase::invalidUrl},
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
        [] { checkHttpUrl("http://push.example.com/x"); }, HttpCase::refusedUrl,
        "refused URL \"http://push.example.com/x\": only https, or http to 127.0.0.1 or ::1");
    testing::expectError<HttpError>([] { checkHttpUrl("push.example.com"); }, HttpCase::invalidUrl,
                                    "invalid URL \"push.example.com\": Bad scheme");
}

TEST(HttpErrorTest, TransferFailuresSortIntoTransientAndFinal) {
    struct Example {
        CURLcode code;
        long osErrno;
        HttpCase expected;
        bool transient;
    };
    const std::vector<Example> examples{
        {CURLE_OPERATION_TIMEDOUT, 0, HttpCase::timedOut, true},
        {CURLE_COULDNT_RESOLVE_HOST, 0, HttpCase::cannotFindHost, true},
        {CURLE_COULDNT_RESOLVE_PROXY, 0, HttpCase::dnsFailed, true},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, HttpCase::cannotConnect, true},
        {CURLE_COULDNT_CONNECT, EHOSTUNREACH, HttpCase::cannotConnect, true},
        {CURLE_COULDNT_CONNECT, ENETUNREACH, HttpCase::notConnected, true},
        {CURLE_COULDNT_CONNECT, ENETDOWN, HttpCase::notConnected, true},
        {CURLE_SEND_ERROR, EPIPE, HttpCase::connectionLost, true},
        {CURLE_RECV_ERROR, ECONNRESET, HttpCase::connectionLost, true},
        {CURLE_GOT_NOTHING, 0, HttpCase::connectionLost, true},
        {CURLE_PARTIAL_FILE, 0, HttpCase::connectionLost, true},
        {CURLE_PEER_FAILED_VERIFICATION, 0, HttpCase::failed, false},
        {CURLE_SSL_CONNECT_ERROR, 0, HttpCase::failed, false},
        {CURLE_TOO_MANY_REDIRECTS, 0, HttpCase::failed, false},
        {CURLE_UNSUPPORTED_PROTOCOL, 0, HttpCase::failed, false},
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
