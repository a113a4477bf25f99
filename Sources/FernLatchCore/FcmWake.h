// Push wake: asks the push service to deliver a high-priority data message to a sleeping phone, so that its
// companion application starts listening again.
//
//     FcmWake wake(FcmWake::defaultSettings());    // reads the service-account key file; FcmWakeError
//     co_await wake.sendWake(token);               // returns once the push service accepted the message
//
// The service account's RSA key signs an RS256 JWT, which the token endpoint named in the key file trades
// for an access token (kept while more than 60 s remain); the message goes to
// <pushApiBase>/v1/projects/<project_id>/messages:send (the id percent-encoded as one path segment) with up
// to three attempts on transient failures.
// Endpoints must be https, except http to 127.0.0.1 or ::1 (tests); no redirects are followed.
// The key file and the token are never logged.
//
// One object serves one wake; its operations must not overlap.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/Bytes.h"
#include "Platform/Error.h"

namespace fernlatch {

enum class FcmWakeErrorCase {
    serviceAccountMissing,
    serviceAccountMalformed,
    privateKeyImport,
    sign,
    oauthHTTP,
    fcmHTTP,
    transport,
};

class FcmWakeError : public CaseError<FcmWakeErrorCase> {
public:
    using CaseError::CaseError;

    static FcmWakeError serviceAccountMissing(const std::filesystem::path& path);
    static FcmWakeError serviceAccountMalformed(std::string_view text);
    static FcmWakeError privateKeyImport(std::string_view text);
    static FcmWakeError sign(std::string_view text);
    // A body that is not valid UTF-8 is shown as "<binary N bytes>".
    static FcmWakeError oauthHTTP(int status, ByteView body);
    // A 2xx answer of the token endpoint without a usable token (case oauthHTTP).
    static FcmWakeError badTokenResponse(int status, std::string_view description);
    static FcmWakeError fcmHTTP(int status, ByteView body);
    static FcmWakeError transport(std::string_view text);
};

class FcmWake {
public:
    struct Settings {
        // The key file the user placed beside the program's other files.
        std::filesystem::path serviceAccountPath;
        // Scheme and host of the push service, without a trailing slash.
        std::string pushApiBase;
    };

    // applicationSupportDir()/"firebase-service-account.json" and the push service's public host.
    static Settings defaultSettings();

    // The wall clock that dates the JWT and the cached token's expiry; tests set the time.
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Reads and decodes the key file; throws FcmWakeError (serviceAccountMissing, serviceAccountMalformed).
    explicit FcmWake(Settings settings);
    FcmWake(Settings settings, Clock clock);
    ~FcmWake();
    FcmWake(const FcmWake&) = delete;
    FcmWake& operator=(const FcmWake&) = delete;

    // Throws FcmWakeError, or the platform::HttpError of a push request that failed in a way another
    // attempt would not mend (a refused certificate, a URL outside the policy), unchanged. Network waits
    // never block the runtime's threads.
    asio::awaitable<void> sendWake(std::string token);

    // The steps of a wake, public for tests.

    // The key file's fields the wake uses; other keys are ignored.
    struct ServiceAccount {
        std::string project_id;
        std::string private_key;  // PEM text of a PKCS#8 RSA private key
        std::string private_key_id;
        std::string client_email;
        std::string token_uri;

        // Throws FcmWakeError serviceAccountMissing or serviceAccountMalformed (also for a token_uri the
        // HTTP client would refuse).
        static ServiceAccount load(const std::filesystem::path& path);
    };

    // The signed RS256 JWT of the token request, issued at `unixSeconds`. Throws FcmWakeError
    // privateKeyImport or sign.
    static std::string mintJwt(const ServiceAccount& account, std::int64_t unixSeconds);

    // The DER inside PEM text: lines starting "-----" dropped, the rest joined and read as strict Base64.
    // Throws FcmWakeError privateKeyImport.
    static Bytes pkcs8DerFromPem(std::string_view pem);

    // The PKCS#1 RSAPrivateKey inside PKCS#8 PrivateKeyInfo DER; the algorithm is not examined. Every step
    // is bounds-checked and fails as FcmWakeError privateKeyImport.
    static Bytes unwrapPkcs8(ByteView der);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace fernlatch
