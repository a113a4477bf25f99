// The application's design tokens beside the kit's: two colours derived from the user's accent, nine
// light/dark pairs, the settings tile colours and five fonts. The namespace holds the kit's tokens too, so
// views name every token the same way.
//
//     painter.setBrush((selected ? Theme::accentTint : Theme::card).resolved());   // at paint time
//     auto* link = new ThemeLabel("Clear", themeFont(Theme::bodyStrong), Theme::accentText);
//
// Every colour is resolved when it is drawn, in the appearance and with the accent of that moment, so a
// change of either needs nothing but a repaint (ostrel::repaintOnAppearanceChange). Only the dark
// appearance draws the dark values.
#pragma once

#include "Ostrel/Theme.h"

namespace fernlatch::menu::Theme {

using namespace ostrel::Theme;
using ostrel::Color;
using ostrel::FontToken;

// Accent text and symbols that stay readable on both appearances: the accent 15 % of the way to black in
// the light appearance and 35 % of the way to white in the dark one.
inline constexpr Color accentText = Color::accentMixed({0x000000, 0.15}, {0xFFFFFF, 0.35});
// Selected and accent-marked surfaces: the accent at alpha 0.12, 0.22 in the dark appearance.
inline constexpr Color accentTint = Color::accentMixed({0x000000, 0, 0.12}, {0x000000, 0, 0.22});

inline constexpr Color segmentTrack = Color::adaptive(0xE6E8EC, 0x303136);
inline constexpr Color segmentSelected = Color::adaptive(0xFFFFFF, 0x5B5C62);
inline constexpr Color warningInk = Color::adaptive(0x8A5A00, 0xF2C26B);
inline constexpr Color warningTint = Color::adaptive(0xFBEFD9, 0x3A2E17);
inline constexpr Color dangerTint = Color::adaptive(0xFCECEA, 0x3D1E1C);
// The status dot while nothing is received and no phone is paired.
inline constexpr Color asleep = Color::adaptive(0x9AA1AB, 0x6E747D);
inline constexpr Color dashed = Color::adaptive(0xB4BCC7, 0x55585F);
// The glyph of a sent clip.
inline constexpr Color outgoingTint = Color::adaptive(0xE9EDE4, 0x22301E);
inline constexpr Color outgoingInk = Color::adaptive(0x3D6B2F, 0x8FCB7C);

// Settings tiles: the kit's tile colours, and one blue of the application's own for the receive folder.
inline constexpr Color tileDevices = Tile::blue;
inline constexpr Color tileGeneral = Tile::gray;
inline constexpr Color tileShortcuts = Tile::purple;
inline constexpr Color tileUpdates = Tile::green;
inline constexpr Color tileAbout = Tile::orange;
inline constexpr Color tileFolder = Color::fixed(0x3E8BF0);
inline constexpr Color tileBell = Tile::red;
inline constexpr Color tileClipboard = Tile::teal;

inline constexpr FontToken heroTitle{28, QFont::Bold};
inline constexpr FontToken stepTitle{24, QFont::Bold};
inline constexpr FontToken bodyStrong{13, QFont::DemiBold};
inline constexpr FontToken metaStrong{11, QFont::DemiBold};
inline constexpr FontToken mono{12, QFont::Normal, true};

}  // namespace fernlatch::menu::Theme
