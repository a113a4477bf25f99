// Fixtures for the updates module's tests: a Qt core application for programs without the ui main, a
// scripted engine for the Updater, Ed25519 signing, archives built in memory (well-formed or hostile),
// feeds, and a per-user install in a temporary home.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "OstrelUpdates/UpdateEngine.h"
#include "OstrelUpdates/UpdateError.h"
#include "Platform/Base64.h"
#include "Platform/Bytes.h"
#include "Support/LogCapture.h"
#include "SupportQt/CoreApplication.h"

namespace ostrel::updates::testing {

// The Updater and the engine post to the main thread; programs without the ui main make a core
// application first.
using fernlatch::testing::ensureQtCore;

using fernlatch::testing::LogCapture;

// An engine the test drives: it records what the Updater asks and exposes the two roles it was given.
class FakeUpdateEngine : public UpdateEngine {
public:
    UpdateDriver* driver = nullptr;
    UpdateDelegate* delegate = nullptr;
    std::optional<UpdateError> startFailure;  // what start() throws, if anything
    bool fromSystemPackage = false;           // start() refuses as for a copy the package manager installed
    bool automatic = false;
    std::optional<QDateTime> lastCheck;
    bool canCheck = true;
    int checks = 0;
    std::vector<bool> automaticWrites;
    std::function<void(std::optional<QDateTime>)> observer;
    std::function<bool()> busy;

    void start() override {
        if (fromSystemPackage) throw UpdateError::systemPackage("/usr/lib/fernlatch/2.0/system-package");
        if (startFailure) throw *startFailure;
    }
    bool automaticallyDownloads() const override { return automatic; }
    void setAutomaticallyDownloads(bool on) override {
        automatic = on;
        automaticWrites.push_back(on);
    }
    std::optional<QDateTime> lastCheckDate() const override { return lastCheck; }
    void observeLastCheckDate(std::function<void(std::optional<QDateTime>)> observe) override {
        observer = std::move(observe);
    }
    bool canCheckForUpdates() const override { return canCheck; }
    void checkForUpdates() override { ++checks; }
    void setBusyHook(std::function<bool()> hook) override { busy = std::move(hook); }
};

// A factory that makes `engine` (set up by the test beforehand) and lets the test keep a pointer to it.
inline UpdateEngineFactory handOver(std::unique_ptr<FakeUpdateEngine> engine, FakeUpdateEngine*& kept) {
    kept = engine.get();
    auto shared = std::make_shared<std::unique_ptr<FakeUpdateEngine>>(std::move(engine));
    return [shared](UpdateDriver& driver, UpdateDelegate& delegate) -> std::unique_ptr<UpdateEngine> {
        (*shared)->driver = &driver;
        (*shared)->delegate = &delegate;
        return std::move(*shared);
    };
}

// What a release's signature covers, written out here from the published format rather than taken
// from the engine: "fernlatch update", the version, the archive's size and its SHA-256 in hex.
inline std::string releaseText(const std::string& version, fernlatch::ByteView archive) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(archive.data(), archive.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    std::string hex;
    for (unsigned int index = 0; index < length; ++index) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[digest[index] >> 4];
        hex += digits[digest[index] & 15];
    }
    return "fernlatch update\nversion " + version + "\nsize " + std::to_string(archive.size()) + "\nsha256 " + hex +
           "\n";
}

