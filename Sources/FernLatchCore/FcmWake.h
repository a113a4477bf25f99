// Push wake: asks the push service to deliver a high-priority data message to a sleeping phone, so that its
// companion application starts listening again.
//
//     FcmWake wake(FcmWake::defaultSettings());    // reads the service-account key file; FcmWakeError
//     co_await wake.sendWake(token);               // returns once the push service accepted the message
//
// The service account's RSA key signs an RS256 JWT, which the token endpoint named in the key file trades
// for an access token (kept while more than 60 s remain); the message goes to
// <pushApiBase>/v1/projects/<project_id>/messages:send with up to three attempts on transient failures.
// Endpoints must be https, except http to 127.0.0.1 or ::1 (tests); no redirects are followed.
// The key file and the token are never logged.
//
// One object serves one wake; its operations must not overlap.
#pragma once

#include "Platform/Error.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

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
    // Factories for each case with the exact texts live with the implementation.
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

    // Reads and decodes the key file; throws FcmWakeError (serviceAccountMissing, serviceAccountMalformed).
    explicit FcmWake(Settings settings);
    ~FcmWake();
    FcmWake(const FcmWake&) = delete;
    FcmWake& operator=(const FcmWake&) = delete;

    // Throws FcmWakeError. Network waits never block the runtime's threads.
    asio::awaitable<void> sendWake(std::string token);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace fernlatch
