// The tray program's state in a temporary home, for tests of its services: the defaults, the settings,
// the peer file and the application state, and a notifier that notes what it was asked to say.
//
//     MenuHome home;
//     home.pair({phone("key-a", 1)});
//     auto state = home.makeState();
//     RecordingNotifier notifier;
//     PeerSync sync(*state, notifier);
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DesktopPlatform/MainQueue.h"
#include "FernLatchCore/Pasteboard.h"
#include "FernLatchCore/PeerRecord.h"
#include "FernLatchMenu/Models/AppFolders.h"
#include "FernLatchMenu/Models/Preferences.h"
#include "FernLatchMenu/Services/AppState.h"
#include "FernLatchMenu/Services/NotificationSink.h"
#include "Platform/DefaultsStore.h"
#include "Support/TempHome.h"
#include "SupportQt/CoreApplication.h"

namespace fernlatch::menu::testing {

inline PeerRecord phone(const std::string& key, std::int64_t pairedAt, const std::string& hostname = "Pixel") {
    PeerRecord record;
    record.peer_pubkey = key;
    record.peer_ip = "192.168.1.20";
    record.peer_port = 47819;
    record.peer_hostname = hostname;
    record.paired_at_epoch_ms = pairedAt;
    return record;
}

class MenuHome {
public:
    MenuHome() {
        fernlatch::testing::ensureQtCore();
        defaults = std::make_unique<platform::DefaultsStore>(home.configHome() / "FernLatch" / "defaults.json");
        preferences = std::make_unique<Preferences>(*defaults);
    }

    AppFolders folders() const {
        return {home.dataHome() / "FernLatch", home.dataHome() / "group.com.pellwick.fernlatch"};
    }

    void pair(std::vector<PeerRecord> phones) const {
        PeerStore(folders().support).writeBook(PeerBook{std::move(phones)});
    }

    std::unique_ptr<AppState> makeState() const { return std::make_unique<AppState>(*preferences, folders()); }

    fernlatch::testing::TempHome home;
    std::unique_ptr<platform::DefaultsStore> defaults;
    std::unique_ptr<Preferences> preferences;
};

// Notes every call in the words of one line each: "message <title> | <body>", "text <name> <copied> <text>",
// "file <name> <bytes> <file name>", "sendFailed <name> <retry?>", "crash".
class RecordingNotifier : public NotificationSink {
public:
    void setUp() override { calls.push_back("setUp"); }
    void setOnShowClips(std::function<void()> showClips) override { showClips_ = std::move(showClips); }
    void message(const std::string& title, const std::string& body) override {
        calls.push_back("message " + title + " | " + body);
    }
    void textReceived(const std::string& text, const std::string& peerName, bool copied) override {
        calls.push_back("text " + peerName + (copied ? " copied " : " kept ") + text);
    }
    void fileReceived(const std::filesystem::path& file, std::int64_t bytes, const std::string& peerName) override {
        calls.push_back("file " + peerName + " " + std::to_string(bytes) + " " + file.filename().string());
    }
    void sendFailed(const std::string& peerName, std::function<void()> retry) override {
        calls.push_back("sendFailed " + peerName + (retry ? " with retry" : ""));
        retries.push_back(std::move(retry));
    }
    void crashFound() override { calls.push_back("crash"); }

    std::vector<std::string> calls;
    std::vector<std::function<void()>> retries;  // those of sendFailed, in order

private:
    std::function<void()> showClips_;
};

// A clipboard that notes what was put on it.
class RecordingPasteboard : public Pasteboard {
public:
    std::string plainText() override { return writes.empty() ? std::string() : writes.back(); }
    std::vector<std::vector<std::string>> itemTypes() override { return {}; }
    void replaceWithPlainText(const std::string& text) override { writes.push_back(text); }
    void postToMain(std::function<void()> call) override { platform::MainQueue::post(std::move(call)); }

    std::vector<std::string> writes;
};

}  // namespace fernlatch::menu::testing
