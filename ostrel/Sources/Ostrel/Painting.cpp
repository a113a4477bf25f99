/*
 * Shared painting helpers and the ShadowBehind widget. A ShadowBehind watches its caster and each
 * ancestor up to the host it paints in, and any move, resize, show, hide or reparent among them
 * reruns place(). paintEvent builds a Look of everything that affects the pixels and repaints only
 * when it differs from the last, taking pictures from a small cache shared by all shadows before
 * painting the layers with paintShadows.
 */
#include "Ostrel/Painting.h"

#include <QEvent>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <deque>

namespace ostrel {

QPainterPath roundedShape(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void paintFocusRing(QPainter& painter, const QWidget& control, const QRectF& rect, qreal radius) {
    if (!control.hasFocus() || !control.window()->testAttribute(Qt::WA_KeyboardFocusChange)) return;
    const auto ring = [&](Color color, qreal width, qreal outside) {
        // A pen strokes centred on the path, so insetting by half the width keeps the stroke
        // inside: the accent ring (width 2, outside 0) insets 1 and covers 0 to 2 pt, the window
        // line insets 2.5 and covers 2 to 3 pt.
        const qreal inset = outside + width / 2;
        painter.setPen(QPen(color.resolved(), width));
        painter.drawPath(roundedShape(rect.adjusted(inset, inset, -inset, -inset), std::max<qreal>(0, radius - inset)));
    };
    // Saved and restored so the caller's pen, brush, opacity and hints are unchanged afterwards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(1.0);
    painter.setBrush(Qt::NoBrush);
    ring(Theme::accent, 2, 0);
    // A line of the window's colour inside it keeps the ring apart from a control filled with the accent.
    ring(Theme::windowBg, 1, 2);
    painter.restore();
}

qreal displayScale(QPainter& painter) {
    const QPaintEngine* engine = painter.paintEngine();
    // A painter redirected into a backing store or an image reports that target through its
    // engine; the painter's own device counts only without one.
    const QPaintDevice* device =
        engine != nullptr && engine->paintDevice() != nullptr ? engine->paintDevice() : painter.device();
    return device->devicePixelRatioF();
}

ShadowBehind::ShadowBehind(QWidget* caster, const Shadow& shadow, qreal radius)
    : ShadowBehind(caster, std::vector<Shadow>{shadow}, radius) {}

ShadowBehind::ShadowBehind(QWidget* caster, std::vector<Shadow> shadows, qreal radius)
    : caster_(caster), shadows_(std::move(shadows)), radius_(radius) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    connect(caster, &QObject::destroyed, this, &QObject::deleteLater);
    repaintOnAppearanceChange(this);
    caster->installEventFilter(this);
    place();
}

void ShadowBehind::setStrength(std::function<qreal()> strength) {
    strength_ = std::move(strength);
    update();
}

void ShadowBehind::setActive(bool active) {
    active_ = active;
    place();
}

QMargins ShadowBehind::room() const {
    int spread = 0;
    int below = 0;
    for (const Shadow& shadow : shadows_) {
        // Example: blur 1.5 and offset 1.0 round up to 2 and 1, giving room of 2 on the left, top
        // and right and 3 below.
        const int blur = static_cast<int>(std::ceil(shadow.blur));
        spread = std::max(spread, blur);
        below = std::max(below, blur + static_cast<int>(std::ceil(shadow.offsetY)));
    }
    return {spread, spread, spread, below};
}

bool ShadowBehind::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        // Any change in the chain may move the caster within its host or change the host, so the
        // whole placement is redone; false lets the event go on.
        if (watched != this) place();
        break;
    default:
        break;
    }
    return false;
}

// Finds the host with room for the shadow, watches the chain from the caster up to it and stacks the
// shadow under the chain's top.
void ShadowBehind::place() {
    // Old filters come off first, because after a reparent the chain may be shorter or different.
    for (const auto& widget : watched_) {
        if (widget) widget->removeEventFilter(this);
    }
    watched_.clear();
    if (!caster_ || caster_->parentWidget() == nullptr) {
        hide();
        return;
    }
    QWidget* below = caster_;
    QWidget* host = caster_->parentWidget();
    QRect area = caster_->geometry().marginsAdded(room());
    watched_.emplace_back(caster_);
    // Each step moves `area` into the parent's coordinates, so it always sits in the current
    // host's; the climb stops at a window or a parentless widget even without room.
    while (!host->rect().contains(area) && !host->isWindow() && host->parentWidget() != nullptr) {
        area.translate(host->pos());
        below = host;
        host = host->parentWidget();
        watched_.emplace_back(below);
    }
    watched_.emplace_back(host);
    for (const auto& widget : watched_) widget->installEventFilter(this);

    if (parentWidget() != host) setParent(host);
    setGeometry(area);
    // `below` is the host's child that holds the caster (the caster itself when its parent had
    // room), so the shadow lies directly beneath that whole branch.
    stackUnder(below);
    setVisible(active_ && caster_->isVisibleTo(host));
}

