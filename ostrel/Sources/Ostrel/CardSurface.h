// A card behind a column of widgets: a rounded rectangle in Theme::card with a faint shadow below it and
// a Theme::hairline border of 0.5 pt drawn just inside its edge, over the content.
//
//     auto* card = new CardSurface(Theme::radiusCard);
//     card->layout()->addWidget(row);   // a column, spacing 0, no padding: the content pads itself
//
// The shadow falls outside the card; leave a few points of room below it.
#pragma once

#include <QWidget>

class QVBoxLayout;

namespace ostrel {

class CardSurface : public QWidget {
    Q_OBJECT
public:
    explicit CardSurface(qreal radius, QWidget* parent = nullptr);

    QVBoxLayout* column() const { return column_; }
    qreal radius() const { return radius_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    qreal radius_;
    QVBoxLayout* column_ = nullptr;
    QWidget* border_ = nullptr;
};

}  // namespace ostrel
