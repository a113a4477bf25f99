// Failures of the TCP helpers. what() is the bare description; callers put their own prefix in front
// ("network: " + error.what()).
//
// `failed` carries the system's own text for the error code, unchanged: the senders decide whether to
// wake a phone by looking for "refused" or "timed out" in it ("Connection refused", "Connection timed
// out"), and the connect deadline's own text, "connect timed out", qualifies as well.
#pragma once

#include <cstdint>
#include <system_error>

#include "Platform/Error.h"

namespace fernlatch::platform {

enum class NetErrorCase {
    failed,       // the system reported an error; the text is its description
    timedOut,     // the caller's connect deadline passed first
    cancelled,    // the caller cancelled the operation
    invalidPort,  // a port number the network layer does not accept
};

class NetError : public CaseError<NetErrorCase> {
public:
    using CaseError::CaseError;

    static NetError failed(const std::error_code& error);
    static NetError timedOut();
    static NetError cancelled();
    static NetError invalidPort(std::int64_t port);

    // The system's error behind `failed`; empty for the other cases.
    const std::error_code& code() const noexcept { return code_; }

private:
    std::error_code code_;
};

}  // namespace fernlatch::platform
