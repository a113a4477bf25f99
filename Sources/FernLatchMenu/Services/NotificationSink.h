// What the program tells the user outside its windows, as desktop notifications. The notifier fills it;
// everything that tells the user something takes it as this interface, so that a test hears what it said.
//
//     notifier.message("FernLatch 2.1 is available", "Install it from Settings › Updates.");
//
// Each operation decides for itself whether the user's settings allow the notification and its sound.
// Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "FernLatchMenu/Services/SendTexts.h"

namespace fernlatch::menu {

class NotificationSink {
public:
    virtual ~NotificationSink() = default;

    // At launch, once: makes the notifications' actions known and starts hearing the user's answers.
    virtual void setUp() = 0;
    // What a click on a received-text notification does.
    virtual void setOnShowClips(std::function<void()> showClips) = 0;

    // A plain notification with this title and body.
    virtual void message(const std::string& title, const std::string& body) = 0;
    // What came of a share helper's batch; `about` names the batch the same way each time: a summary
    // replaces only the one about the same batch (sent again at a later start), so each batch keeps its own.
    virtual void shareSummary(const std::string& about, const std::string& title, const std::string& body) = 0;
    // Text that `peerName` sent; `copied` tells whether it went onto the clipboard too.
    virtual void textReceived(const std::string& text, const std::string& peerName, bool copied) = 0;
    // A file that `peerName` sent, landed at `file`.
    virtual void fileReceived(const std::filesystem::path& file, std::int64_t bytes, const std::string& peerName) = 0;
    // A send that could not reach `peerName`, or that it stopped answering; `retry`, when given, sends again.
    virtual void sendFailed(const std::string& peerName, sendTexts::OutOfReach why, std::function<void()> retry) = 0;
    // The program crashed in an earlier run.
    virtual void crashFound() = 0;
};

}  // namespace fernlatch::menu
