/*
 * Shows the paired phones as an accordion inside one card. render() rebuilds the list from
 * appState's phones: a DeviceRow and a details block per phone, with a RowSeparator between
 * phones. showOpenRow() then opens at most one phone, as selected_ decides: no value opens the
 * first phone, an empty string opens none, and a key opens that phone. Changes to the phone list
 * reach render() through LaterRefresh, so several changes in one turn cause a single rebuild.
 * Rename and Remove go through RenameAlert and SettingsAlert; a successful removal clears the
 * selection.
 */
#include "FernLatchMenu/Windows/Settings/DevicesPane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "FernLatchMenu/DesignSystem/Format.h"
#include "FernLatchMenu/DesignSystem/Palette.h"
#include "FernLatchMenu/Models/DesktopWords.h"
#include "FernLatchMenu/Services/Renames.h"
#include "FernLatchMenu/Windows/LaterRefresh.h"
#include "FernLatchMenu/Windows/Settings/RenameAlert.h"
#include "FernLatchMenu/Windows/Settings/SettingsAlert.h"
#include "Ostrel/ButtonStyles.h"
#include "Ostrel/CardSurface.h"
#include "Ostrel/IconTile.h"
#include "Ostrel/Painting.h"
#include "Ostrel/SymbolImage.h"
#include "Ostrel/ThemeLabel.h"
#include "Platform/Base64.h"

namespace fernlatch::menu {

using ostrel::Color;
using ostrel::StyledButton;
using ostrel::themeFont;
using ostrel::ThemeLabel;

namespace {

constexpr int rowHeight = 58;
constexpr int rowPadding = 16;
constexpr int tileSize = 34;
constexpr int tileSpacing = 12;
constexpr int toggleMilliseconds = 180;
constexpr qreal fittingShrink = 0.85;
// Shown when a fingerprint or a paired date cannot be made.
const QString enDash = QStringLiteral("\u2013");

// The open row's block: the accent at 4 % under its fields and buttons.
constexpr Color detailsTint = Color::accentMixed({0x000000, 0, 0.04}, {0x000000, 0, 0.04});

// The 1 pt line between two rows, from where the rows' texts begin.
class RowSeparator : public QWidget {
public:
    RowSeparator() {
        setFixedHeight(1);
        ostrel::repaintOnAppearanceChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // 16 + 34 + 12 = 62, so the line starts past the tile, under the name.
        constexpr int indent = rowPadding + tileSize + tileSpacing;
        QPainter(this).fillRect(QRect(indent, 0, width() - indent, 1), Theme::hairline.resolved());
    }
};

// A widget that fills itself with one theme colour.
class Tinted : public QWidget {
public:
    explicit Tinted(Color color) : color_(color) { ostrel::repaintOnAppearanceChange(this); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_.resolved()); }

private:
    Color color_;
};

// One line of selectable text that shrinks its font down to 85 % to fit the width it is given.
class FittingLabel : public ThemeLabel {
public:
    FittingLabel(const QString& value, const QFont& font, Color color) : ThemeLabel(value, font, color), base_(font) {
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The ignored horizontal policy lets the layout give the label any width, even less than
        // its text needs; resizeEvent then fits the font to that width.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

    // A zero minimum width keeps a long value from widening the fields row; the height stays the
    // label's own.
    QSize minimumSizeHint() const override { return {0, ThemeLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        ThemeLabel::resizeEvent(event);
        const qreal needed = QFontMetricsF(base_).horizontalAdvance(text());
        // Measured at the base font every time, so the label grows back when it is widened. For
        // text needing 200: at width 180 the scale is 0.9; at width 100 it would be 0.5, but is
        // held at 0.85 and the text no longer fits.
        const qreal scale = needed <= width() ? 1.0 : std::max(fittingShrink, width() / needed);
        QFont fitted = base_;
        if (base_.pixelSize() > 0) {
            // Pixel sizes are whole numbers: 13 px at scale 0.9 floors to 11.
            fitted.setPixelSize(static_cast<int>(std::floor(base_.pixelSize() * scale)));
        } else {
            fitted.setPointSizeF(base_.pointSizeF() * scale);
        }
        // The font is set only when it differs, so a resize that keeps the same scale does not set
        // the font again.
        if (fitted != font()) setFont(fitted);
    }

private:
    QFont base_;
};

// The chevron at the end of a row: pointing right when closed, down when open, turning between the two.
class Chevron : public QWidget {
public:
    Chevron() : animation_(new QVariantAnimation(this)) {
        setFixedSize(12, 12);
        animation_->setDuration(toggleMilliseconds);
        animation_->setEasingCurve(QEasingCurve::InOutQuad);
        connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            angle_ = value.toReal();
            update();
        });
        ostrel::repaintOnAppearanceChange(this);
    }

