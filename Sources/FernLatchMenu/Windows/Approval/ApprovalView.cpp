/*
 * Builds the prompt's content and paints its card. The constructor lays out a column with a
 * heading row over a button row. The heading row holds the icon beside a title label and a detail
 * label. The button row holds two equal buttons, each wired to the callback given for it.
 * paintEvent draws the rounded card behind them and resolves the theme colours on each paint, so a
 * repaint is enough to follow an appearance change.
 */
#include "FernLatchMenu/Windows/Approval/ApprovalView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "Ostrel/AppIconImage.h"
#include "Ostrel/ButtonStyles.h"
#include "Ostrel/ElidedLabel.h"
#include "Ostrel/Painting.h"
#include "Ostrel/Theme.h"

namespace fernlatch::menu {

using ostrel::Theme::ink;
using ostrel::Theme::inkSecondary;

namespace {

constexpr int padding = 14;
// Half a point of stroke; paintEvent insets the card by half of this.
constexpr qreal borderWidth = 0.5;
constexpr ostrel::Color border = ostrel::Color::fixed(0x000000, 0.10);

}  // namespace

ApprovalView::ApprovalView(const ApprovalPrompt::Offer& offer, std::function<void()> onDecline,
                           std::function<void()> onAccept, QWidget* parent)
    : QWidget(parent) {
    setFixedWidth(width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(12);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(12);
    heading->addWidget(new ostrel::AppIconImage(40), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // A file "a.txt" with sizeText "2 MB" gives "a.txt · 2 MB"; without a sizeText it gives
    // "a.txt" alone.
    const QString detail =
        QString::fromUtf8(offer.fileName) + (offer.sizeText ? QString::fromUtf8(" · " + *offer.sizeText) : QString());
    auto* title = new ostrel::ElidedLabel(QString::fromUtf8(offer.peerName + " wants to send"),
                                          ostrel::themeFont(13, QFont::DemiBold), ink);
    title->setObjectName(QStringLiteral("title"));
    auto* detailLabel =
        new ostrel::ElidedLabel(detail, ostrel::themeFont(ostrel::Theme::caption), inkSecondary, Qt::ElideMiddle);
    detailLabel->setObjectName(QStringLiteral("detail"));
    texts->addWidget(title);
    texts->addWidget(detailLabel);
    heading->addLayout(texts, 1);
    column->addLayout(heading);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* decline = new ostrel::StyledButton(
        QStringLiteral("Decline"), ostrel::SecondaryButtonStyle{28, 12, ostrel::Theme::control, ink, QFont::Medium});
    auto* accept = new ostrel::StyledButton(QStringLiteral("Accept"), ostrel::PrimaryButtonStyle{30, 12});
    // Both buttons have stretch factor 1 and an expanding policy, so they share the row's width
    // equally.
    for (auto* button : {decline, accept}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(button, 1, Qt::AlignVCenter);
    }
    column->addLayout(buttons);

    // The callbacks are copied into the lambdas, so they stay valid after the constructor returns.
    connect(decline, &QAbstractButton::clicked, this, [onDecline] { onDecline(); });
    connect(accept, &QAbstractButton::clicked, this, [onAccept] { onAccept(); });
    // The default answer: the button Return presses until Tab moves the focus.
    accept->setFocus(Qt::OtherFocusReason);
    ostrel::repaintOnAppearanceChange(this);
}

void ApprovalView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so insetting by half its width (0.25) keeps the whole stroke
    // inside the widget. Shrinking the radius by the same amount keeps the outer edge on the
    // theme's large radius.
    const qreal inset = borderWidth / 2;
    const QRectF card = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setPen(QPen(border.resolved(), borderWidth));
    painter.setBrush(ostrel::Theme::card.resolved());
    painter.drawPath(ostrel::roundedShape(card, ostrel::Theme::radiusLarge - inset));
}

}  // namespace fernlatch::menu
