// The thin capsule bar of a file send's progress card.
//
//     auto* bar = new ProgressBar;
//     bar->setFraction(std::min(1.0, double(done) / double(total)));   // callers cap it at 1
//
// 6 pt high and as wide as it is laid out: a Theme::control track with a Theme::accent fill as wide as
// the fraction of the track, never narrower than 6 pt (a fraction above 1 fills it all). A new
// fraction slides in over 0.2 s, or at once when the desktop has interface effects off (reduced motion)
// or the bar is not shown. The bar repaints only when the fill's edge reaches another device pixel.
// Assistive technology reads a progress bar named by its accessible name (the card's title) and described
// by its accessible description (the card's caption: what is left), whose value is the whole percent,
// truncated, from 0 to 100, and whose text value is "<whole percent> percent" ("99 percent" for 0.999).
// Main thread only.
#pragma once

#include <QWidget>

class QVariantAnimation;

namespace fernlatch::menu {

class ProgressBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 6;
    static constexpr int animationMilliseconds = 200;

    explicit ProgressBar(QWidget* parent = nullptr);

    double fraction() const { return fraction_; }
    void setFraction(double fraction);

    // The fraction drawn now, which trails fraction() while the fill slides.
    double shownFraction() const { return shown_; }
    bool isAnimating() const;
    // The fill's width in points at the present width.
    qreal fillWidth() const;

    // 99 for 0.999: the whole percent of a fraction, truncated.
    static long long wholePercent(double fraction);
    // "99 percent": the whole percent of a fraction, as spoken.
    static QString accessibleValue(double fraction);

    QSize sizeHint() const override { return {100, barHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showFraction(double fraction);
    // The fill's width in device pixels, rounded.
    int fillPixels() const;

    double fraction_ = 0;
    double shown_ = 0;
    int paintedPixels_ = -1;  // fillPixels() at the last paint
    QVariantAnimation* animation_;
};

}  // namespace fernlatch::menu
