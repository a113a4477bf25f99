// Stand-ins and helpers for the tests of the tray program's services: a notifier and a diary that note
// what they were told, files of a chosen size, and waiting on the main thread's events.
//
//     RecordingNotifier notifier;
//     ...
//     ASSERT_TRUE(waitUntil([&] { return !notifier.messages.empty(); }));
#pragma once

#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "FernLatchMenu/Services/Breadcrumbs.h"
#include "FernLatchMenu/Services/NotificationSink.h"
#include "Platform/Bytes.h"
#include "Platform/SecureFile.h"

namespace fernlatch::menu::testing {

using Message = std::pair<std::string, std::string>;  // title, body

class RecordingNotifier : public NotificationSink {
public:
    void setUp() override {}
    void setOnShowClips(std::function<void()>) override {}
    void message(const std::string& title, const std::string& body) override { messages.emplace_back(title, body); }
    void textReceived(const std::string&, const std::string&, bool) override {}
    void fileReceived(const std::filesystem::path&, std::int64_t, const std::string&) override {}
    void sendFailed(const std::string& peerName, std::function<void()> retry) override {
        unreached.push_back(peerName);
        retries.push_back(std::move(retry));
    }
    void crashFound() override {}

    std::vector<Message> messages;
    std::vector<std::string> unreached;
    std::vector<std::function<void()>> retries;
};

class RecordingBreadcrumbs : public Breadcrumbs {
public:
    void note(const std::string& text) override { lines.push_back("note: " + text); }
    void error(const std::string& text) override { lines.push_back("error: " + text); }

    std::vector<std::string> lines;
};

// Runs the main thread's events until `done` holds; false when it does not within `limit`.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

// Runs the events already queued on the main thread, and those they queue.
inline void settle() {
    for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
}

// `size` bytes of a pattern that differs from file to file, so a mix-up shows.
inline Bytes patternBytes(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 131 + seed) % 251);
    return bytes;
}

inline std::filesystem::path writeFile(const std::filesystem::path& file, const Bytes& content) {
    std::filesystem::create_directories(file.parent_path());
    platform::SecureFile::writeAtomically(file, content);
    return file;
}

}  // namespace fernlatch::menu::testing
