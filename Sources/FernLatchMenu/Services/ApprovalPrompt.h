// The floating prompt that puts one incoming file to the user: "<phone> wants to send", the file's name
// and size, "Decline" and "Accept". The receive approval gate decides when it shows and goes; the views
// draw it (Windows/ApprovalPanel), and tests of the gate answer it directly.
//
//     prompt.show({.peerName = "Pixel", .fileName = "IMG_1.jpg", .sizeText = "2.1 MB"},
//                 [](bool accepted) { ... });   // the user's choice, at most once
//     prompt.close();                            // answered, or the time was up
//
// One prompt at a time: show() follows a close(). Texts are plain and already fit to be shown. Main
// thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace fernlatch::menu {

class ApprovalPrompt {
public:
    struct Offer {
        std::string peerName;
        std::string fileName;
        std::optional<std::string> sizeText;  // none for an offer of no bytes
    };

    virtual ~ApprovalPrompt() = default;

    virtual void show(const Offer& offer, std::function<void(bool accepted)> answer) = 0;
    virtual void close() = 0;
};

}  // namespace fernlatch::menu
