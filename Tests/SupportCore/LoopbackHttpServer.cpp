#include "SupportCore/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>

#include "Platform/Base64.h"
#include "Platform/SecureFile.h"
#include "Support/Waiting.h"

namespace fernlatch::testing {

namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// cpp-httplib reads a multipart body into its parts and leaves the request's body empty, but a test of a
// signed upload needs the bytes as sent: the content type is hidden from the reader and put back in the
// record.
constexpr char hiddenContentType[] = "X-Loopback-Hidden-Content-Type";

httplib::Server::HandlerResponse hideMultipartType(const httplib::Request& request, httplib::Response&) {
    // The request object itself is not const; the hook is handed a const view of it.
    auto& headers = const_cast<httplib::Request&>(request).headers;
    auto type = headers.find("Content-Type");
    if (type != headers.end() && type->second.starts_with("multipart/")) {
        std::string value = type->second;
        headers.erase(type);
        headers.emplace(hiddenContentType, std::move(value));
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

std::string loopbackUrl(std::uint16_t port, std::string_view path) {
    return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
}

// A TCP socket on a free port of 127.0.0.1, listening with a queue of `backlog` when one is given.
int boundLoopbackSocket(std::optional<int> backlog, std::uint16_t& port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    if (socket < 0 || ::bind(socket, generic, length) != 0 || (backlog && ::listen(socket, *backlog) != 0) ||
        ::getsockname(socket, generic, &length) != 0) {
        if (socket >= 0) ::close(socket);
        throw std::runtime_error("cannot bind a socket on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return socket;
}

}  // namespace

// ---- RecordedRequest

std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalIgnoringCase(key, name)) return value;
    }
    return {};
}

// ---- LoopbackHttpServer

LoopbackHttpServer::LoopbackHttpServer() : server_(std::make_unique<httplib::Server>()) {
    auto serve = [this](const httplib::Request& request, httplib::Response& response) {
        RecordedRequest recorded{request.method, request.path, {}, request.body};
        for (const auto& [name, value] : request.headers) {
            recorded.headers.emplace_back(name == hiddenContentType ? "Content-Type" : name, value);
        }
        const HttpAnswer answer = answerFor(recorded);
        if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
        response.status = answer.status;
        for (const auto& [name, value] : answer.headers) response.set_header(name, value);
        if (answer.dropConnection) {
            // A provider that fails makes the server close the connection where the body would start.
            response.set_content_provider(std::max<std::size_t>(answer.body.size(), 1), answer.contentType,
                                          [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        } else {
            response.set_content(answer.body, answer.contentType);
        }
    };
    server_->set_pre_routing_handler(hideMultipartType);
    server_->Get(".*", serve);
    server_->Post(".*", serve);
    const int port = server_->bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error("loopback HTTP server: cannot bind 127.0.0.1");
    port_ = static_cast<std::uint16_t>(port);
    // The socket already listens, so requests made before this thread accepts wait in the backlog.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() ends only a loop that has begun: a server destroyed before that would never stop.
    if (!pollUntil([this] { return server_->is_running(); })) {
        thread_.join();  // the loop did not begin, so listen_after_bind has failed and returned
        throw std::runtime_error("loopback HTTP server: cannot listen on 127.0.0.1");
    }
}

LoopbackHttpServer::~LoopbackHttpServer() {
    server_->stop();
    thread_.join();
}

std::string LoopbackHttpServer::url(std::string_view path) const {
    return loopbackUrl(port_, path);
}

void LoopbackHttpServer::enqueue(const std::string& path, HttpAnswer answer) {
    std::lock_guard lock(mutex_);
    endpoints_[path].queue.push_back(std::move(answer));
}

void LoopbackHttpServer::handle(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    endpoints_[path].handler = std::move(handler);
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> LoopbackHttpServer::requestsTo(std::string_view path) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> matching;
    std::copy_if(requests_.begin(), requests_.end(), std::back_inserter(matching),
                 [path](const RecordedRequest& request) { return request.path == path; });
    return matching;
}

HttpAnswer LoopbackHttpServer::answerFor(const RecordedRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        auto endpoint = endpoints_.find(request.path);
        if (endpoint == endpoints_.end()) return HttpAnswer(404, "no answer for " + request.path, "text/plain");
        if (!endpoint->second.queue.empty()) {
            HttpAnswer answer = std::move(endpoint->second.queue.front());
            endpoint->second.queue.pop_front();
            return answer;
        }
        handler = endpoint->second.handler;
    }
    // Outside the lock: a handler may call back into the server or wait for other work.
    if (!handler) return HttpAnswer(404, "no answer for " + request.path, "text/plain");
    return handler(request);
}

// ---- ClosedPort

ClosedPort::ClosedPort() {
    socket_ = boundLoopbackSocket(std::nullopt, port_);
}

ClosedPort::~ClosedPort() {
    ::close(socket_);
}

std::string ClosedPort::url(std::string_view path) const {
    return loopbackUrl(port_, path);
}

// ---- UnansweredPort

UnansweredPort::UnansweredPort() {
    listener_ = boundLoopbackSocket(0, port_);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    // Connects without accepting until one stays unanswered: from then on the queue is full. A queued
    // connect is answered by the kernel at once, so this long a silence is the full queue's.
    constexpr int unansweredMs = 300;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (filler < 0) break;
        fillers_.push_back(filler);
        ::connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        pollfd writable{filler, POLLOUT, 0};
        if (::poll(&writable, 1, unansweredMs) == 0) return;
    }
    closeAll();
    throw std::runtime_error("unanswered port: the accept queue never filled");
}

UnansweredPort::~UnansweredPort() {
    closeAll();
}

void UnansweredPort::closeAll() noexcept {
    for (int filler : fillers_) ::close(filler);
    ::close(listener_);
}

// ---- TestRsaKey

struct TestRsaKey::Key {
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

const TestRsaKey& TestRsaKey::shared() {
    static const TestRsaKey key;
    return key;
}

TestRsaKey::TestRsaKey() : key_(std::make_unique<Key>()) {
    key_->pkey = EVP_RSA_gen(2048);
    if (!key_->pkey) throw std::runtime_error("test RSA key: generation failed");

    std::unique_ptr<BIO, decltype(&BIO_free)> pem(BIO_new(BIO_s_mem()), BIO_free);
    if (!pem || PEM_write_bio_PrivateKey(pem.get(), key_->pkey, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        throw std::runtime_error("test RSA key: PEM export failed");
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(pem.get(), &data);
    pkcs8Pem_.assign(data, static_cast<std::size_t>(size));

    unsigned char* der = nullptr;
    const int derSize = i2d_PrivateKey(key_->pkey, &der);
    if (derSize <= 0) throw std::runtime_error("test RSA key: DER export failed");
    pkcs1Der_.assign(der, der + derSize);
    OPENSSL_free(der);
}

TestRsaKey::~TestRsaKey() = default;

bool TestRsaKey::verifies(ByteView message, ByteView signature) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_PKEY_CTX* keyContext = nullptr;
    return context &&
           EVP_DigestVerifyInit_ex(context.get(), &keyContext, "SHA256", nullptr, nullptr, key_->pkey, nullptr) == 1 &&
           EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) == 1 &&
           EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

// ---- DecodedJwt

DecodedJwt DecodedJwt::decode(std::string_view jwt) {
    DecodedJwt decoded;
    decoded.encodedParts.emplace_back();
    for (char c : jwt) {
        if (c == '.') {
            decoded.encodedParts.emplace_back();
        } else {
            decoded.encodedParts.back().push_back(c);
        }
    }
    if (decoded.encodedParts.size() != 3) throw std::runtime_error("JWT without three parts: " + std::string(jwt));
    auto bytesOf = [](std::string part) {
        if (part.find_first_of("+/=") != std::string::npos) throw std::runtime_error("JWT part not base64url: " + part);
        std::replace(part.begin(), part.end(), '-', '+');
        std::replace(part.begin(), part.end(), '_', '/');
        part.append((4 - part.size() % 4) % 4, '=');
        auto bytes = platform::base64Decode(part);
        if (!bytes) throw std::runtime_error("JWT part not base64url: " + part);
        return std::move(*bytes);
    };
    decoded.header = std::string(asText(bytesOf(decoded.encodedParts[0])));
    decoded.claims = std::string(asText(bytesOf(decoded.encodedParts[1])));
    decoded.signature = bytesOf(decoded.encodedParts[2]);
    const std::string signingInput = decoded.encodedParts[0] + "." + decoded.encodedParts[1];
    decoded.signatureVerifies = TestRsaKey::shared().verifies(asBytes(signingInput), decoded.signature);
    return decoded;
}

// ---- LoopbackPushService

LoopbackPushService::LoopbackPushService(std::filesystem::path keyFile) : keyFile_(std::move(keyFile)) {
    server_.handle(tokenPath, [](const RecordedRequest&) { return tokenAnswer(accessToken, 3600); });
    server_.handle(messagePath, [](const RecordedRequest&) {
        return HttpAnswer(200, R"({"name":"projects/fern-latch-test/messages/1"})");
    });
    platform::SecureFile::writeAtomically(keyFile_, asBytes(serviceAccount().dump(2)));
}

FcmWake::Settings LoopbackPushService::settings() const {
    return {keyFile_, server_.url()};
}

nlohmann::json LoopbackPushService::serviceAccount() const {
    return {
        {"type", "service_account"},           {"project_id", projectId},
        {"private_key_id", privateKeyId},      {"private_key", TestRsaKey::shared().pkcs8Pem()},
        {"client_email", clientEmail},         {"client_id", "100000000000000000001"},
        {"token_uri", server_.url(tokenPath)},
    };
}

std::string LoopbackPushService::assertionOf(const RecordedRequest& tokenRequest) {
    constexpr std::string_view grant = "grant_type=urn:ietf:params:oauth:grant-type:jwt-bearer&assertion=";
    if (!tokenRequest.body.starts_with(grant)) return {};
    return tokenRequest.body.substr(grant.size());
}

HttpAnswer LoopbackPushService::tokenAnswer(const std::string& token, std::int64_t expiresIn) {
    const nlohmann::json answer = {{"access_token", token}, {"expires_in", expiresIn}, {"token_type", "Bearer"}};
    return HttpAnswer(200, answer.dump());
}

}  // namespace fernlatch::testing
