// The update feed: one JSON document, fetched over https, that lists the versions on offer in any order.
//
//     {"versions": [{"version": "2.1",
//                    "notes": ["Phones wrap onto a new line."],
//                    "url": "https://updates.example/fernlatch-2.1-x86_64.tar.gz",
//                    "size": 5242880,
//                    "signature": "<Base64 of the Ed25519 signature of the archive's bytes>"}]}
//
//     auto offer = newestOffer(parseFeed(bytes), "2.0", skippedVersion);
//
// Members other than these are ignored, so a feed may carry more for other readers. A version becomes a
// folder name, so it is limited to letters, digits and . _ + ~ - (starting with a letter or digit, at
// most 64 characters). The signature covers the archive only; the feed itself is trusted through TLS.
// One feed serves one processor architecture: the build names the feed of its own.
#pragma once

#include "Platform/Bytes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::updates {

struct FeedEntry {
    QString version;
    QStringList notes;
    std::string url;
    std::uint64_t size = 0;
    fernlatch::Bytes signature;  // 64 bytes
};

// A feed is read only up to this size, and an archive may be at most this large.
inline constexpr std::size_t maximumFeedSize = 1 << 20;
inline constexpr std::uint64_t maximumArchiveSize = std::uint64_t{1} << 30;

// Throws UpdateError `feed` naming the first fault.
std::vector<FeedEntry> parseFeed(fernlatch::ByteView json);

// The newest entry newer than `running`, unless that newest one is `skipped`.
std::optional<FeedEntry> newestOffer(const std::vector<FeedEntry>& entries, const QString& running,
                                     const std::optional<QString>& skipped);

}  // namespace ostrel::updates