// An Ed25519 key pair made for the test.
class SigningKey {
public:
    SigningKey() {
        EVP_PKEY* made = nullptr;
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
            EVP_PKEY_CTX_new_from_name(nullptr, "ED25519", nullptr), EVP_PKEY_CTX_free);
        if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &made) != 1) {
            throw std::runtime_error("Ed25519 key generation failed");
        }
        key_.reset(made);
    }

    fernlatch::Bytes publicKey() const {
        fernlatch::Bytes raw(32);
        std::size_t length = raw.size();
        EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &length);
        return raw;
    }
    std::string publicKeyBase64() const { return fernlatch::platform::base64Encode(publicKey()); }

    fernlatch::Bytes sign(fernlatch::ByteView message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        fernlatch::Bytes signature(64);
        std::size_t length = signature.size();
        static const std::uint8_t none = 0;
        if (!md || EVP_DigestSignInit(md.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(md.get(), signature.data(), &length, message.empty() ? &none : message.data(),
                           message.size()) != 1) {
            throw std::runtime_error("Ed25519 signing failed");
        }
        return signature;
    }
    std::string signBase64(fernlatch::ByteView message) const {
        return fernlatch::platform::base64Encode(sign(message));
    }
    // The feed's signature of `archive` released as `version`.
    std::string signRelease(const std::string& version, fernlatch::ByteView archive) const {
        return signBase64(fernlatch::asBytes(releaseText(version, archive)));
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
};

// One member of a test archive.
struct ArchiveMember {
    enum class Kind { file, folder, link, hardLink, fifo };

    static ArchiveMember file(std::string name, std::string content, int mode = 0644) {
        return {Kind::file, std::move(name), std::move(content), mode};
    }
    static ArchiveMember folder(std::string name) { return {Kind::folder, std::move(name), {}, 0755}; }
    static ArchiveMember link(std::string name, std::string target) {
        return {Kind::link, std::move(name), std::move(target), 0777};
    }
    static ArchiveMember hardLink(std::string name, std::string target) {
        return {Kind::hardLink, std::move(name), std::move(target), 0644};
    }
    static ArchiveMember fifo(std::string name) { return {Kind::fifo, std::move(name), {}, 0644}; }

    Kind kind;
    std::string name;
    std::string content;  // a file's bytes, a link's target
    int mode;
};

// A gzip-compressed tar (pax) of the members, in order, names exactly as given.
inline fernlatch::Bytes makeArchive(const std::vector<ArchiveMember>& members) {
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
    archive_write_set_format_pax_restricted(writer.get());
    archive_write_add_filter_gzip(writer.get());
    std::vector<char> buffer(16 << 20);
    std::size_t used = 0;
    if (archive_write_open_memory(writer.get(), buffer.data(), buffer.size(), &used) != ARCHIVE_OK) {
        throw std::runtime_error("cannot open the test archive");
    }
    for (const ArchiveMember& member : members) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(entry.get(), member.name.c_str());
        archive_entry_set_perm(entry.get(), static_cast<mode_t>(member.mode));
        switch (member.kind) {
        case ArchiveMember::Kind::file:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_size(entry.get(), static_cast<la_int64_t>(member.content.size()));
            break;
        case ArchiveMember::Kind::folder:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            break;
        case ArchiveMember::Kind::link:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink(entry.get(), member.content.c_str());
            break;
        case ArchiveMember::Kind::hardLink:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_hardlink(entry.get(), member.content.c_str());
            break;
        case ArchiveMember::Kind::fifo:
            archive_entry_set_filetype(entry.get(), AE_IFIFO);
            break;
        }
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) {
            throw std::runtime_error(std::string("cannot add ") + member.name + ": " +
                                     archive_error_string(writer.get()));
        }
        if (member.kind == ArchiveMember::Kind::file && !member.content.empty()) {
            archive_write_data(writer.get(), member.content.data(), member.content.size());
        }
    }
    archive_write_close(writer.get());
    return fernlatch::Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(used));
}

// One version entry of a feed.
inline nlohmann::json feedEntry(const std::string& version, const std::string& url, std::size_t size,
                                const std::string& signature, std::vector<std::string> notes = {}) {
    return {{"version", version}, {"notes", notes}, {"url", url}, {"size", size}, {"signature", signature}};
}

inline std::string feedOf(const std::vector<nlohmann::json>& entries) {
    return nlohmann::json{{"versions", entries}}.dump();
}

// A shell script standing in for an installed program: started, it writes the real path it runs from
// into the file named by FERNLATCH_STAND_IN_REPORT (whole, by a rename).
inline std::string standInProgram(const std::string& version) {
    return "#!/bin/sh\n# FernLatch " + version +
           " stand-in\nreadlink -f \"$0\" > \"$FERNLATCH_STAND_IN_REPORT.tmp\" && "
           "mv \"$FERNLATCH_STAND_IN_REPORT.tmp\" \"$FERNLATCH_STAND_IN_REPORT\"\n";
}

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeText(const std::filesystem::path& path, const std::string& text, mode_t mode = 0644) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

}  // namespace ostrel::updates::testing
