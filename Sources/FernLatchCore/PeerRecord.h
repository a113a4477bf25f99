// The paired phones: one PeerRecord each, kept as a PeerBook in "peer.json" beside the static key.
//
//     PeerStore store;                                          // applicationSupportDir()/peer.json
//     for (const PeerRecord& stale : store.upsertReplacingStale(paired)) forgetName(stale.peer_pubkey);
//     store.upsert(record.withFcmToken(token));                 // the record moves to the end of the file
//     store.removeFirst([&](const PeerRecord& r) { return r.peer_pubkey == key; });
//     std::optional<PeerRecord> phone = store.resolve("work");  // host name, then key prefix
//
// The file is {"peers": [record, …]} in insertion order, pretty-printed with keys sorted and "/" bare;
// a file holding one bare record object reads as a book of that record until the next write. The store
// keeps no cache: every operation reads the whole file, and a change replaces it atomically (0600 in a
// 0700 folder). A missing file is an empty book; a file that decodes as neither form fails every
// operation with `decode` and is never overwritten.
//
// Thread safety: any thread may call any operation. Every read-change-write, and every write, holds one
// lock shared by all PeerStore values of the process, so concurrent writers in this process never lose
// each other's changes. Other processes are not excluded.
//
// Texts compare case-sensitively and as Unicode canonical equivalents (see Platform/UnicodeText.h).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Error.h"

namespace fernlatch {

enum class PeerStoreErrorCase { directoryCreate, write, read, decode };

class PeerStoreError : public CaseError<PeerStoreErrorCase> {
public:
    using CaseError::CaseError;

    static PeerStoreError directoryCreate(std::string_view description);
    static PeerStoreError write(std::string_view description);
    static PeerStoreError read(std::string_view description);
    static PeerStoreError decode(std::string_view description);
};

// Everything kept about one paired phone; `peer_pubkey` (Base64 of its X25519 static key) is its
// identity. Field names are the JSON keys.
struct PeerRecord {
    std::string peer_pubkey;
    std::string peer_ip;
    std::int64_t peer_port = 0;
    std::string peer_subnet;
    std::string peer_hostname;
    std::string peer_mac;
    std::int64_t paired_at_epoch_ms = 0;
    std::string self_pubkey;     // the desktop's key the phone was paired with; empty when unknown
    std::string peer_fcm_token;  // empty: no push token
    std::string peer_android;

    PeerRecord withFcmToken(std::string token) const;
    PeerRecord withHostname(std::string hostname) const;

    // All ten keys; the optional three as "" when empty.
    nlohmann::json toJson() const;

    // The first seven keys are required with their JSON type (the two numbers whole and within 64 bits);
    // the last three may be missing or null and then read as empty; unknown keys are ignored. Throws
    // PeerStoreError `decode` naming the first fault.
    static PeerRecord fromJson(const nlohmann::json& object);

    // Equal when every field is, texts as canonical equivalents.
    friend bool operator==(const PeerRecord& a, const PeerRecord& b);
};

// The document of the peer file: the records in file order.
struct PeerBook {
    std::vector<PeerRecord> peers;

    nlohmann::json toJson() const;

    // Requires {"peers": [record, …]}; throws PeerStoreError `decode`.
    static PeerBook fromJson(const nlohmann::json& document);

    bool operator==(const PeerBook&) const = default;
};

class PeerStore {
public:
    static constexpr std::string_view defaultFileName = "peer.json";
    static constexpr std::string_view defaultDirectoryName = "FernLatch";

    // Without a folder, platform::applicationSupportDir() (dataHome()/defaultDirectoryName; throws
    // platform::PathError when the user has no home folder). Touches no file.
    explicit PeerStore(std::optional<std::filesystem::path> storeDir = std::nullopt,
                       std::string_view fileName = defaultFileName);

    const std::filesystem::path& storeDir() const { return storeDir_; }
    const std::filesystem::path& filePath() const { return filePath_; }

    // Every operation below fails only with PeerStoreError, except wipe().

    // An empty book when there is no file; the file is not created. Takes no lock: the file is only
    // ever replaced whole, so a read sees one complete version.
    PeerBook loadBook() const;

    // Replaces the file with `book`, creating the folder (0700) when missing.
    void writeBook(const PeerBook& book) const;

    // Drops every record with the same `peer_pubkey` and appends `record`.
    void upsert(const PeerRecord& record) const;

    // For a newly paired phone: also drops the records of other keys that share both its host name and
    // address (the same phone paired before under an older key), and exact duplicates of them. Returns
    // those stale records in file order; records dropped for having the new key are not among them.
    std::vector<PeerRecord> upsertReplacingStale(const PeerRecord& record) const;

    // Removes the first record, in file order, for which `matches` holds, and returns it; writes nothing
    // when there is none. `matches` runs under the store's lock and must not call a PeerStore.
    std::optional<PeerRecord> removeFirst(const std::function<bool(const PeerRecord&)>& matches) const;

    // The record with the greatest `paired_at_epoch_ms`; of equal times, the first in the file.
    std::optional<PeerRecord> mostRecent() const;

    // A phone named by the user: the first record whose host name equals `selector` ignoring case; else
    // the only record whose host name begins with it; else the only record whose key begins with it
    // (both ignoring case). Several prefix matches fail with `decode` naming the selector.
    std::optional<PeerRecord> resolve(std::string_view selector) const;

    // Deletes the peer file if there is one; fails with std::filesystem::filesystem_error.
    void wipe() const;

private:
    // writeBook() without taking the lock, for operations that already hold it.
    void replaceBook(const PeerBook& book) const;

    std::filesystem::path storeDir_;
    std::filesystem::path filePath_;
};

}  // namespace fernlatch
