// The update engine's two transfers, each blocking on the calling (worker) thread: the feed into memory
// and the archive into a file.
//
//     Bytes feed = fetchFeed(url, cancelled);
//     downloadArchive(entry.url, file, entry.size, [&](std::uint64_t bytes) { progress += bytes; }, cancelled);
//
// Both go through the program's HTTP client: only https URLs are fetched, and plain http only from
// 127.0.0.1 or [::1] (test servers); certificates are verified, redirects are not followed and proxies
// are never used for the loopback addresses. An answer other than 200 fails with its status. Setting
// `cancelled` ends a running transfer within about a second.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "Platform/Bytes.h"
#include "Platform/FileDescriptor.h"

namespace ostrel::updates {

// The feed, at most maximumFeedSize bytes; throws UpdateError `feed`.
fernlatch::Bytes fetchFeed(const std::string& url, const std::atomic<bool>& cancelled);

// Writes the archive to `file` from its start, calling `received` with the size of each piece written.
// Throws UpdateError `download` unless exactly `expectedSize` bytes arrived within `deadline`.
void downloadArchive(const std::string& url, const fernlatch::platform::FileDescriptor& file,
                     std::uint64_t expectedSize, std::chrono::milliseconds deadline,
                     const std::function<void(std::uint64_t bytes)>& received, const std::atomic<bool>& cancelled);

}  // namespace ostrel::updates
