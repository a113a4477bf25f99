#include "OstrelUpdates/UpdateTransfer.h"

#include <chrono>
#include <cstring>

#include "OstrelUpdates/UpdateError.h"
#include "OstrelUpdates/UpdateFeed.h"
#include "Platform/Net/HttpClient.h"

namespace ostrel::updates {
namespace {

using namespace std::chrono_literals;
using fernlatch::ByteView;
using fernlatch::platform::HttpError;
using fernlatch::platform::HttpErrorCase;
using fernlatch::platform::HttpRequest;

using ErrorMaker = UpdateError (*)(std::string_view);

constexpr auto connectTimeout = 30s;

// "300 ms", "60 s", "60 min": the largest unit that states the length exactly.
std::string lengthText(std::chrono::milliseconds length) {
    const auto count = length.count();
    if (count % 60'000 == 0) return std::to_string(count / 60'000) + " min";
    if (count % 1'000 == 0) return std::to_string(count / 1'000) + " s";
    return std::to_string(count) + " ms";
}

// Runs one GET whose body goes to `receive` piece by piece; an answer other than 200 is not passed on.
// Throws what `fail` makes of any failure, or what `receive` throws.
void fetch(HttpRequest request, const std::function<void(ByteView piece)>& receive, ErrorMaker fail) {
    request.receiveBody = [&](int status, ByteView piece) {
        if (status != 200) throw fail("HTTP status " + std::to_string(status));
        receive(piece);
    };
    int status = 0;
    const auto started = std::chrono::steady_clock::now();
    try {
        status = fernlatch::platform::performHttpRequest(request).status;
    } catch (const HttpError& error) {
        // The overall limit and the stall limit are both "timed out"; only the first is told as such. The
        // transfer library counts its limits in whole milliseconds and ends one up to a millisecond early by
        // our clock.
        const bool pastTimeout =
            request.timeout.count() > 0 && std::chrono::steady_clock::now() - started + 1ms >= request.timeout;
        switch (error.errorCase()) {
        case HttpErrorCase::timedOut:
            if (pastTimeout) throw fail("not complete within " + lengthText(request.timeout));
            throw fail(error.what());
        case HttpErrorCase::invalidUrl:
            throw fail("invalid address \"" + request.url + "\": " + error.urlProblem());
        case HttpErrorCase::refusedUrl:
            throw fail("refused address \"" + request.url + "\": only https, or http to 127.0.0.1 or ::1");
        default:
            throw fail(error.what());
        }
    }
    if (status != 200) throw fail("HTTP status " + std::to_string(status));
}

}  // namespace

fernlatch::Bytes fetchFeed(const std::string& url, const std::atomic<bool>& cancelled) {
    fernlatch::Bytes body;
    const auto receive = [&](ByteView piece) {
        if (body.size() + piece.size() > maximumFeedSize) {
            throw UpdateError::feed("larger than " + std::to_string(maximumFeedSize) + " bytes");
        }
        fernlatch::append(body, piece);
    };
    fetch({.url = url, .timeout = 60s, .connectTimeout = connectTimeout, .cancelled = &cancelled}, receive,
          &UpdateError::feed);
    return body;
}

void downloadArchive(const std::string& url, const fernlatch::platform::FileDescriptor& file,
                     std::uint64_t expectedSize, std::chrono::milliseconds deadline,
                     const std::function<void(std::uint64_t)>& received, const std::atomic<bool>& cancelled) {
    std::uint64_t total = 0;
    const auto receive = [&](ByteView piece) {
        if (total + piece.size() > expectedSize) {
            throw UpdateError::download("more than the announced " + std::to_string(expectedSize) + " bytes");
        }
        if (const int error = file.writeAll(piece); error != 0) {
            throw UpdateError::download(std::string("cannot write the archive: ") + std::strerror(error));
        }
        total += piece.size();
        received(piece.size());
    };
    // A stall ends it within a minute; a server that keeps it barely moving, at the deadline.
    fetch(
        {.url = url, .timeout = deadline, .connectTimeout = connectTimeout, .idleLimit = 60s, .cancelled = &cancelled},
        receive, &UpdateError::download);
    if (total != expectedSize) {
        throw UpdateError::download("received " + std::to_string(total) + " of the announced " +
                                    std::to_string(expectedSize) + " bytes");
    }
}

}  // namespace ostrel::updates
