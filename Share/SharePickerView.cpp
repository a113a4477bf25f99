/*
 * Builds the phone picker as a fixed-size column: header, line, a body of phone cards or an empty
 * notice, line, footer. Selection lives in selected_, a set of public keys that starts with the
 * first phone. Each card's toggle callback edits that set and retitles Send. Send reads the set
 * back in the order of peers_ and hands the keys to onSend_. Cancel and Escape call onCancel_, and
 * so does Return when there is no phone. The same layout constants size the widgets and feed
 * contentHeightFor, so the fixed height matches what the column fills.
 */
#include "Share/SharePickerView.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Ostrel/ButtonStyles.h"
#include "Ostrel/ElidedLabel.h"
#include "Ostrel/FileTypeIcon.h"
#include "Ostrel/OverlayScrollBars.h"
#include "Ostrel/Painting.h"
#include "Ostrel/ThemeLabel.h"
#include "Share/ComputerName.h"
#include "Share/FileThumbnail.h"
#include "Share/PhoneRow.h"
#include "Share/ShareFonts.h"

namespace fernlatch::share {

namespace {

namespace Theme = ostrel::Theme;
using ostrel::ElidedLabel;
using ostrel::ThemeLabel;

// Logical sizes; the heights among them are summed in contentHeightFor, so changing one changes
// the window's height.
constexpr int pickerWidth = 400;
constexpr int emptyHeight = 216;
constexpr int headerHeight = 62;
constexpr int footerHeight = 56;
constexpr int sideInset = 16;
constexpr int listInset = 12;
constexpr int rowSpacing = 8;
constexpr std::size_t visibleRows = 4;
constexpr int buttonHeight = 28;
constexpr int badgeSize = 38;
constexpr int badgeMarkSize = 20;

int listHeight(std::size_t phoneCount) {
    // k is capped at four: nine phones take the same height as four, and the rest scroll. Callers
    // pass at least one phone, since k = 0 would subtract a gap.
    const int k = static_cast<int>(std::min(phoneCount, visibleRows));
    return PhoneRow::rowHeight * k + rowSpacing * (k - 1);
}

// A fixed-height strip holding `content` 16 pt in from both sides, vertically centred.
QWidget* section(QWidget* content, int height) {
    auto* strip = new QWidget;
    strip->setFixedHeight(height);
    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(sideInset, 0, sideInset, 0);
    layout->addWidget(content, 1, Qt::AlignVCenter);
    return strip;
}

// Wraps a layout in a margin-free widget so that it can sit inside another layout or a section
// strip.
QWidget* holder(QLayout* layout) {
    auto* widget = new QWidget;
    layout->setContentsMargins(0, 0, 0, 0);
    widget->setLayout(layout);
    return widget;
}

// A full-width separator line, 1 pt.
class SeparatorLine : public QWidget {
public:
    SeparatorLine() {
        setFixedHeight(1);
        // The colour is resolved in paintEvent, so a repaint on an appearance change picks up the
        // new hairline colour.
        ostrel::repaintOnAppearanceChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::hairline.resolved()); }
};

// The product's mark, white on an accent-coloured circle.
class BrandBadge : public QWidget {
public:
    BrandBadge() {
        setFixedSize(badgeSize, badgeSize);
        setAccessibleName(QStringLiteral("FernLatch"));
        ostrel::repaintOnAppearanceChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::accent.resolved());
        painter.drawEllipse(rect());
        // The mark is a template: only its shape counts, and it is filled with white.
        const qreal scale = ostrel::displayScale(painter);
        // The mark is drawn at device pixels so it stays sharp: at scale 1.5 the image is ceil(20
        // × 1.5) = 30 pixels, and setting the device pixel ratio later draws it at 20 logical
        // points.
        const int pixels = static_cast<int>(std::ceil(badgeMarkSize * scale));
        QImage mark(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        mark.fill(Qt::transparent);
        {
            QPainter markPainter(&mark);
            markPainter.setRenderHint(QPainter::Antialiasing);
            QSvgRenderer(QStringLiteral(":/share/fernlatch-menubar.svg")).render(&markPainter);
            // SourceIn keeps the alpha the SVG drew and replaces its colour, so every drawn pixel
            // turns white whatever the file's own colours are.
            markPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            markPainter.fillRect(mark.rect(), Qt::white);
        }
        mark.setDevicePixelRatio(scale);
        // (38 − 20) / 2 = 9 centres the mark in the badge.
        const qreal offset = (badgeSize - badgeMarkSize) / 2.0;
        painter.drawImage(QPointF(offset, offset), mark);
    }
};

}  // namespace

