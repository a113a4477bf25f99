#include "Platform/Net/NetError.h"

#include <string>

namespace fernlatch::platform {

NetError NetError::failed(const std::error_code& error) {
    NetError failure(Case::failed, error.message());
    failure.code_ = error;
    return failure;
}

NetError NetError::timedOut() {
    return {Case::timedOut, "connect timed out"};
}

NetError NetError::cancelled() {
    return {Case::cancelled, "connection cancelled"};
}

NetError NetError::invalidPort(std::int64_t port) {
    return {Case::invalidPort, "invalid port " + std::to_string(port)};
}

}  // namespace fernlatch::platform
