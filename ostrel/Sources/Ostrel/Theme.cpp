/*
 * Turns the kit's tokens into Qt values: a Color becomes a QColor for an appearance and accent, or
 * for what AppearanceProvider reports now. Font tokens become the desktop's system font scaled so
 * that the body size equals the desktop's own size. Widgets can also be set to repaint when the
 * appearance changes.
 */
#include "Ostrel/Theme.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace ostrel {

using fernlatch::platform::Appearance;
using fernlatch::platform::AppearanceProvider;

namespace {

// Only the low 24 bits are read, and the result is opaque; the caller sets any alpha.
QColor fromHex(std::uint32_t value) {
    return QColor::fromRgbF(static_cast<float>(((value >> 16) & 0xFF) / 255.0),
                            static_cast<float>(((value >> 8) & 0xFF) / 255.0),
                            static_cast<float>((value & 0xFF) / 255.0));
}

// The desktop's interface font size in points, whether the desktop gives it in points or in pixels.
qreal desktopPoints() {
    // The application's font is the desktop's, and changes with it.
    const QFont desktop = QGuiApplication::font();
    // pointSizeF() is -1 for a font set in pixels, so pixels are converted instead: 16 px at 96
    // dpi gives 16 × 72 / 96 = 12 pt.
    if (desktop.pointSizeF() > 0) return desktop.pointSizeF();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
    return desktop.pixelSize() * 72.0 / dpi;
}

QFont sized(QFont font, qreal size, QFont::Weight weight) {
    // Scales against the body token's 13: with a 10 pt desktop font, a size of 24 becomes 24 × 10
    // / 13 ≈ 18.5 pt.
    font.setPointSizeF(size * desktopPoints() / Theme::body.size);
    font.setWeight(weight);
    return font;
}

}  // namespace

QColor Color::resolve(Appearance appearance, const QColor& accent) const {
    // The plain accent is returned as given, without any per-appearance alpha.
    if (kind_ == Kind::accent) return accent;
    const bool dark = appearance == Appearance::dark;
    const std::uint32_t value = dark ? dark_ : light_;
    QColor color;
    if (kind_ == Kind::adaptive) {
        color = fromHex(value);
    } else {
        const QColor from = accent.toRgb();
        const QColor to = fromHex(value);
        const double fraction = dark ? darkFraction_ : lightFraction_;
        // A linear mix per channel in sRGB: a channel of 0.8 moved 0.15 of the way toward black
        // becomes 0.8 − 0.8 × 0.15 = 0.68.
        const auto mix = [fraction](float a, float b) { return static_cast<float>(a + (b - a) * fraction); };
        color = QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                                 mix(from.blueF(), to.blueF()));
    }
    color.setAlphaF(static_cast<float>(dark ? darkAlpha_ : lightAlpha_));
    return color;
}

QColor Color::resolved() const {
    const auto& provider = AppearanceProvider::shared();
    return resolve(provider.current(), provider.accent());
}

QFont themeFont(qreal size, QFont::Weight weight) {
    return sized(QFontDatabase::systemFont(QFontDatabase::GeneralFont), size, weight);
}

QFont themeFont(FontToken token) {
    return sized(QFontDatabase::systemFont(token.monospaced ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont),
                 token.size, token.weight);
}

void repaintOnAppearanceChange(QWidget* widget) {
    QObject::connect(&AppearanceProvider::shared(), &AppearanceProvider::changed, widget,
                     [widget] { widget->update(); });
}

}  // namespace ostrel
