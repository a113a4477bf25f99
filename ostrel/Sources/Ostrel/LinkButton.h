// A button drawn as a link: its title alone in a colour (the accent unless told otherwise), without a
// frame, padding or background, the pointing hand over it.
//
//     auto* history = new LinkButton("Version History", themeFont(Theme::caption));
//     auto* clear = new LinkButton("Clear", themeFont(12, QFont::Medium), appAccentText, 0.7);
//     connect(clear, &QAbstractButton::clicked, ...);
//
// As wide and tall as its title. Pressed it dims to `pressedOpacity` (whether or not the click
// completes), disabled it takes the kit's look, and keyboard focus shows as an underline, since there is
// no frame to ring. The title is plain text and is what assistive technology reads. Main thread only.
#pragma once

#include <QAbstractButton>

#include "Ostrel/Theme.h"

namespace ostrel {

class LinkButton : public QAbstractButton {
    Q_OBJECT
public:
    LinkButton(const QString& title, const QFont& font, Color color = Theme::accent, qreal pressedOpacity = 0.6,
               QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Color color_;
    qreal pressedOpacity_;
};

}  // namespace ostrel