    void setOpen(bool open, bool animated) {
        // In degrees: 0 leaves the symbol pointing right, and 90, after the rotation in
        // paintEvent, points it down.
        const qreal target = open ? 90 : 0;
        animation_->stop();
        // With no animation asked for, or with the platform's UI effects off, the angle jumps
        // straight to the target.
        if (!animated || !QApplication::isEffectEnabled(Qt::UI_General)) {
            angle_ = target;
            update();
            return;
        }
        // Starting from the current angle lets a reversal mid-turn carry on from where the chevron
        // is instead of jumping.
        animation_->setStartValue(angle_);
        animation_->setEndValue(target);
        animation_->start();
    }
    qreal angle() const { return angle_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Rotating about the centre turns the right-pointing symbol in place.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(angle_);
        ostrel::paintSymbol(painter, QStringLiteral("chevron.right"), QRectF(-5.5, -5.5, 11, 11),
                            Theme::inkSecondary.resolved());
    }

private:
    QVariantAnimation* animation_;
    qreal angle_ = 0;
};

QWidget* field(const QString& label, const QString& value, bool mono) {
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("field"));
    holder->setAccessibleName(label);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(new ThemeLabel(label, themeFont(Theme::meta), Theme::inkSecondary));
    auto* shown = new FittingLabel(value, themeFont(mono ? Theme::mono : Theme::caption), Theme::ink);
    shown->setObjectName(QStringLiteral("fieldValue"));
    column->addWidget(shown);
    return holder;
}

StyledButton* smallButton(const QString& title, Color tint, Color ink, QFont::Weight weight) {
    auto* button = new StyledButton(title, ostrel::SecondaryButtonStyle{28, 12, tint, ink, weight});
    button->setObjectName(title.toLower() + QStringLiteral("Button"));
    return button;
}

}  // namespace

// One phone's row: its tile, name and second line, and the chevron; the whole row takes clicks.
class DeviceRow : public QAbstractButton {
public:
    DeviceRow(const QString& name, const QString& meta) : name_(name), meta_(meta), chevron_(new Chevron) {
        setObjectName(QStringLiteral("deviceRow"));
        setFixedHeight(rowHeight);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(name + QStringLiteral(", ") + meta);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addStretch(1);
        auto* title = new ThemeLabel(name, themeFont(13, QFont::DemiBold), Theme::ink);
        title->setObjectName(QStringLiteral("deviceName"));
        auto* second = new ThemeLabel(meta, themeFont(Theme::caption), Theme::inkSecondary);
        second->setObjectName(QStringLiteral("deviceMeta"));
        for (QWidget* label : {static_cast<QWidget*>(title), static_cast<QWidget*>(second)}) {
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            texts->addWidget(label);
        }
        texts->addStretch(1);
        auto* tile = new ostrel::IconTile(QStringLiteral("iphone"), Theme::tileDevices, tileSize, 16);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(rowPadding, 0, rowPadding, 0);
        row->setSpacing(tileSpacing);
        row->addWidget(tile, 0, Qt::AlignVCenter);
        row->addLayout(texts, 1);
        row->addSpacing(8);
        row->addWidget(chevron_, 0, Qt::AlignVCenter);
        // Runs after every child exists. Making each child transparent to the mouse sends presses
        // on the tile, labels or chevron to the row button.
        for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setOpen(bool open, bool animated) {
        open_ = open;
        chevron_->setOpen(open, animated);
        // Tells assistive tools whether the row's details are shown.
        setAccessibleDescription(open ? QStringLiteral("expanded") : QStringLiteral("collapsed"));
    }
    bool isOpen() const { return open_; }

protected:
    // The row shows only the focus mark itself, inside the card's rounded corners.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ostrel::paintFocusRing(painter, *this, QRectF(rect()).adjusted(4, 3, -4, -3), Theme::radiusSmall);
    }

private:
    QString name_;
    QString meta_;
    Chevron* chevron_;
    bool open_ = false;
};