int SharePickerView::contentHeightFor(std::size_t phoneCount) {
    if (phoneCount == 0) return emptyHeight;
    // The two 1s are the separator lines. With two phones the height is listHeight(2) + 24 + 62 +
    // 1 + 1 + 56.
    return listHeight(phoneCount) + 2 * listInset + headerHeight + 1 + 1 + footerHeight;
}

SharePickerView::SharePickerView(const std::optional<QString>& firstFileName, std::vector<ShareOutbox::SharePeer> peers,
                                 SendAction onSend, CancelAction onCancel, QWidget* parent)
    : QWidget(parent), contentHeight_(contentHeightFor(peers.size())), peers_(std::move(peers)),
      onSend_(std::move(onSend)), onCancel_(std::move(onCancel)) {
    setObjectName(QStringLiteral("sharePicker"));
    // Seeds the selection, so Send starts enabled whenever there is a phone.
    if (!peers_.empty()) selected_.insert(peers_.front().pubkey);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader(firstFileName));
    column->addWidget(new SeparatorLine);
    column->addWidget(peers_.empty() ? makeEmptyBody() : makeCardsBody(), 1);
    column->addWidget(new SeparatorLine);
    column->addWidget(makeFooter(!peers_.empty()));
    setFixedSize(pickerWidth, contentHeight_);
}

QWidget* SharePickerView::makeHeader(const std::optional<QString>& firstFileName) {
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(new ThemeLabel(QStringLiteral("FernLatch"), shareFont(15, QFont::DemiBold), Theme::ink));
    names->addWidget(
        new ElidedLabel(QString::fromStdString(computerName()), shareFont(11.5, QFont::Normal), Theme::inkSecondary));

    thumb_ = new FileThumbnail;
    // The icon is first guessed from the file name; the real one can later replace it through
    // thumb().
    thumb_->setIcon(ostrel::fileTypeIcon(FileThumbnail::typeForName(firstFileName)));

    auto* row = new QHBoxLayout;
    row->setSpacing(11);
    row->addWidget(new BrandBadge, 0, Qt::AlignVCenter);
    row->addWidget(holder(names), 1, Qt::AlignVCenter);
    row->addWidget(thumb_, 0, Qt::AlignVCenter);
    return section(holder(row), headerHeight);
}

