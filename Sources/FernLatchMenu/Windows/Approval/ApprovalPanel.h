// The receive prompt on screen: a small frameless window that floats above other windows at the top
// right of the screen's available area (12 pt in from both edges), shown without taking the keyboard
// focus from the program the user is in; a click on it gives it the focus. It follows the keyboard rule
// (Ostrel/KeyboardRule.h): Return and Space press the focused button ("Accept" at first), and Escape,
// Ctrl+W or the desktop closing the window decline.
//
//     ApprovalPanel panel;
//     ReceiveApproval approval(preferences, panel, sounds);
//
// One window per prompt, made by show() and gone at close(). Main thread only.
#pragma once

#include <QWidget>

#include <memory>

#include "FernLatchMenu/Services/ApprovalPrompt.h"

namespace fernlatch::menu {

class ApprovalPanel : public ApprovalPrompt {
public:
    static constexpr int margin = 12;

    ApprovalPanel() = default;
    ~ApprovalPanel() override;
    ApprovalPanel(const ApprovalPanel&) = delete;
    ApprovalPanel& operator=(const ApprovalPanel&) = delete;

    void show(const Offer& offer, std::function<void(bool accepted)> answer) override;
    void close() override;

    // The window while a prompt is shown, else null.
    QWidget* window() const { return window_.get(); }

private:
    std::unique_ptr<QWidget> window_;
};

}  // namespace fernlatch::menu