void ShadowBehind::paintEvent(QPaintEvent*) {
    if (!caster_) return;
    QPainter painter(this);
    std::vector<QColor> colors;
    for (const Shadow& shadow : shadows_) {
        QColor color = shadow.color.resolved();
        // Strength folds into each colour's alpha, so a change of strength changes the Look and
        // forces a new picture.
        color.setAlphaF(static_cast<float>(color.alphaF() * shadow.opacity * (strength_ ? strength_() : 1.0)));
        colors.push_back(color);
    }
    std::vector<std::pair<qreal, qreal>> shapes;
    for (const Shadow& shadow : shadows_) shapes.emplace_back(shadow.blur, shadow.offsetY);
    Look look{caster_->size(), radius_, std::move(shapes), std::move(colors), displayScale(painter)};
    if (painted_.isNull() || look != paintedLook_) {
        painted_ = recentPicture(look, [&] {
            const QSize pixels(static_cast<int>(std::ceil(width() * look.scale)),
                               static_cast<int>(std::ceil(height() * look.scale)));
            QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
            picture.setDevicePixelRatio(look.scale);
            picture.fill(Qt::transparent);
            QPainter layers(&picture);
            paintShadows(layers, look.colors);
            return picture;
        });
        paintedLook_ = std::move(look);
    }
    painter.drawImage(QPointF(0, 0), painted_);
}

QImage ShadowBehind::recentPicture(const Look& look, const std::function<QImage()>& paint) {
    // The pictures painted last, by any shadow, the newest first: a card made anew at the size of one that
    // went (a notice after a notice) takes the picture instead of painting its layers again. A handful, so
    // that they hold no more memory than a few cards' shadows.
    static std::deque<std::pair<Look, QImage>> recent;
    constexpr std::size_t kept = 8;
    const auto found =
        std::find_if(recent.begin(), recent.end(), [&](const auto& entry) { return entry.first == look; });
    // A found picture moves to the front; a new one is painted and pushed there, and the oldest
    // beyond eight falls off, so the deque runs from most to least recently used.
    std::pair<Look, QImage> entry = found != recent.end() ? std::move(*found) : std::pair{look, paint()};
    if (found != recent.end()) recent.erase(found);
    recent.push_front(std::move(entry));
    if (recent.size() > kept) recent.pop_back();
    return recent.front().second;
}

void ShadowBehind::paintShadows(QPainter& painter, const std::vector<QColor>& colors) const {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QMargins margins = room();
    for (std::size_t index = 0; index < shadows_.size(); ++index) {
        const Shadow& shadow = shadows_[index];
        QColor color = colors[index];
        const qreal alpha = color.alphaF();
        if (alpha <= 0) continue;
        const QRectF shape =
            QRectF(margins.left(), margins.top() + shadow.offsetY, caster_->width(), caster_->height());
        // Layers grown from -blur to +blur around the edge add up to a linear fall-off across it, a close
        // stand-in for a Gaussian blur at these few points.
        constexpr int layers = 6;
        // Six layers at alpha 1-(1-a)^(1/6) compound to exactly a where all overlap: for a = 0.10
        // each layer gets about 0.0174.
        color.setAlphaF(static_cast<float>(1 - std::pow(1 - alpha, 1.0 / layers)));
        painter.setBrush(color);
        for (int i = 0; i < layers; ++i) {
            // The grows are blur times 5/6, 3/6, 1/6, -1/6, -3/6 and -5/6: with blur 6 the layers
            // reach 5, 3 and 1 pt out and 1, 3 and 5 pt in.
            const qreal grow = shadow.blur * (1 - 2 * (i + 0.5) / layers);
            painter.drawPath(
                roundedShape(shape.adjusted(-grow, -grow, grow, grow), std::max<qreal>(0, radius_ + grow)));
        }
    }
}

}  // namespace ostrel