DevicesPane::DevicesPane(ViewState& appState, Renames* renames, ClipboardText* clipboard, QWidget* parent)
    : QWidget(parent), appState_(appState), renames_(renames), clipboard_(clipboard),
      card_(new ostrel::CardSurface(12)), refresh_(new LaterRefresh(this, [this] { render(); })) {
    setObjectName(QStringLiteral("devicesPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card_);
    // The list shows the phones and the names the user gave them.
    subscriptions_.push_back(appState_.phones().subscribeToChanges([this](const auto&) { refresh_->request(); }));
    // Builds the list once now; later changes arrive through refresh_ on a later turn.
    render();
}

std::string DevicesPane::fingerprint(std::string_view pubkey) {
    // A key that does not decode as base64 gives the en dash.
    const std::optional<Bytes> key = platform::base64Decode(pubkey);
    if (!key) return enDash.toStdString();
    std::string hex;
    // Only the first 8 bytes are shown, which makes at most 16 hex digits.
    for (std::size_t index = 0; index < std::min<std::size_t>(key->size(), 8); ++index) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>((*key)[index]));
        hex += digits;
    }
    std::string grouped;
    // Groups of four digits separated by spaces: bytes 01 A0 FF give "01A0 FF", and a full 8 bytes
    // gives four groups.
    for (std::size_t start = 0; start < hex.size(); start += 4) {
        if (start > 0) grouped += ' ';
        grouped += hex.substr(start, 4);
    }
    return grouped;
}

std::string DevicesPane::meta(const Phone& phone) {
    // An empty version gives "Android · " followed by the address; a version "14" gives "Android
    // 14 · " followed by the address.
    const std::string android = phone.android.empty() ? "Android" : "Android " + phone.android;
    return android + " \u00B7 " + phone.address;
}

std::string DevicesPane::pairedDate(std::int64_t pairedAtEpochMs) {
    // Zero and negative times mean no pairing time is known, and show the en dash.
    if (pairedAtEpochMs < 1) return enDash.toStdString();
    // Milliseconds become fractional seconds, then the Date's own duration: 1500 ms becomes 1.5 s
    // after 1970.
    const auto since1970 = std::chrono::duration<double>(static_cast<double>(pairedAtEpochMs) / 1000.0);
    return Format::dayMonthYear(Format::Date(std::chrono::duration_cast<Format::Date::duration>(since1970)));
}

// Asks each row in turn and returns the key of the first open one, or no value when every row is
// closed.
std::optional<std::string> DevicesPane::openPhone() const {
    for (const Entry& entry : entries_) {
        if (entry.row->isOpen()) return entry.phone.key;
    }
    return std::nullopt;
}

void DevicesPane::render() {
    QVBoxLayout* column = card_->column();
    // Every item is taken out, separators and details blocks included, before the list is rebuilt
    // from the current phones.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();  // a button of the list may be what led here
        }
        delete item;
    }
    // The entries pointed at the widgets just scheduled for deletion.
    entries_.clear();
    for (const Phone& phone : appState_.phones().value()) {
        // A separator goes before every row but the first.
        if (!entries_.empty()) column->addWidget(new RowSeparator);
        auto* row = new DeviceRow(QString::fromUtf8(phone.name), QString::fromUtf8(meta(phone)));
        // The phone is copied into the lambda, so each row toggles with the value it was built
        // from.
        connect(row, &QAbstractButton::clicked, this, [this, phone] { toggle(phone); });
        column->addWidget(row);
        QWidget* block = details(phone);
        column->addWidget(block);
        entries_.push_back({phone, row, block});
    }
    // Applies selected_ to the new rows without animation, so after a rebuild the same phone stays
    // open while its key is still listed.
    showOpenRow(false);
}

void DevicesPane::showOpenRow(bool animated) {
    // selected_ unset opens the first phone. An empty string opens none. A key that is no longer
    // listed also opens none.
    const std::string open = selected_.value_or(entries_.empty() ? std::string() : entries_.front().phone.key);
    for (const Entry& entry : entries_) {
        const bool isOpen = !open.empty() && entry.phone.key == open;
        entry.row->setOpen(isOpen, animated);
        entry.details->setVisible(isOpen);
    }
}

void DevicesPane::toggle(const Phone& phone) {
    const std::optional<std::string> open = openPhone();
    // A click on the open row stores an empty string, so every row closes and stays closed across
    // rebuilds. A click on any other row makes that row the only open one.
    selected_ = open == phone.key ? std::string() : phone.key;
    showOpenRow(true);
}

