// The phone picker of the share window: a header (the product's badge, "FernLatch", this computer's name
// and a thumbnail of the first shared file), one selectable card per paired phone, and a footer with Cancel
// and Send.
//
//     auto* picker = new SharePickerView(QStringLiteral("report.pdf"), ShareOutbox::readPeers(),
//                                        [](std::vector<std::string> keys) { ... },   // Send
//                                        [] { ... });                                 // Cancel
//     window.present(picker, picker->contentHeight());
//
// The first phone starts selected. Send is titled "Send" for one selected phone and "Send to <n>" for
// several, is enabled while any phone is selected, and hands over the selected keys in the order of the
// phone list (never an empty list). Return (or Enter) means Send and Escape means Cancel. Four cards show
// at a time; from five phones on the list scrolls, with an overlay scroll bar that shows while scrolling.
//
// With no phone the body says "No paired device" and the footer has Cancel only, which Return and Escape
// both press.
//
// The height is fixed by the number of phones (contentHeightFor); the width is 400. Object names for
// tests and scripts: "sharePicker", "phoneRow" (each card), "sendButton", "cancelButton", "fileThumbnail".
// Main thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FernLatchCore/ShareOutbox.h"

class QAbstractButton;

namespace fernlatch::share {

class FileThumbnail;
class PhoneRow;

class SharePickerView : public QWidget {
    Q_OBJECT
public:
    using SendAction = std::function<void(std::vector<std::string> pubkeys)>;
    using CancelAction = std::function<void()>;

    // 216 for no phone; else 52·k + 8·(k − 1) + 144 with k = min(phones, 4): the cards, 12 above and
    // below them, the header and its line (63), the second line (1) and the footer (56).
    static int contentHeightFor(std::size_t phoneCount);

    SharePickerView(const std::optional<QString>& firstFileName, std::vector<ShareOutbox::SharePeer> peers,
                    SendAction onSend, CancelAction onCancel, QWidget* parent = nullptr);

    int contentHeight() const { return contentHeight_; }
    const std::set<std::string>& selected() const { return selected_; }
    // Null in the picker without phones.
    QAbstractButton* sendButton() const { return sendButton_; }
    QAbstractButton* cancelButton() const { return cancelButton_; }
    FileThumbnail* thumb() const { return thumb_; }
    const std::vector<PhoneRow*>& rows() const { return rows_; }

private:
    QWidget* makeHeader(const std::optional<QString>& firstFileName);
    QWidget* makeCardsBody();
    QWidget* makeEmptyBody();
    QWidget* makeFooter(bool showSend);
    void updateSendTitle();
    void sendTap();
    void cancelTap();

    int contentHeight_;
    std::vector<ShareOutbox::SharePeer> peers_;
    SendAction onSend_;
    CancelAction onCancel_;
    std::set<std::string> selected_;
    std::vector<PhoneRow*> rows_;
    QAbstractButton* sendButton_ = nullptr;
    QAbstractButton* cancelButton_ = nullptr;
    FileThumbnail* thumb_ = nullptr;
};

}  // namespace fernlatch::share
