#include "Share/ShareStatusView.h"

#include <QHBoxLayout>

#include "Ostrel/ActivitySpinner.h"
#include "Ostrel/ThemeLabel.h"
#include "Share/ShareFonts.h"

namespace fernlatch::share {

ShareStatusView::ShareStatusView(const QString& text, QWidget* parent)
    : QWidget(parent), label_(new ostrel::ThemeLabel(text, shareFont(13, QFont::Medium), ostrel::Theme::ink)) {
    setObjectName(QStringLiteral("shareStatus"));
    setAccessibleName(text);
    setFixedSize(400, contentHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addStretch(1);
    row->addWidget(new ostrel::ActivitySpinner(this), 0, Qt::AlignVCenter);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    row->addStretch(1);
}

QString ShareStatusView::text() const {
    return label_->text();
}

}  // namespace fernlatch::share
