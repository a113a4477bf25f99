/*
 * Each override appends one line to calls in the format the header lists. The set-up calls also go
 * to the launch log when one was given, and some calls keep their arguments for later checks.
 */
#include "SupportMenu/RecordingNotifier.h"

namespace fernlatch::menu::testing {

void RecordingNotifier::setUp() {
    calls.push_back("setUp");
    if (launch_ != nullptr) launch_->push_back("notifier.setUp");
}

void RecordingNotifier::setOnShowClips(std::function<void()> showClips) {
    calls.push_back("onShowClips");
    if (launch_ != nullptr) launch_->push_back("notifier.onShowClips");
    // Kept so clickReceivedText() can run it; clicking before this call runs an empty
    // std::function, which throws std::bad_function_call.
    showClips_ = std::move(showClips);
}

void RecordingNotifier::message(const std::string& title, const std::string& body) {
    calls.push_back("message " + title + " | " + body);
    messages.emplace_back(title, body);
}

void RecordingNotifier::shareSummary(const std::string& phones, const std::string& title, const std::string& body) {
    calls.push_back("summary " + title + " | " + body);
    summaryPhones.push_back(phones);
}

void RecordingNotifier::textReceived(const std::string& text, const std::string& peerName, bool copied) {
    // copied picks the word: "text Pixel copied hello" when true, "text Pixel kept hello" when
    // false.
    calls.push_back("text " + peerName + (copied ? " copied " : " kept ") + text);
}

void RecordingNotifier::fileReceived(const std::filesystem::path& file, std::int64_t bytes,
                                     const std::string& peerName) {
    // Only the file's last name is noted, so 1024 bytes of /tmp/a/photo.jpg from Pixel read "file
    // Pixel 1024 photo.jpg".
    calls.push_back("file " + peerName + " " + std::to_string(bytes) + " " + file.filename().string());
}

void RecordingNotifier::sendFailed(const std::string& peerName, sendTexts::OutOfReach why,
                                   std::function<void()> retry) {
    // Any reason other than unreached counts as stopped; an empty retry drops " with retry" yet is
    // still pushed, so retries keeps one entry per call.
    const char* call = why == sendTexts::OutOfReach::unreached ? "sendFailed " : "sendStopped ";
    calls.push_back(call + peerName + (retry ? " with retry" : ""));
    retries.push_back(std::move(retry));
}

void RecordingNotifier::crashFound() {
    calls.push_back("crash");
    ++crashes;
}

}  // namespace fernlatch::menu::testing