QWidget* SharePickerView::makeCardsBody() {
    auto* list = new QWidget;
    auto* cards = new QVBoxLayout(list);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(rowSpacing);
    // Card callbacks can outlive the picker, so they check this guard and do nothing once the
    // picker is gone.
    QPointer<SharePickerView> picker(this);
    for (const auto& peer : peers_) {
        // Each card starts checked exactly when its key is in selected_, which at this point is
        // only the first phone.
        auto* row = new PhoneRow(peer, selected_.contains(peer.pubkey), [picker](const std::string& key, bool on) {
            if (!picker) return;
            if (on) {
                picker->selected_.insert(key);
            } else {
                picker->selected_.erase(key);
            }
            picker->updateSendTitle();
        });
        rows_.push_back(row);
        cards->addWidget(row);
    }
    // The stretch keeps the cards packed at the top when the list area is taller than they need.
    cards->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("phoneList"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes from card to card, and the list scrolls to the card it reaches; the list itself would be a
    // stop that shows nothing.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll bar appears only from five phones on; with four or fewer, all cards fit in the
    // fixed list height.
    scroll->setVerticalScrollBarPolicy(peers_.size() > visibleRows ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    ostrel::useOverlayScrollBars(*scroll);
    scroll->setWidget(list);
    // The cards lie on the window's own background (setWidget turns filling on).
    scroll->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    // The list stays at most four cards tall, and further cards scroll inside it.
    scroll->setFixedHeight(listHeight(peers_.size()));

    auto* body = new QVBoxLayout;
    body->setContentsMargins(sideInset, listInset, sideInset, listInset);
    body->addWidget(scroll);
    auto* widget = new QWidget;
    widget->setLayout(body);
    return widget;
}

QWidget* SharePickerView::makeEmptyBody() {
    auto* title = new ThemeLabel(QStringLiteral("No paired device"), shareFont(16, QFont::DemiBold), Theme::ink);
    auto* hint = new ThemeLabel(QStringLiteral("Pair a phone in FernLatch, then try again."),
                                shareFont(12, QFont::Normal), Theme::inkSecondary);
    for (ThemeLabel* label : {title, hint}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
    }
    auto* notice = new QVBoxLayout;
    notice->setContentsMargins(sideInset, 0, sideInset, 0);
    notice->setSpacing(4);
    notice->addStretch(1);
    notice->addWidget(title);
    notice->addWidget(hint);
    notice->addStretch(1);
    auto* body = new QWidget;
    body->setLayout(notice);
    return body;
}

QWidget* SharePickerView::makeFooter(bool showSend) {
    auto* cancel = new ostrel::StyledButton(
        QStringLiteral("Cancel"),
        ostrel::SecondaryButtonStyle{buttonHeight, 13, Theme::control, Theme::ink, QFont::Normal});
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancelButton_ = cancel;
    connect(cancel, &QAbstractButton::clicked, this, &SharePickerView::cancelTap);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch(1);
    row->addWidget(cancel);

    auto shortcut = [this](QKeySequence key, void (SharePickerView::*action)()) {
        // Each shortcut is parented to the picker, so it lives only as long as the picker does and
        // triggers the given member on it.
        connect(new QShortcut(key, this), &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence(Qt::Key_Escape), &SharePickerView::cancelTap);
    if (showSend) {
        auto* send = new ostrel::StyledButton(QStringLiteral("Send"), ostrel::PrimaryButtonStyle{buttonHeight, 13});
        send->setObjectName(QStringLiteral("sendButton"));
        sendButton_ = send;
        connect(send, &QAbstractButton::clicked, this, &SharePickerView::sendTap);
        row->addWidget(send);
        // This must run after sendButton_ is set, since it dereferences that pointer. Toggle
        // callbacks reach it only from cards, which exist only alongside Send.
        updateSendTitle();
    }
    // Return presses the button at the trailing edge: Send, or Cancel when it stands alone.
    void (SharePickerView::*defaultAction)() = showSend ? &SharePickerView::sendTap : &SharePickerView::cancelTap;
    shortcut(QKeySequence(Qt::Key_Return), defaultAction);
    shortcut(QKeySequence(Qt::Key_Enter), defaultAction);
    return section(holder(row), footerHeight);
}

void SharePickerView::updateSendTitle() {
    const std::size_t count = selected_.size();
    // One selected phone gives "Send", three give "Send to 3", and none gives a disabled "Send".
    sendButton_->setText(count < 2 ? QStringLiteral("Send") : QStringLiteral("Send to %1").arg(count));
    sendButton_->setEnabled(count > 0);
}

void SharePickerView::sendTap() {
    std::vector<std::string> keys;
    // Walking peers_ rather than the set gives the keys in the phone list's order, not the set's
    // sorted order.
    for (const auto& peer : peers_) {
        if (selected_.contains(peer.pubkey)) keys.push_back(peer.pubkey);
    }
    // Return and Enter reach this through shortcuts even while the Send button is disabled, so an
    // empty selection is dropped here.
    if (!keys.empty() && onSend_) onSend_(std::move(keys));
}

void SharePickerView::cancelTap() {
    // A missing action makes Cancel do nothing.
    if (onCancel_) onCancel_();
}

}  // namespace fernlatch::share
