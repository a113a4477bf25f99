// A notification sink for the tray program's tests: it shows nothing and notes every call.
//
//     RecordingNotifier notifier;
//     clipboard.send(text, phone, "Pixel", ...);
//     EXPECT_EQ(notifier.calls, std::vector<std::string>{"message Sent to Pixel | preview of hello"});
//
//     Events events;
//     RecordingNotifier launched(events);   // its set-up calls also go to the launch's log, in order
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "FernLatchMenu/Services/NotificationSink.h"
#include "SupportMenu/MenuTestingNamespace.h"

namespace fernlatch::menu::testing {

class RecordingNotifier : public NotificationSink {
public:
    RecordingNotifier() = default;
    // Also notes "notifier.setUp" and "notifier.onShowClips" in `launch`, which must outlive the notifier.
    explicit RecordingNotifier(std::vector<std::string>& launch) : launch_(&launch) {}

    void setUp() override;
    void setOnShowClips(std::function<void()> showClips) override;
    void message(const std::string& title, const std::string& body) override;
    void shareSummary(const std::string& phones, const std::string& title, const std::string& body) override;
    void textReceived(const std::string& text, const std::string& peerName, bool copied) override;
    void fileReceived(const std::filesystem::path& file, std::int64_t bytes, const std::string& peerName) override;
    void sendFailed(const std::string& peerName, sendTexts::OutOfReach why, std::function<void()> retry) override;
    void crashFound() override;

    // What a click on a received text's notification does.
    void clickReceivedText() const { showClips_(); }

    // Every call in the words of one line each: "setUp", "onShowClips", "message <title> | <body>",
    // "summary <title> | <body>", "text <name> <copied|kept> <text>", "file <name> <bytes> <file name>", "sendFailed
    // <name>[ with retry]" (a phone not reached), "sendStopped <name>[ with retry]" (one that stopped answering),
    // "crash".
    std::vector<std::string> calls;
    // Those given to sendFailed, in order.
    std::vector<std::function<void()>> retries;
    // The message() calls alone, as title and body.
    std::vector<std::pair<std::string, std::string>> messages;
    // The phones each shareSummary() call was about, in order.
    std::vector<std::string> summaryPhones;
    int crashes = 0;

private:
    std::vector<std::string>* launch_ = nullptr;
    std::function<void()> showClips_;
};

}  // namespace fernlatch::menu::testing
