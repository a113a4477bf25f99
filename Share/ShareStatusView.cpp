#include "Share/ShareStatusView.h"

#include <QHBoxLayout>
#include <QShortcut>

#include <utility>
#include <vector>

#include "Ostrel/ActivitySpinner.h"
#include "Ostrel/ButtonStyles.h"
#include "Ostrel/ThemeLabel.h"
#include "Share/ShareFonts.h"

namespace fernlatch::share {

ShareStatusView::ShareStatusView(const QString& text, std::function<void()> onCancel, QWidget* parent)
    : ShareStatusView(Kind::working, text, std::move(onCancel), parent) {}

ShareStatusView* ShareStatusView::failure(const QString& text, std::function<void()> onClose) {
    return new ShareStatusView(Kind::failed, text, std::move(onClose), nullptr);
}

ShareStatusView::ShareStatusView(Kind kind, const QString& text, std::function<void()> onButton, QWidget* parent)
    : QWidget(parent), label_(new ostrel::ThemeLabel(text, shareFont(13, QFont::Medium), ostrel::Theme::ink)) {
    setObjectName(kind == Kind::working ? QStringLiteral("shareStatus") : QStringLiteral("shareFailure"));
    setAccessibleName(text);
    setFixedSize(400, contentHeight);
    label_->setTextFormat(Qt::PlainText);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(10);
    if (kind == Kind::working) {
        row->addStretch(1);
        row->addWidget(new ostrel::ActivitySpinner(this), 0, Qt::AlignVCenter);
        row->addWidget(label_, 0, Qt::AlignVCenter);
        row->addStretch(1);
    } else {
        label_->setWordWrap(true);
        label_->setMaximumHeight(2 * label_->fontMetrics().lineSpacing());
        row->addWidget(label_, 1, Qt::AlignVCenter);
    }
    if (!onButton) return;
    auto* button = new ostrel::StyledButton(
        kind == Kind::working ? QStringLiteral("Cancel") : QStringLiteral("OK"),
        ostrel::SecondaryButtonStyle{28, 13, ostrel::Theme::control, ostrel::Theme::ink, QFont::Normal});
    button->setObjectName(QStringLiteral("statusButton"));
    button_ = button;
    row->addWidget(button, 0, Qt::AlignVCenter);
    connect(button, &QAbstractButton::clicked, this, [onButton] { onButton(); });
    // Escape cancels or closes; Return only closes a failure, so that the Return that sent cannot cancel.
    std::vector<QKeySequence> keys{QKeySequence(Qt::Key_Escape)};
    if (kind == Kind::failed) keys.insert(keys.end(), {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    for (const QKeySequence& key : keys) {
        connect(new QShortcut(key, this), &QShortcut::activated, button, &QAbstractButton::click);
    }
}

QString ShareStatusView::text() const {
    return label_->text();
}

}  // namespace fernlatch::share
