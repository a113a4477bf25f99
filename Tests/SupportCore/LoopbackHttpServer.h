// Web services on loopback for tests: an HTTP server whose endpoints answer as the test scripts them and
// record every request (its body byte for byte, a multipart body included), ports that refuse connections
// or never answer them, and the push service's token and message endpoints with a service-account key file
// that names them.
//
//     LoopbackHttpServer server;                              // http://127.0.0.1:<free port>
//     server.enqueue("/token", HttpAnswer(400, R"({"error":"invalid_grant"})"));
//     ... code under test posts to server.url("/token") ...
//     EXPECT_EQ(server.requestsTo("/token").at(0).header("content-type"), "application/x-www-form-urlencoded");
//
//     LoopbackPushService push(home.dataHome() / "key.json");  // key file written, endpoints answering 200
//     FcmWake wake(push.settings());
//
// The server runs on threads of its own from construction to destruction; every member may be called from
// any thread. An answer for a path comes from its queue first (one entry per request), then from its
// handler; a path with neither answers 404 "no answer for <path>".
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "FernLatchCore/FcmWake.h"
#include "Platform/Bytes.h"

namespace httplib {
class Server;
}

namespace fernlatch::testing {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first value of the header `name`, compared without case; empty when absent.
    std::string header(std::string_view name) const;
};

// One scripted answer: HttpAnswer(404, "gone"), HttpAnswer(200, body).after(500ms).
struct HttpAnswer {
    HttpAnswer(int answerStatus = 200, std::string answerBody = {}, std::string answerType = "application/json")
        : status(answerStatus), body(std::move(answerBody)), contentType(std::move(answerType)) {}

    // Waits `period` after the request was recorded before answering.
    HttpAnswer after(std::chrono::milliseconds period) && {
        delay = period;
        return std::move(*this);
    }

    // Sends the status line and headers, then closes the connection before the body: the client sees the
    // connection lost.
    HttpAnswer droppingConnection() && {
        dropConnection = true;
        return std::move(*this);
    }

    HttpAnswer withHeader(std::string name, std::string value) && {
        headers.emplace_back(std::move(name), std::move(value));
        return std::move(*this);
    }

    int status;
    std::string body;
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};
    bool dropConnection = false;
};

class LoopbackHttpServer {
public:
    using Handler = std::function<HttpAnswer(const RecordedRequest&)>;

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t port() const noexcept { return port_; }

    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path = "") const;

    // The answer to the next request for `path` that finds the queue before it empty.
    void enqueue(const std::string& path, HttpAnswer answer);

    // Answers the requests for `path` that find its queue empty; replaces an earlier handler.
    void handle(const std::string& path, Handler handler);

    // Every request so far, in the order they arrived.
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsTo(std::string_view path) const;

private:
    struct Endpoint {
        std::deque<HttpAnswer> queue;
        Handler handler;
    };

    HttpAnswer answerFor(const RecordedRequest& request);

    std::unique_ptr<httplib::Server> server_;
    std::uint16_t port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, Endpoint, std::less<>> endpoints_;
    std::vector<RecordedRequest> requests_;
};

// A loopback port that is taken but not listening: every connect to it is refused at once.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    std::uint16_t port() const noexcept { return port_; }
    std::string url(std::string_view path = "") const;

private:
    int socket_ = -1;
    std::uint16_t port_ = 0;
};

// A loopback port that listens but whose accept queue is full: a further connect is never answered and
// runs into its caller's timeout.
class UnansweredPort {
public:
    UnansweredPort();
    ~UnansweredPort();
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;

    std::uint16_t port() const noexcept { return port_; }

private:
    void closeAll() noexcept;

    int listener_ = -1;
    std::vector<int> fillers_;
    std::uint16_t port_ = 0;
};

// A 2048-bit RSA key made at run time, with the forms a service-account key file and a JWT check need.
class TestRsaKey {
public:
    // One key per process: generating one takes a noticeable moment.
    static const TestRsaKey& shared();

    TestRsaKey();
    ~TestRsaKey();
    TestRsaKey(const TestRsaKey&) = delete;
    TestRsaKey& operator=(const TestRsaKey&) = delete;

    // "-----BEGIN PRIVATE KEY-----" PEM of the PKCS#8 PrivateKeyInfo, lines of 64 characters.
    const std::string& pkcs8Pem() const { return pkcs8Pem_; }
    // The PKCS#1 RSAPrivateKey DER.
    const Bytes& pkcs1Der() const { return pkcs1Der_; }

    // True when `signature` is this key's RSASSA-PKCS1-v1_5 SHA-256 signature of `message`.
    bool verifies(ByteView message, ByteView signature) const;

private:
    struct Key;
    std::unique_ptr<Key> key_;
    std::string pkcs8Pem_;
    Bytes pkcs1Der_;
};

// A JWT taken apart: header and claims as their JSON text, the signature checked with TestRsaKey::shared().
struct DecodedJwt {
    // The three dot-separated parts as sent.
    std::vector<std::string> encodedParts;
    std::string header;
    std::string claims;
    Bytes signature;
    bool signatureVerifies = false;

    // Throws std::runtime_error when `jwt` is not three base64url parts.
    static DecodedJwt decode(std::string_view jwt);
};

// The push service on a LoopbackHttpServer: the token endpoint answers with `accessToken` (one hour) and
// the message endpoint of project `projectId` answers 200, unless a test enqueues other answers. The
// constructor writes a service-account key file naming the token endpoint, signed with
// TestRsaKey::shared().
class LoopbackPushService {
public:
    static constexpr const char* tokenPath = "/token";
    static constexpr const char* projectId = "fern-latch-test";
    static constexpr const char* messagePath = "/v1/projects/fern-latch-test/messages:send";
    static constexpr const char* accessToken = "ya29.loopback-access-token";
    static constexpr const char* clientEmail = "waker@fern-latch-test.iam.example";
    static constexpr const char* privateKeyId = "0123456789abcdef";

    explicit LoopbackPushService(std::filesystem::path keyFile);

    LoopbackHttpServer& server() { return server_; }

    // The key file and this server as the push service.
    FcmWake::Settings settings() const;

    // The content of the key file as written.
    nlohmann::json serviceAccount() const;

    // The JWT of a token request: its body after the JWT-bearer grant prefix, empty without that prefix.
    static std::string assertionOf(const RecordedRequest& tokenRequest);

    // A token endpoint's answer granting `token` for `expiresIn` seconds.
    static HttpAnswer tokenAnswer(const std::string& token, std::int64_t expiresIn);

private:
    LoopbackHttpServer server_;
    std::filesystem::path keyFile_;
};

}  // namespace fernlatch::testing
