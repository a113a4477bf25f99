// The kit's design tokens: colours for both appearances, tile colours, fonts and corner radii.
//
//     painter.setBrush(Theme::card.resolved());            // at paint time, in the current appearance
//     QColor inkDark = Theme::ink.resolve(platform::Appearance::dark, accent);
//     label->setFont(themeFont(Theme::body));
//     constexpr Color link = Color::accentMixed({0x000000, 0.15}, {0xFFFFFF, 0.35});   // accent text
//
// A colour token is a value that names both appearances; it becomes a QColor only when it is resolved,
// so a widget that resolves its tokens in paintEvent follows a change of appearance on its next paint
// (connect it with repaintOnAppearanceChange). Only the dark appearance draws the dark value; light and
// `other` draw the light one. The application adds tokens of its own by reopening the namespace.
// Lengths are in points, which are Qt's device-independent pixels. Font sizes are the design's, relative
// to its body text: a font token of Theme::body's size is the desktop's own interface font size (in
// typographic points, so it follows the desktop's font settings and dpi), and the others keep their ratio
// to it. Main thread only for `resolved()` and `themeFont()`.
#pragma once

#include <QColor>
#include <QFont>

#include <cstdint>

#include "DesktopPlatform/Appearance.h"

class QWidget;

namespace ostrel {

class Color {
public:
    // Two values read as 0xRRGGBB (bits above 23 ignored), each with the alpha of its own appearance.
    static constexpr Color adaptive(std::uint32_t light, std::uint32_t dark, double lightAlpha = 1.0,
                                    double darkAlpha = 1.0) {
        return Color(Kind::adaptive, light & 0xFFFFFFu, dark & 0xFFFFFFu, lightAlpha, darkAlpha);
    }
    // One value read as 0xRRGGBB (bits above 23 ignored), the same in both appearances.
    static constexpr Color fixed(std::uint32_t hex, double alpha = 1.0) {
        return Color(Kind::adaptive, hex & 0xFFFFFFu, hex & 0xFFFFFFu, alpha, alpha);
    }
    // The user's accent colour, whatever the appearance.
    static constexpr Color systemAccent() { return Color(Kind::accent, 0, 0, 1.0, 1.0); }

    // The accent colour in sRGB, each channel moved `fraction` of the way to the channel of `towards`
    // (0xRRGGBB), with its alpha replaced by `alpha`: one mix for each appearance. A fraction of 0 keeps
    // the accent's own colour, so {0, 0, 0.12} is a tint of it.
    struct AccentMix {
        std::uint32_t towards = 0x000000;
        double fraction = 0;
        double alpha = 1.0;
    };
    static constexpr Color accentMixed(AccentMix light, AccentMix dark) {
        return Color(Kind::accentMix, light.towards & 0xFFFFFFu, dark.towards & 0xFFFFFFu, light.alpha, dark.alpha,
                     light.fraction, dark.fraction);
    }

    QColor resolve(fernlatch::platform::Appearance appearance, const QColor& accent) const;
    // In the appearance and with the accent that AppearanceProvider reports now.
    QColor resolved() const;

    friend constexpr bool operator==(const Color&, const Color&) = default;

private:
    enum class Kind { adaptive, accent, accentMix };
    constexpr Color(Kind kind, std::uint32_t light, std::uint32_t dark, double lightAlpha, double darkAlpha,
                    double lightFraction = 0, double darkFraction = 0)
        : kind_(kind), light_(light), dark_(dark), lightAlpha_(lightAlpha), darkAlpha_(darkAlpha),
          lightFraction_(lightFraction), darkFraction_(darkFraction) {}

    Kind kind_;
    // The two values, or for an accent mix the colours the accent moves towards.
    std::uint32_t light_;
    std::uint32_t dark_;
    double lightAlpha_;
    double darkAlpha_;
    double lightFraction_;
    double darkFraction_;
};

// The system interface font at a size of the design and a weight; its fixed-pitch family when monospaced.
struct FontToken {
    int size;
    QFont::Weight weight;
    bool monospaced = false;
};

// The desktop's interface font (or its fixed-pitch font) at the token's size, scaled to the desktop's font
// size as the header tells, and weight.
QFont themeFont(FontToken token);
QFont themeFont(qreal size, QFont::Weight weight);

// Repaints `widget` whenever the appearance or the accent changes, for widgets that resolve tokens in
// paintEvent.
void repaintOnAppearanceChange(QWidget* widget);

namespace Theme {

inline constexpr Color ink = Color::adaptive(0x15171B, 0xF2F3F5);
inline constexpr Color inkSecondary = Color::adaptive(0x5C636D, 0xA2A8B2);
// The primary text colour at about a quarter: placeholders and marks that should recede.
inline constexpr Color inkTertiary = Color::adaptive(0x15171B, 0xF2F3F5, 0.26, 0.25);
inline constexpr Color windowBg = Color::adaptive(0xF6F7F9, 0x1C1D20);
inline constexpr Color sidebarBg = Color::adaptive(0xECEEF2, 0x232428);
inline constexpr Color card = Color::adaptive(0xFFFFFF, 0x2A2B30);
// The background of text views and fields: white in the light appearance, near black in the dark one.
inline constexpr Color textBackground = Color::adaptive(0xFFFFFF, 0x1E1E1E);
inline constexpr Color control = Color::adaptive(0xECEEF2, 0x3A3B41);
inline constexpr Color success = Color::adaptive(0x22A350, 0x34C26A);
inline constexpr Color successInk = Color::adaptive(0x1E7A3E, 0x5FD38A);
inline constexpr Color successTint = Color::adaptive(0xE3F4E8, 0x1D3324);
inline constexpr Color danger = Color::adaptive(0xB3261E, 0xFF6B61);
inline constexpr Color toggleOff = Color::adaptive(0xCDD2DA, 0x4A4B52);
inline constexpr Color hairline = Color::adaptive(0x000000, 0xFFFFFF, 0.08, 0.10);
inline constexpr Color accent = Color::systemAccent();
inline constexpr Color warning = Color::fixed(0xE5A000);

namespace Tile {
inline constexpr Color blue = Color::fixed(0x4A88F7);
inline constexpr Color gray = Color::fixed(0x8E929B);
inline constexpr Color purple = Color::fixed(0xA174E8);
inline constexpr Color green = Color::fixed(0x3CC46E);
inline constexpr Color orange = Color::fixed(0xF5A033);
inline constexpr Color red = Color::fixed(0xF2605E);
inline constexpr Color teal = Color::fixed(0x35B8B0);
}  // namespace Tile

inline constexpr FontToken pageTitle{24, QFont::Bold};
inline constexpr FontToken sectionLabel{11, QFont::DemiBold};
inline constexpr FontToken body{13, QFont::Normal};
inline constexpr FontToken meta{11, QFont::Normal};
inline constexpr FontToken caption{12, QFont::Normal};

inline constexpr qreal radiusSmall = 7;
inline constexpr qreal radiusItem = 8;
inline constexpr qreal radiusCard = 12;
inline constexpr qreal radiusLarge = 14;

}  // namespace Theme
}  // namespace ostrel
