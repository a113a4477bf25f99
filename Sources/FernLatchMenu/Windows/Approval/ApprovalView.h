// The content of the receive prompt: the program's icon, "<phone> wants to send", the file's name and
// size, and the buttons "Decline" and "Accept". "Accept" has the focus when the prompt opens, so Return
// accepts; Tab moves the focus, and Return and Space press the button that has it.
//
//     auto* view = new ApprovalView(offer, [&] { answer(false); }, [&] { answer(true); }, window);
//
// A rounded card 320 pt wide in the theme's card colour with a faint border. The detail line is the file
// name and the size joined by " · " (the name alone without a size), shortened in the middle when it does
// not fit. Texts are plain. Main thread only.
#pragma once

#include <QWidget>

#include <functional>

#include "FernLatchMenu/Services/ApprovalPrompt.h"

namespace fernlatch::menu {

class ApprovalView : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 320;

    ApprovalView(const ApprovalPrompt::Offer& offer, std::function<void()> onDecline, std::function<void()> onAccept,
                 QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace fernlatch::menu
