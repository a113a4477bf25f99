// Drawing pieces that several kit controls share: rounded shapes, the keyboard's focus mark and the soft
// shadows they cast.
//
//     painter.drawPath(roundedShape(rect, Theme::radiusCard));
//     paintFocusRing(painter, *this, rect(), Theme::radiusSmall);   // last in paintEvent
//     auto* glow = new ShadowBehind(button, {Theme::accent, 1.0, 1.0, 0.35}, Theme::radiusSmall);
//     glow->setStrength([button] { return button->isEnabled() ? 1.0 : 0.45; });   // dims with its caster
//     new ShadowBehind(key, std::vector<Shadow>{soft, lip}, 9);   // several, the first lowest
//
// Qt has no continuous-curvature corners; roundedShape gives circular corners of the same radius.
// A shadow falls outside its caster, where Qt clips a widget's own painting, so it is a widget of its own
// stacked just under the caster: in the caster's parent, or in the nearest ancestor with room for it when
// the parent has none (a card at the foot of its group). The ancestors in between must not paint a
// background of their own, which holds for the kit's layout holders. It follows the caster's geometry,
// visibility and life; a caster without a parent casts none.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

#include "Ostrel/Theme.h"

namespace ostrel {

struct Shadow {
    Color color;
    qreal blur;           // blur radius in points
    qreal offsetY;        // downwards, in points
    qreal opacity = 1.0;  // multiplies the colour's own alpha
};

QPainterPath roundedShape(const QRectF& rect, qreal radius);

// The focus mark of a control that draws itself: a 2 pt ring in the accent colour just inside `rect`, lined
// inside with 1 pt of the window's colour so that it shows on an accent-filled control too, at
// full opacity whatever the painter's, drawn only while `control` has the focus and its window's focus
// last moved by the keyboard (a click that focuses a control shows no ring, as a click on a native one).
void paintFocusRing(QPainter& painter, const QWidget& control, const QRectF& rect, qreal radius);

// Device pixels per point of what the painter finally draws on: the screen's backing store, or the
// image a widget is rendered into (where the widget itself reports its screen's scale).
qreal displayScale(QPainter& painter);

class ShadowBehind : public QWidget {
    Q_OBJECT
public:
    ShadowBehind(QWidget* caster, const Shadow& shadow, qreal radius);
    // Shadows of one shape drawn one over the other, the first lowest.
    ShadowBehind(QWidget* caster, std::vector<Shadow> shadows, qreal radius);

    // How strongly it shows, 0 to 1, asked at each paint: a caster drawn at an opacity passes it here
    // and calls update() when it changes.
    void setStrength(std::function<qreal()> strength);
    // An inactive shadow is hidden whatever its caster does.
    void setActive(bool active);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();
    QMargins room() const;
    // Paints the shadows in `colors`, each at the alpha it shows with.
    void paintShadows(QPainter& painter, const std::vector<QColor>& colors) const;

    // All a picture of the shadows depends on: pictures of equal looks are the same to the pixel.
    struct Look {
        QSize caster;
        qreal radius = 0;
        std::vector<std::pair<qreal, qreal>> shapes;  // each shadow's blur and offset
        std::vector<QColor> colors;                   // each at the alpha it shows with
        qreal scale = 0;
        bool operator==(const Look&) const = default;
    };
    // The picture of `look`, painted by `paint` unless a shadow painted it lately.
    static QImage recentPicture(const Look& look, const std::function<QImage()>& paint);

    QPointer<QWidget> caster_;
    std::vector<Shadow> shadows_;
    qreal radius_;
    std::function<qreal()> strength_;
    bool active_ = true;
    std::vector<QPointer<QWidget>> watched_;
    // The shadows as painted last, and their look: each of their layers is a fill with soft edges, which
    // the raster engine spreads over its threads, so a repaint of the same look copies them instead.
    QImage painted_;
    Look paintedLook_;
};

}  // namespace ostrel
