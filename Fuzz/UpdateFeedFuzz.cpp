// The update feed as a server sends it, and the signature check of what it offers. Reading fails only
// with UpdateError `feed`; every entry read holds what the feed's header promises (a version fit for a
// folder name, a size within the archive bound, 64 bytes of signature); the versions' order is an order;
// the offer is the newest entry, newer than the running version and not the skipped one; and a
// signature of one release's text verifies for that release alone: whatever version or size a feed puts
// beside it, only the signed pair passes the check the updater makes before it unpacks anything.
//
// The seeds carry the signature of release 2.1 of 5242880 bytes (the archive below), made with the key
// below; the fuzzer moves it between entries and changes what surrounds it.
#include <QString>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OstrelUpdates/UpdateError.h"
#include "OstrelUpdates/UpdateFeed.h"
#include "OstrelUpdates/VersionOrder.h"
#include "Platform/Crypto/Digest.h"
#include "Platform/Crypto/Ed25519.h"

using namespace fernlatch;
using namespace ostrel::updates;

namespace {

const QString signedVersion = QStringLiteral("2.1");
constexpr std::uint64_t signedSize = 5242880;

struct Signer {
    Bytes publicKey;
    Bytes signature;
};

// The release text of (signedVersion, signedSize, the archive's digest), signed with a fixed key.
Signer makeSigner(const platform::Sha256Digest& digest) {
    const std::array<std::uint8_t, 32> seed{0x5e, 0xed};
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        __builtin_trap();
    const std::string text = releaseText(signedVersion, signedSize, digest);
    Signer signer{Bytes(32), Bytes(64)};
    std::size_t length = signer.signature.size();
    if (EVP_DigestSign(context.get(), signer.signature.data(), &length,
                       reinterpret_cast<const std::uint8_t*>(text.data()), text.size()) != 1) {
        __builtin_trap();
    }
    length = signer.publicKey.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), signer.publicKey.data(), &length) != 1) __builtin_trap();
    return signer;
}

bool isVersionCharacter(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'.' || c == u'_' ||
           c == u'+' || c == u'~' || c == u'-';
}

bool isFolderName(const QString& version) {
    return !version.isEmpty() && version.size() <= 64 && version.front() != u'.' && version.front() != u'_' &&
           version.front() != u'+' && version.front() != u'~' && version.front() != u'-' &&
           std::all_of(version.begin(), version.end(), isVersionCharacter);
}

int sign(int value) {
    return (value > 0) - (value < 0);
}

// Antisymmetric and transitive over the feed's versions, or max_element's "newest" means nothing.
void checkOrder(const std::vector<FeedEntry>& entries) {
    const std::size_t count = std::min<std::size_t>(entries.size(), 8);
    for (std::size_t a = 0; a < count; ++a) {
        for (std::size_t b = 0; b < count; ++b) {
            const int ab = sign(compareVersions(entries[a].version, entries[b].version));
            if (ab != -sign(compareVersions(entries[b].version, entries[a].version))) __builtin_trap();
            for (std::size_t c = 0; c < count; ++c) {
                // a >= b >= c gives a >= c, and a > c when either step is strict.
                const int bc = sign(compareVersions(entries[b].version, entries[c].version));
                const int ac = sign(compareVersions(entries[a].version, entries[c].version));
                if (ab >= 0 && bc >= 0 && ac < std::max(ab, bc)) __builtin_trap();
            }
        }
    }
}

void checkOffer(const std::vector<FeedEntry>& entries, const QString& running, const std::optional<QString>& skipped) {
    const std::optional<FeedEntry> offer = newestOffer(entries, running, skipped);
    const auto newer = [](const QString& a, const QString& b) { return compareVersions(a, b) > 0; };
    if (!offer) {
        // Nothing newer than what runs, or the newest is the one the user skipped.
        const bool anyNewer = std::any_of(entries.begin(), entries.end(),
                                          [&](const FeedEntry& entry) { return newer(entry.version, running); });
        const bool newestSkipped = skipped && std::any_of(entries.begin(), entries.end(), [&](const FeedEntry& entry) {
                                       return entry.version == *skipped &&
                                              std::none_of(entries.begin(), entries.end(), [&](const FeedEntry& other) {
                                                  return newer(other.version, entry.version);
                                              });
                                   });
        if (anyNewer && !newestSkipped) __builtin_trap();
        return;
    }
    if (!newer(offer->version, running) || (skipped && offer->version == *skipped)) __builtin_trap();
    for (const FeedEntry& entry : entries) {
        if (newer(entry.version, offer->version)) __builtin_trap();
    }
    if (std::none_of(entries.begin(), entries.end(), [&](const FeedEntry& entry) {
            return entry.version == offer->version && entry.url == offer->url && entry.size == offer->size &&
                   entry.signature == offer->signature && entry.notes == offer->notes;
        })) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string archive = "the archive of release 2.1";
    static const platform::Sha256Digest digest = platform::Sha256::hash(asBytes(archive));
    static const Signer signer = makeSigner(digest);
    static const platform::Ed25519PublicKey key = platform::Ed25519PublicKey::fromRaw(signer.publicKey);

    std::vector<FeedEntry> entries;
    try {
        entries = parseFeed(ByteView(data, size));
    } catch (const UpdateError& error) {
        if (error.errorCase() != UpdateErrorCase::feed) __builtin_trap();
        return 0;
    }

    for (const FeedEntry& entry : entries) {
        if (!isFolderName(entry.version) || entry.size == 0 || entry.size > maximumArchiveSize ||
            entry.signature.size() != platform::Ed25519PublicKey::signatureSize) {
            __builtin_trap();
        }
        // The text binds the version and the size: four lines, the second and third naming them.
        const std::string text = releaseText(entry.version, entry.size, digest);
        const std::string expected = "fernlatch update\nversion " + entry.version.toStdString() + "\nsize " +
                                     std::to_string(entry.size) + "\nsha256 " + toHex(digest) + "\n";
        if (text != expected || std::count(text.begin(), text.end(), '\n') != 4) __builtin_trap();
        // The signed release passes with its signature; nothing else passes.
        const bool signedRelease =
            entry.version == signedVersion && entry.size == signedSize && entry.signature == signer.signature;
        if (key.verifies(asBytes(text), entry.signature) != signedRelease) __builtin_trap();
    }

    checkOrder(entries);
    checkOffer(entries, signedVersion, std::nullopt);
    checkOffer(entries, QStringLiteral("0"), std::nullopt);
    if (!entries.empty()) {
        checkOffer(entries, QStringLiteral("0"), entries.front().version);
        checkOffer(entries, entries.back().version, entries.front().version);
    }
    return 0;
}
