// The update feed: one JSON document, fetched over https, that lists the versions on offer in any order.
//
//     {"versions": [{"version": "2.1",
//                    "notes": ["Phones wrap onto a new line."],
//                    "url": "https://updates.example/fernlatch-2.1-x86_64.tar.gz",
//                    "size": 5242880,
//                    "signature": "<Base64 of the Ed25519 signature of the release text>"}]}
//
//     auto offer = newestOffer(parseFeed(bytes), "2.0", skippedVersion);
//
// Members other than these are ignored, so a feed may carry more for other readers. A version becomes a
// folder name, so it is limited to letters, digits and . _ + ~ - (starting with a letter or digit, at
// most 64 characters). The feed itself is trusted no further than TLS: the signature covers the release
// text (releaseText below), which binds the version to the archive's size and SHA-256, so a signed
// archive of one version cannot be offered as another. One feed serves one processor architecture: the
// build names the feed of its own.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Bytes.h"
#include "Platform/Crypto/Digest.h"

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

// The text a release's signature covers, four lines each ending in "\n":
//     fernlatch update
//     version 2.1
//     size 5242880
//     sha256 <the archive's SHA-256 in 64 lower-case hexadecimal digits>
std::string releaseText(const QString& version, std::uint64_t size, const fernlatch::platform::Sha256Digest& digest);

// Throws UpdateError `feed` naming the first fault.
std::vector<FeedEntry> parseFeed(fernlatch::ByteView json);

// The newest entry newer than `running`, unless that newest one is `skipped`.
std::optional<FeedEntry> newestOffer(const std::vector<FeedEntry>& entries, const QString& running,
                                     const std::optional<QString>& skipped);

}  // namespace ostrel::updates
