/*
 * Builds one Segment button per option in a horizontal row and keeps their look in step with the
 * caller's binding, which holds the only selection. A click calls setSelection, which writes the
 * segment's value through the binding and then refreshes. refresh reads the binding once and marks
 * each segment whose stored value equals it, so values_ and segments_ must stay index-aligned. The
 * bar paints only the track, and each segment paints its own fill, text and focus ring over it.
 */
#include "FernLatchMenu/DesignSystem/SegmentedTabs.h"

#include <QHBoxLayout>
#include <QPainter>

#include "FernLatchMenu/DesignSystem/Palette.h"
#include "FernLatchMenu/DesignSystem/SelectableButton.h"
#include "Ostrel/Painting.h"

namespace fernlatch::menu {

namespace {

constexpr int inset = 2;
constexpr qreal trackRadius = 9;
constexpr qreal segmentRadius = 7;

class Segment : public SelectableButton {
public:
    Segment(const QString& title, QWidget* parent) : SelectableButton(parent) {
        setText(title);
        setAccessibleName(title);
        setFont(ostrel::themeFont(13, QFont::DemiBold));
        setFixedHeight(SegmentedTabs::segmentHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The shadow starts inactive; showSelected turns it on and off, so it only appears under a
        // selected segment.
        shadow_ = new ostrel::ShadowBehind(this, {ostrel::Color::fixed(0x000000, 0.15), 1, 1}, segmentRadius);
        shadow_->setActive(false);
        ostrel::repaintOnAppearanceChange(this);
    }

    void showSelected(bool selected) {
        setSelected(selected);
        shadow_->setActive(selected);
    }

protected:
    // The title's width plus one corner radius on each side keeps text clear of the rounded ends;
    // a 40 px title gives a 54 x 28 hint.
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(text()) + 2 * static_cast<int>(segmentRadius),
                SegmentedTabs::segmentHeight};
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // An unselected segment draws no fill, so the parent's track shows through behind its
        // text.
        if (isSelected()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::segmentSelected.resolved());
            painter.drawPath(ostrel::roundedShape(rect(), segmentRadius));
        }
        painter.setPen(Theme::ink.resolved());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
        // The focus ring is drawn last so it lies over both the fill and the title.
        ostrel::paintFocusRing(painter, *this, rect(), segmentRadius);
    }

private:
    ostrel::ShadowBehind* shadow_;
};

}  // namespace

SegmentedTabs::SegmentedTabs(std::vector<Option> options, Selection selection, QWidget* parent)
    : QWidget(parent), selection_(std::move(selection)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(inset, inset, inset, inset);
    row->setSpacing(inset);
    for (Option& option : options) {
        auto* segment = new Segment(option.title, this);
        row->addWidget(segment, 1);
        // The lambda copies the value because option.value is moved into values_ on the next line;
        // a reference would see a moved-from string.
        connect(segment, &QAbstractButton::clicked, this, [this, value = option.value] { setSelection(value); });
        // Both vectors get one entry per option in the same order; refresh pairs them by index.
        values_.push_back(std::move(option.value));
        segments_.push_back(segment);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ostrel::repaintOnAppearanceChange(this);
    // Showing the binding's value here means the bar is correct before its first paint, without
    // the caller calling refresh.
    refresh();
}

void SegmentedTabs::setSelection(const QString& value) {
    // The write comes first so refresh reads the new value back; a setter that ignores it leaves
    // the old segment shown.
    selection_.set(value);
    refresh();
}

void SegmentedTabs::refresh() {
    const QString current = selection_.get();
    // The cast holds because the constructor creates every entry as a Segment. Duplicate values
    // are all shown selected together.
    for (std::size_t i = 0; i < segments_.size(); ++i)
        static_cast<Segment*>(segments_[i])->showSelected(values_[i] == current);
}

void SegmentedTabs::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::segmentTrack.resolved());
    painter.drawPath(ostrel::roundedShape(rect(), trackRadius));
}

}  // namespace fernlatch::menu
