/*
 * Builds the row the share window shows, either a working line or a failure notice, through one
 * private constructor that Kind steers; the public constructor and failure() only forward to it.
 * Working centres a spinner and the label between equal stretches, while a notice lets the label
 * fill the row up to its button. Each keyboard shortcut clicks the same button as the mouse does,
 * so onButton has one path in. For a notice the text is wrapped to the width left beside the
 * button before the fixed size is set, so the height follows the wrapped lines.
 */
#include "Share/ShareStatusView.h"

#include <QHBoxLayout>
#include <QShortcut>

#include <algorithm>
#include <utility>
#include <vector>

#include "Ostrel/ActivitySpinner.h"
#include "Ostrel/ButtonStyles.h"
#include "Ostrel/ThemeLabel.h"
#include "Ostrel/WrappedLines.h"
#include "Share/ShareFonts.h"

namespace fernlatch::share {

namespace {

// Left and right inset of the row, which is also taken twice off the width when a notice's text is
// wrapped.
constexpr int sideMargin = 20;
constexpr int noticeMargin = 16;  // above and below a notice's lines
// Gap between spinner, label and button, which is also counted with the button's width when
// wrapping.
constexpr int spacing = 10;

}  // namespace

ShareStatusView::ShareStatusView(const QString& text, std::function<void()> onCancel, QWidget* parent)
    : ShareStatusView(Kind::working, text, std::move(onCancel), parent) {}

ShareStatusView* ShareStatusView::failure(const QString& text, std::function<void()> onClose) {
    // Made without a parent; it gets one when a window's layout takes it.
    return new ShareStatusView(Kind::failed, text, std::move(onClose), nullptr);
}

ShareStatusView::ShareStatusView(Kind kind, const QString& text, std::function<void()> onButton, QWidget* parent)
    : QWidget(parent), text_(text),
      label_(new ostrel::ThemeLabel(text, shareFont(13, QFont::Medium), ostrel::Theme::ink)) {
    setObjectName(kind == Kind::working ? QStringLiteral("shareStatus") : QStringLiteral("shareFailure"));
    setAccessibleName(text);
    // Plain text, so angle brackets or ampersands in a file name or error message show as typed
    // and are never read as markup.
    label_->setTextFormat(Qt::PlainText);
    label_->setAccessibleName(text);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(sideMargin, 0, sideMargin, 0);
    row->setSpacing(spacing);
    // Stretches of 1 on both sides share the spare width equally, which keeps the spinner and
    // label pair centred.
    if (kind == Kind::working) {
        row->addStretch(1);
        row->addWidget(new ostrel::ActivitySpinner(this), 0, Qt::AlignVCenter);
        row->addWidget(label_, 0, Qt::AlignVCenter);
        row->addStretch(1);
    } else {
        row->addWidget(label_, 1, Qt::AlignVCenter);
    }
    // An empty function means no button, so button_ stays null and no shortcuts are made.
    if (onButton) {
        auto* button = new ostrel::StyledButton(
            kind == Kind::working ? QStringLiteral("Cancel") : QStringLiteral("OK"),
            ostrel::SecondaryButtonStyle{28, 13, ostrel::Theme::control, ostrel::Theme::ink, QFont::Normal});
        button->setObjectName(QStringLiteral("statusButton"));
        button_ = button;
        row->addWidget(button, 0, Qt::AlignVCenter);
        // The lambda holds its own copy of onButton, so the callback outlives this constructor's
        // parameter.
        connect(button, &QAbstractButton::clicked, this, [onButton] { onButton(); });
        // Escape cancels or closes; Return only closes a failure, so that the Return that sent cannot cancel.
        std::vector<QKeySequence> keys{QKeySequence(Qt::Key_Escape)};
        if (kind == Kind::failed) keys.insert(keys.end(), {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
        for (const QKeySequence& key : keys) {
            // Each shortcut is parented to this view and so goes with it, and it clicks the button
            // instead of calling onButton, so a disabled button ignores the key too.
            connect(new QShortcut(key, this), &QShortcut::activated, button, &QAbstractButton::click);
        }
    }
    int height = minimumHeight;
    if (kind == Kind::failed) {
        // The wrap width is 400 − 2 × 20 less the button and its gap; for a button hint of 60 that
        // is 360 − 70 = 290.
        const int buttonWidth = button_ != nullptr ? button_->sizeHint().width() + spacing : 0;
        label_->setText(
            ostrel::wrappedLines(text, label_->font(), width - 2 * sideMargin - buttonWidth, maxLines).join('\n'));
        // A label 40 high gives 40 + 32 = 72, raised to 84; a label 120 high gives 152.
        height = std::max(height, label_->sizeHint().height() + 2 * noticeMargin);
    }
    // A fixed size, so that contentHeight(), which reads height(), reports exactly the height
    // worked out here.
    setFixedSize(width, height);
}

}  // namespace fernlatch::share
