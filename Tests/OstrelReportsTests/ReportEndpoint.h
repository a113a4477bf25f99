// A problem-report endpoint on loopback that checks each request as the maker's server would: the
// signature (HMAC-SHA256 under the shared key over "<t>.<SHA-256 hex of the body>", t within five
// minutes of now), the app header and the multipart body. A request whose signature does not verify is
// answered 401 "bad signature"; the others get the scripted answers in order, then 201 {"ref":"R-default"}.
//
//     ReportEndpoint endpoint;
//     endpoint.enqueue(HttpAnswer(409, "duplicate"));
//     ReportSender sender(endpoint.config(), outbox);
//     ... sender.send(report) ...
//     EXPECT_EQ(endpoint.received().at(0).fields.at("kind"), "crash");
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "OstrelReports/Config.h"
#include "OstrelReports/OutgoingReport.h"
#include "Platform/Crypto/Digest.h"
#include "SupportCore/LoopbackHttpServer.h"

namespace ostrel::reports::testing {

using fernlatch::testing::HttpAnswer;
using fernlatch::testing::RecordedRequest;

// Each request is examined and recorded under the mutex before it is answered, so received() also
// lists requests that were refused with 401; the handler captures this, and server_ is declared
// last so it is torn down before the script and records it reads.
class ReportEndpoint {
public:
    static constexpr const char* path = "/v1/reports";
    static constexpr const char* app = "fernlatch-loopback";
    static constexpr const char* key = "loopback signing key";

    // One examined request: signatureVerifies stays false unless the header parses and every check
    // passes; boundary stays empty when Content-Type is not multipart; fields and files stay empty
    // when the body does not parse.
    struct Received {
        RecordedRequest request;
        bool signatureVerifies = false;
        std::string boundary;
        std::map<std::string, std::string> fields;
        std::vector<OutgoingReport::File> files;
    };

    ReportEndpoint() {
        server_.handle(path, [this](const RecordedRequest& request) { return answer(request); });
    }

    // A complete configuration that sends here.
    Config config() const {
        Config config;
        config.url = server_.url(path);
        config.app = app;
        config.key = key;
        config.appName = "FernLatch";
        config.version = "1.0.0";
        config.build = "7";
        return config;
    }

    // Scripted answers are used first in, first out, and only by requests whose signature
    // verifies, because a 401 is returned before the script is touched.
    void enqueue(HttpAnswer answer) {
        std::lock_guard lock(mutex_);
        script_.push_back(std::move(answer));
    }

    std::vector<Received> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

    const fernlatch::testing::LoopbackHttpServer& server() const { return server_; }

    // Rebuilds the value a sender must put after ",v1=": the hex SHA-256 of the body is joined to
    // the seconds with a dot, and that text gets an HMAC under key, also in hex; it is public so
    // tests can build headers themselves.
    static std::string expectedSignature(std::string_view seconds, std::string_view body) {
        const std::string signedText =
            std::string(seconds) + "." + fernlatch::toHex(fernlatch::platform::Sha256::hash(fernlatch::asBytes(body)));
        return fernlatch::toHex(
            fernlatch::platform::hmacSha256(fernlatch::asBytes(key), fernlatch::asBytes(signedText)));
    }

private:
    // examine runs outside the lock because it needs only the request; recording and taking the
    // next scripted answer happen under one lock, so concurrent requests take answers in the same
    // order they are recorded.
    HttpAnswer answer(const RecordedRequest& request) {
        Received received = examine(request);
        std::lock_guard lock(mutex_);
        received_.push_back(received);
        if (!received.signatureVerifies) return HttpAnswer(401, "bad signature", "text/plain");
        if (script_.empty()) return HttpAnswer(201, R"({"ref":"R-default"})");
        HttpAnswer next = std::move(script_.front());
        script_.pop_front();
        return next;
    }

    static Received examine(const RecordedRequest& request) {
        Received received;
        received.request = request;
        const std::string signature = request.header("X-Report-Signature");
        const std::size_t comma = signature.find(",v1=");
        // Expects "t=<seconds>,v1=<hex>": for "t=123,v1=ab", comma is 5, so seconds is substr(2,
        // 3) = "123" and the signature starts at comma + 4.
        if (signature.starts_with("t=") && comma != std::string::npos) {
            const std::string seconds = signature.substr(2, comma - 2);
            // std::stoll throws if the text after "t=" does not begin with a number.
            const auto sent = std::chrono::seconds(std::stoll(seconds));
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            // Both time bounds are strict, and a wrong X-Report-App header also counts as a bad
            // signature, so it is answered 401 as well.
            received.signatureVerifies = signature.substr(comma + 4) == expectedSignature(seconds, request.body) &&
                                         sent > now - std::chrono::minutes(5) && sent < now + std::chrono::minutes(5) &&
                                         request.header("X-Report-App") == app;
        }
        constexpr std::string_view typePrefix = "multipart/form-data; boundary=";
        const std::string type = request.header("Content-Type");
        // Everything after the prefix becomes the boundary; "multipart/form-data;
        // boundary=dorvil-X" gives "dorvil-X".
        if (type.starts_with(typePrefix)) received.boundary = type.substr(typePrefix.size());
        parseMultipart(request.body, received);
        return received;
    }

    // Reads "--B\r\n<headers>\r\n\r\n<content>\r\n" parts up to "--B--\r\n".
    static void parseMultipart(std::string_view body, Received& received) {
        const std::string delimiter = "--" + received.boundary;
        if (received.boundary.empty() || !body.starts_with(delimiter)) return;
        body.remove_prefix(delimiter.size());
        // Each delimiter followed by CRLF opens a part; the closing "--B--" is followed by "--",
        // which ends the loop.
        while (body.starts_with("\r\n")) {
            body.remove_prefix(2);
            const std::size_t headersEnd = body.find("\r\n\r\n");
            const std::size_t contentEnd = body.find("\r\n" + delimiter);
            if (headersEnd == std::string_view::npos || contentEnd == std::string_view::npos) return;
            const std::string_view headers = body.substr(0, headersEnd);
            // The content starts after the four bytes of the blank line; with headers "H",
            // headersEnd is 1 and the content starts at 5.
            const std::string_view content = body.substr(headersEnd + 4, contentEnd - headersEnd - 4);
            const std::string name = quoted(headers, "; name=\"");
            // A filename parameter makes the part a file; otherwise it is a field, and emplace
            // keeps the first value when a name repeats.
            if (headers.find("; filename=\"") != std::string_view::npos) {
                received.files.push_back({name, quoted(headers, "; filename=\""), fernlatch::toBytes(content)});
            } else {
                received.fields.emplace(name, content);
            }
            // Skips the content, its CRLF and the delimiter, which leaves either CRLF (another
            // part) or "--" (the end).
            body.remove_prefix(contentEnd + 2 + delimiter.size());
        }
    }

    // Returns the text between opening and the next double quote, or an empty string when opening
    // is absent; with no closing quote, find gives npos and the rest of headers is taken.
    static std::string quoted(std::string_view headers, std::string_view opening) {
        const std::size_t start = headers.find(opening);
        if (start == std::string_view::npos) return {};
        const std::size_t from = start + opening.size();
        return std::string(headers.substr(from, headers.find('"', from) - from));
    }

    mutable std::mutex mutex_;
    std::deque<HttpAnswer> script_;
    std::vector<Received> received_;
    fernlatch::testing::LoopbackHttpServer server_;  // stopped first, while what it answers from lives
};

}  // namespace ostrel::reports::testing
