/*
 * Paints a card: the surface fills a rounded path in Theme::card behind a column layout with no
 * margins or spacing, and a second child, the border, strokes the hairline outline over everything
 * else. The border is made in the constructor, given the card's whole rectangle on each resize and
 * raised again whenever another child is added, so content added through column() later never
 * covers it.
 */
#include "Ostrel/CardSurface.h"

#include <QChildEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "Ostrel/Painting.h"

namespace ostrel {
namespace {

constexpr qreal borderWidth = 0.5;

// The border lies over the content, so it is a child of its own that stays on top and lets clicks through.
class CardBorder : public QWidget {
public:
    CardBorder(qreal radius, QWidget* parent) : QWidget(parent), radius_(radius) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        repaintOnAppearanceChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(Theme::hairline.resolved(), borderWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on the path, so an inset of half the width (0.25) keeps the whole 0.5
        // line inside the widget; the radius shrinks by the same amount so the line follows the
        // fill's corner.
        const qreal inset = borderWidth / 2;
        painter.drawPath(roundedShape(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius_ - inset));
    }

private:
    qreal radius_;
};

}  // namespace

CardSurface::CardSurface(qreal radius, QWidget* parent) : QWidget(parent), radius_(radius) {
    column_ = new QVBoxLayout(this);
    // While the layout and this border are added as children, border_ is still null, which is why
    // childEvent checks it before raising.
    border_ = new CardBorder(radius, this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    new ShadowBehind(this, {Color::fixed(0x000000, 0.05), 1.5, 1.0}, radius);
    repaintOnAppearanceChange(this);
}

void CardSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::card.resolved());
    painter.drawPath(roundedShape(rect(), radius_));
}

void CardSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    border_->setGeometry(rect());
}

void CardSurface::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    // Every added child would otherwise stack above the border, hiding its outline where the child
    // paints.
    if (event->added() && border_ != nullptr) border_->raise();
}

}  // namespace ostrel