QWidget* DevicesPane::details(const Phone& phone) {
    auto* block = new Tinted(detailsTint);
    block->setObjectName(QStringLiteral("deviceDetails"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* fields = new QHBoxLayout;
    fields->setContentsMargins(16, 12, 16, 12);
    fields->setSpacing(16);
    // Three columns with equal stretch: address with port, fingerprint, and paired date; the first
    // two use the mono font.
    fields->addWidget(
        field(QStringLiteral("Address"), QString::fromUtf8(phone.address + ":" + std::to_string(phone.port)), true), 1,
        Qt::AlignTop);
    fields->addWidget(field(QStringLiteral("Key fingerprint"), QString::fromUtf8(fingerprint(phone.key)), true), 1,
                      Qt::AlignTop);
    fields->addWidget(field(QStringLiteral("Paired"), QString::fromUtf8(pairedDate(phone.pairedAtEpochMs)), false), 1,
                      Qt::AlignTop);
    column->addLayout(fields);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(16, 0, 16, 12);
    actions->setSpacing(10);
    auto* note = new ThemeLabel(QStringLiteral("Encrypted end to end. The key never leaves your devices."),
                                themeFont(Theme::caption), Theme::inkSecondary);
    note->setWordWrap(true);
    // The note is capped at two lines of its font.
    note->setMaximumHeight(2 * QFontMetrics(note->font()).lineSpacing());
    actions->addWidget(note, 1);
    auto* renameButton = smallButton(QStringLiteral("Rename"), Theme::control, Theme::ink, QFont::Medium);
    connect(renameButton, &QAbstractButton::clicked, this, [this, phone] { rename(phone); });
    auto* removeButton = smallButton(QStringLiteral("Remove"), Theme::dangerTint, Theme::danger, QFont::DemiBold);
    connect(removeButton, &QAbstractButton::clicked, this, [this, phone] { forget(phone); });
    actions->addWidget(renameButton);
    actions->addWidget(removeButton);
    column->addLayout(actions);
    return block;
}

void DevicesPane::rename(const Phone& phone) {
    const std::string& current = phone.name;
    // The alert starts from the current name; clipboard_ is passed through to RenameAlert.
    renameAlert(QStringLiteral("Rename ") + QString::fromUtf8(current),
                QStringLiteral("Only on ") + words::text(words::thisComputer) +
                    QStringLiteral(". The phone keeps its own name, ") + QString::fromUtf8(phone.ownName) +
                    QStringLiteral("."),
                current, clipboard_, [renames = renames_, phone](const std::string& name) {
                    // With no renames service, the alert still shows, but the chosen name is not
                    // applied.
                    if (renames != nullptr) renames->renamePeer(phone, name);
                });
}

void DevicesPane::forget(const Phone& phone) {
    auto* alert = new SettingsAlert(
        QStringLiteral("Remove ") + QString::fromUtf8(phone.name) + QStringLiteral("?"),
        QStringLiteral("It's removed from ") + words::text(words::thisComputer) + QStringLiteral(", and ") +
            words::text(words::thisComputer) + QStringLiteral(" from the phone. Pair again to use it."),
        {{QStringLiteral("Remove"), SettingsAlert::Role::destructive}, {QStringLiteral("Cancel")}});
    // The removal the user confirmed happens even when the page went meanwhile.
    alert->present([&appState = appState_, pane = QPointer<DevicesPane>(this), phone](int button) {
        // Index 0 is "Remove", the first button in the list; Cancel or any other answer keeps the
        // phone.
        if (button != 0) return;
        // forget returns a message only on failure; the message is shown in a follow-up alert, and
        // the selection is left as it was.
        if (const std::optional<std::string> why = appState.forget(phone.key, true)) {
            (new SettingsAlert(QStringLiteral("Couldn't remove ") + QString::fromUtf8(phone.name),
                               QString::fromUtf8(*why), {}))
                ->present([](int) {});
            return;
        }
        if (!pane) return;
        // With the selection cleared, the first remaining phone opens after the rebuild.
        pane->selected_.reset();
        // Goes through refresh_ like any other change, so it joins a rebuild already asked for in
        // this turn.
        pane->refresh_->request();
    });
}

}  // namespace fernlatch::menu
