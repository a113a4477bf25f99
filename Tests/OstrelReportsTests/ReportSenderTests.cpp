/*
 * Checks the parts of report sending that need no network. It covers the multipart body
 * `ReportSender::multipart` builds from an `OutgoingReport`, the timestamped signature over a
 * body, and the JSON form a queued report is written to and read back from. It also checks the
 * sentences `ReportSendError` gives for each failure, and how a refusal's answer is cut down to
 * one short line. The `ReportPost` tests map a libcurl result code, with the OS errno beside it,
 * to a failure case and to whether that case counts as offline. They also check which URLs
 * `postReport` accepts.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "OstrelReports/ReportPost.h"
#include "OstrelReports/ReportSender.h"
#include "Support/Throws.h"

namespace ostrel::reports {
namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;
using fernlatch::Bytes;
using fernlatch::toBytes;
using Time = std::chrono::system_clock::time_point;

// Turns bytes into a std::string so whole bodies can be compared and printed with EXPECT_EQ.
std::string text(const Bytes& bytes) {
    return std::string(fernlatch::asText(bytes));
}

TEST(ReportSenderFormatTests, FieldsComeInKeyOrderThenTheClosingLine) {
    // The fields are given as version then build, but the body puts build first, so parts follow
    // key order, not the order given.
    const OutgoingReport report{{{"version", "1.0.0"}, {"build", "7"}}, {}};
    EXPECT_EQ(text(ReportSender::multipart(report, "dorvil-B")),
              "--dorvil-B\r\n"
              "Content-Disposition: form-data; name=\"build\"\r\n"
              "\r\n"
              "7\r\n"
              "--dorvil-B\r\n"
              "Content-Disposition: form-data; name=\"version\"\r\n"
              "\r\n"
              "1.0.0\r\n"
              "--dorvil-B--\r\n");
}

TEST(ReportSenderFormatTests, FilesFollowTheFieldsWithTheirBytesUnchanged) {
    // The sv literal keeps the embedded zero byte and "tail", where a plain char pointer would
    // stop at the zero. The file holds the boundary's own closing line, and the expected body
    // still copies it byte for byte, so file data is neither escaped nor checked against the
    // boundary.
    const Bytes crash = toBytes("{\"a\":1}\r\n--dorvil-B--\r\n\0tail"sv);
    const OutgoingReport report{{{"kind", "crash"}},
                                {{"crash", "crash.json", crash}, {"errors", "errors.log", toBytes("x\n")}}};
    EXPECT_EQ(text(ReportSender::multipart(report, "dorvil-B")),
              "--dorvil-B\r\n"
              "Content-Disposition: form-data; name=\"kind\"\r\n"
              "\r\n"
              "crash\r\n"
              "--dorvil-B\r\n"
              "Content-Disposition: form-data; name=\"crash\"; filename=\"crash.json\"\r\n"
              "Content-Type: application/octet-stream\r\n"
              "\r\n" +
                  text(crash) +
                  "\r\n"
                  "--dorvil-B\r\n"
                  "Content-Disposition: form-data; name=\"errors\"; filename=\"errors.log\"\r\n"
                  "Content-Type: application/octet-stream\r\n"
                  "\r\n"
                  "x\n\r\n"
                  "--dorvil-B--\r\n");
    // A report with no fields and no files gives only the closing boundary line.
    EXPECT_EQ(text(ReportSender::multipart(OutgoingReport{}, "dorvil-B")), "--dorvil-B--\r\n");
}

TEST(ReportSenderFormatTests, TheSignatureIsATimestampedHmacOfTheBodysDigest) {
    // The time is 1'700'000'000 whole seconds after the epoch, and that number is exactly what
    // follows "t=" in the expected signature.
    const Time t = Time(1'700'000'000s);
    EXPECT_EQ(ReportSender::signature(toBytes("hello"), "secret", t),
              "t=1700000000,v1=01a187be43a25a2cc68397a6b7fc2a8ac72d6e0d9654d70518099e2d1af36615");
    // Only the whole seconds count.
    EXPECT_EQ(ReportSender::signature(toBytes("hello"), "secret", t + 999ms),
              ReportSender::signature(toBytes("hello"), "secret", t));
    // One more whole second changes the signature, so the time is part of what is signed.
    EXPECT_NE(ReportSender::signature(toBytes("hello"), "secret", t + 1s),
              ReportSender::signature(toBytes("hello"), "secret", t));
    // Another secret gives another signature for the same body and time.
    EXPECT_NE(ReportSender::signature(toBytes("hello"), "other", t),
              ReportSender::signature(toBytes("hello"), "secret", t));
}

TEST(ReportSenderFormatTests, AQueuedReportRoundTripsThroughItsJson) {
    // The message carries a non-ASCII dash, and the JSON keeps it as UTF-8 rather than escaping
    // it. The file bytes 00 01 02 FF encode as "AAEC/w==", and the empty file encodes as "".
    const OutgoingReport report{{{"message", "It froze \u2014 twice"}, {"kind", "problem"}},
                                {{"crash", "crash.json", Bytes{0, 1, 2, 0xff}}, {"errors", "errors.log", {}}}};
    const std::string json = report.toJson();
    EXPECT_EQ(json, R"({"fields":{"kind":"problem","message":"It froze — twice"},"files":[)"
                    R"({"data":"AAEC/w==","filename":"crash.json","part":"crash"},)"
                    R"({"data":"","filename":"errors.log","part":"errors"}]})");
    // The reparsed report equals the original, so fields, part names, filenames and bytes all
    // survive the trip.
    EXPECT_EQ(OutgoingReport::fromJson(json), report);

    // Each input lacks one thing: files, fields, a string field value, a file's data, valid
    // base64, an object at the top, or a complete document.
    for (const char* broken :
         {R"({"fields":{}})", R"({"files":[]})", R"({"fields":{"a":1},"files":[]})",
          R"({"fields":{},"files":[{"part":"p","filename":"f"}]})",
          R"({"fields":{},"files":[{"part":"p","filename":"f","data":"not base64"}]})", R"([])", "{"}) {
        // Broken JSON gives nullopt rather than throwing.
        EXPECT_EQ(OutgoingReport::fromJson(broken), std::nullopt) << broken;
    }
}

TEST(ReportSenderFormatTests, FailuresHaveTheirSentences) {
    // The status goes in parentheses and the answer body after the colon. An empty body still
    // leaves the ": ".
    EXPECT_STREQ(ReportSendError::refused(500, "busy").what(), "The report wasn't accepted (500): busy");
    EXPECT_STREQ(ReportSendError::refused(502, "").what(), "The report wasn't accepted (502): ");
    EXPECT_STREQ(ReportSendError::notConfigured().what(), "Reporting isn't set up in this build.");
    EXPECT_STREQ(ReportSendError::offline().what(), "You're offline. The report will be sent when you're back online.");
}

TEST(ReportSenderFormatTests, ARefusalShowsAShortLineOfTheAnswerNeverThePage) {
    // The page has a title, a style block, a script holding "<b>" inside a string, 8000 spaces and
    // a last paragraph. Only the text of the title, heading and paragraph is expected back.
    const std::string page =
        "<!DOCTYPE html>\n<html><head><title>413 Too Large</title>\n<style>body { color: red }</style>"
        "<script type=\"text/javascript\">var x = \"<b>\";</script></head>\n<body>\n  <h1>Request "
        "too large</h1>\n" +
        std::string(8000, ' ') + "<p>nginx</p></body></html>\n";
    struct Row {
        std::string body;
        std::string shown;
    };
    // The ellipsis is the single character U+2026, not three dots.
    const std::string ellipsis = "\u2026";
    // Row two turns CR LF, tab, U+2028 and DEL into single spaces and trims both ends. Row four
    // cuts 300 letters to 200 plus the ellipsis. Row five keeps the accent with its base letter
    // instead of splitting it at the 200th character. Row six, at exactly 200, is shown whole with
    // no ellipsis.
    const std::vector<Row> rows = {
        {page, "413 Too Large Request too large nginx"},
        {"  line one\r\n\tline two\u2028three\x7f  ", "line one line two three"},
        {"Try later: <b>busy</b>", "Try later: <b>busy</b>"},  // not a page: shown as it came
        {std::string(300, 'a'), std::string(200, 'a') + ellipsis},
        {std::string(199, 'a') + "\u00e9\u0301tail", std::string(199, 'a') + "\u00e9\u0301" + ellipsis},
        {std::string(200, 'b'), std::string(200, 'b')},
        {"<html " + std::string(10'000, 'x'), ""},  // a tag that never ends says nothing
    };
    for (const Row& row : rows) {
        // Only the first 60 characters of each body go into a failure message, so the 8000-space
        // page doesn't flood the output.
        EXPECT_EQ(ReportSendError::refused(413, row.body).what(), "The report wasn't accepted (413): " + row.shown)
            << row.body.substr(0, 60);
    }
}

TEST(ReportPostTests, SixTransferFailuresMeanOffline) {
    using Case = ReportPostFailureCase;
    struct Row {
        CURLcode code;
        long osErrno;
        Case expected;
    };
    // Only connection failures depend on the errno: an unreachable or down network means no
    // internet, while a refusal means the host can't be reached. The TLS and URL errors fall to
    // other.
    const std::vector<Row> rows = {
        {CURLE_COULDNT_CONNECT, ENETUNREACH, Case::notConnectedToInternet},
        {CURLE_COULDNT_CONNECT, ENETDOWN, Case::notConnectedToInternet},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, Case::cannotConnectToHost},
        {CURLE_SEND_ERROR, 0, Case::networkConnectionLost},
        {CURLE_RECV_ERROR, ECONNRESET, Case::networkConnectionLost},
        {CURLE_GOT_NOTHING, 0, Case::networkConnectionLost},
        {CURLE_PARTIAL_FILE, 0, Case::networkConnectionLost},
        {CURLE_OPERATION_TIMEDOUT, 0, Case::timedOut},
        {CURLE_COULDNT_RESOLVE_HOST, 0, Case::cannotFindHost},
        {CURLE_COULDNT_RESOLVE_PROXY, 0, Case::dnsLookupFailed},
        {CURLE_PEER_FAILED_VERIFICATION, 0, Case::other},
        {CURLE_SSL_CONNECT_ERROR, 0, Case::other},
        {CURLE_UNSUPPORTED_PROTOCOL, 0, Case::other},
        {CURLE_URL_MALFORMAT, 0, Case::other},
    };
    for (const Row& row : rows) {
        const auto failure = ReportPostFailure::fromCurl(row.code, row.osErrno, "described");
        // curl_easy_strerror names the libcurl code in the failure output.
        EXPECT_EQ(failure.errorCase(), row.expected) << curl_easy_strerror(row.code);
        // Offline holds for every case but other, which here is the six cases the test name
        // counts.
        EXPECT_EQ(failure.isOffline(), row.expected != Case::other) << curl_easy_strerror(row.code);
        // The message is the description passed in, not libcurl's text for the code.
        EXPECT_STREQ(failure.what(), "described");
    }
}

TEST(ReportPostTests, OnlyHttpsOrLoopbackHttpIsPosted) {
    // Plain http to a host that isn't loopback throws a `ReportPostFailure` of case other. Its
    // message names the URL and the rule.
    fernlatch::testing::expectError<ReportPostFailure>(
        [] { postReport("http://reports.example/in", {}, {}, reportPostDeadline); }, ReportPostFailureCase::other,
        "refused URL \"http://reports.example/in\": only https, or http to 127.0.0.1 or ::1");
    EXPECT_FALSE(isAllowedReportUrl("file:///etc/passwd"));
    EXPECT_TRUE(isAllowedReportUrl("https://reports.example/in"));
}

}  // namespace
}  // namespace ostrel::reports
