/*
 * Builds a history row from a leading widget, two text lines and an IconButton, and gives it its
 * own accessibility. The second line is rewritten by refreshAge() at once and on each tick of
 * ageTimer_, from meta_ and Format::ago of date_ against the injected clock. The enter and leave
 * events set the hover state, whose background is all the row paints itself. RowAccessible,
 * installed through a one-time factory, names the row from spokenText(), exposes only the action
 * button as a child and, inside a LazyRowList, reports that list as its parent.
 */
#include "FernLatchMenu/DesignSystem/HistoryRow.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "FernLatchMenu/DesignSystem/IconButton.h"
#include "FernLatchMenu/DesignSystem/LazyRowList.h"
#include "FernLatchMenu/DesignSystem/Palette.h"
#include "Ostrel/ElidedLabel.h"
#include "Ostrel/KitAccessible.h"
#include "Ostrel/Painting.h"

namespace fernlatch::menu {

namespace {

constexpr qreal hoverRadius = 8;
constexpr qreal hoverOpacity = 0.6;

// A short label before the second line's text.
class Chip : public QWidget {
public:
    explicit Chip(const QString& text) : text_(text) {
        setFont(ostrel::themeFont(11, QFont::DemiBold));
        setAccessibleName(text);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        ostrel::repaintOnAppearanceChange(this);
    }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        // The text's advance and line height rounded up, plus 6 on each side and 1 above and
        // below: a text 40.2 wide makes a chip 53 wide.
        return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))) + 2 * horizontalPadding,
                static_cast<int>(std::ceil(metrics.height())) + 2 * verticalPadding};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::accentTint.resolved());
        painter.drawPath(ostrel::roundedShape(rect(), 4));
        painter.setPen(Theme::accentText.resolved());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text_);
    }

private:
    static constexpr int horizontalPadding = 6;
    static constexpr int verticalPadding = 1;
    QString text_;
};

// A list item named by the row's texts, whose one child is its action button: the labels that show the
// texts would only say them again.
class RowAccessible : public ostrel::KitAccessible {
public:
    explicit RowAccessible(HistoryRow* row) : KitAccessible(row, QAccessible::ListItem) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return row()->spokenText();
        return KitAccessible::text(kind);
    }

    QAccessibleInterface* parent() const override {
        // Reporting the list as parent lets a screen reader treat the row as one of that list's
        // items rather than of whatever widget holds it.
        if (LazyRowList* list = LazyRowList::listHolding(*row())) return QAccessible::queryAccessibleInterface(list);
        return KitAccessible::parent();
    }

    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(row()->actionButton()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && child->object() == row()->actionButton() ? 0 : -1;
    }

private:
    HistoryRow* row() const { return static_cast<HistoryRow*>(widget()); }
};

QAccessibleInterface* accessibleHistoryRow(const QString&, QObject* object) {
    // Null for any other object lets Qt go on to its other factories and its default interfaces.
    if (auto* row = qobject_cast<HistoryRow*>(object)) return new RowAccessible(row);
    return nullptr;
}

}  // namespace

HistoryRow::HistoryRow(QWidget* leading, const QString& title, const QString& meta, Format::Date date,
                       const std::optional<QString>& chip, const QString& actionSymbol, const QString& actionLabel,
                       std::function<void()> action, Clock now, QWidget* parent)
    : QWidget(parent), title_(title), chip_(chip), meta_(meta), date_(date), now_(std::move(now)),
      secondLine_(new ostrel::ElidedLabel({}, ostrel::themeFont(Theme::meta), Theme::inkSecondary)),
      action_(new IconButton(actionSymbol, actionLabel, std::move(action))), ageTimer_(new QTimer(this)) {
    // A function-local static runs its initialiser once, so only the first row made installs the
    // factory.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleHistoryRow);
        return true;
    }();
    Q_UNUSED(installed);
    auto* second = new QHBoxLayout;
    second->setSpacing(6);
    // The chip keeps its natural width; the second line takes the rest of the width.
    if (chip) second->addWidget(new Chip(*chip));
    second->addWidget(secondLine_, 1);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(new ostrel::ElidedLabel(title, ostrel::themeFont(13, QFont::Medium), Theme::ink, Qt::ElideMiddle));
    texts->addLayout(second);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(10);
    // Adding leading to a layout set on this row makes the row its parent, so it is deleted with
    // the row.
    row->addWidget(leading, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    row->setAlignment(texts, Qt::AlignVCenter);
    // Set after the button's constructor gave it the bare label, this name ties the button to its
    // row.
    action_->setAccessibleName(actionLabel + QStringLiteral(": ") + title);
    row->addWidget(action_, 0, Qt::AlignVCenter);
    setFixedHeight(rowHeight);

    ageTimer_->setObjectName(QStringLiteral("ageRefresh"));
    ageTimer_->setInterval(ageRefreshInterval);
    connect(ageTimer_, &QTimer::timeout, this, &HistoryRow::refreshAge);
    ageTimer_->start();
    // Filling the line now keeps it from staying empty until the first tick, a minute away.
    refreshAge();
    ostrel::repaintOnAppearanceChange(this);
}

QString HistoryRow::secondLine() const {
    return secondLine_->text();
}

QString HistoryRow::spokenText() const {
    QStringList parts{title_};
    if (chip_) parts.append(*chip_);
    // Splitting on the middle dots makes each part of the second line its own item, so "From Pixel
    // · 2.4 MB · just now" adds three parts joined by commas.
    parts.append(secondLine().split(QStringLiteral(" \u00B7 ")));
    return parts.join(QStringLiteral(", "));
}

void HistoryRow::refreshAge() {
    secondLine_->setText(meta_ + QStringLiteral(" \u00B7 ") + QString::fromStdString(Format::ago(date_, now_())));
}

void HistoryRow::paintEvent(QPaintEvent*) {
    // Without hover nothing is drawn and the parent's background shows; the children paint
    // themselves either way.
    if (!hovering_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setOpacity(hoverOpacity);
    painter.setBrush(Theme::control.resolved());
    painter.drawPath(ostrel::roundedShape(rect(), hoverRadius));
}

void HistoryRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    hovering_ = true;
    // update() asks for a repaint, so the hover background appears or disappears at once.
    update();
}

void HistoryRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hovering_ = false;
    update();
}

}  // namespace fernlatch::menu
