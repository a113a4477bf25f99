/*
 * Checks that colour tokens resolve to their designed values in each appearance. A parameterised
 * suite runs every listed Theme token against its light and dark RGB and alpha, and expects
 * Appearance::other to draw like light. Separate tests check three things: the accent token
 * returns whatever accent is passed, an accent mix blends the accent towards a fixed colour per
 * appearance, and Color's constructors keep only the low 24 bits of an RGB value.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "ColourChecks.h"
#include "Ostrel/Theme.h"

namespace ostrel {
namespace {

using fernlatch::platform::Appearance;
using testing::expectColour;
using testing::rgb;

// Three distinct channels, so a mix that treated them alike or swapped them would show.
const QColor someAccent(0x12, 0x34, 0x56);

// light and dark are 0xRRGGBB; the alphas are separate fractions from 0 to 1, so 0.08 means 8%
// opacity.
struct TokenCase {
    const char* name;
    Color token;
    std::uint32_t light;
    double lightAlpha;
    std::uint32_t dark;
    double darkAlpha;
};

// Lets a failing case print as its token name rather than as raw bytes.
void PrintTo(const TokenCase& c, std::ostream* os) {
    *os << c.name;
}

class ThemeTokens : public ::testing::TestWithParam<TokenCase> {};

// The accent is passed here as well, though none of the expected values involves it.
TEST_P(ThemeTokens, ResolveToTheDesignedValuesAndDrawLightWhenNoAppearanceMatches) {
    const TokenCase& token = GetParam();
    expectColour(token.token.resolve(Appearance::light, someAccent), rgb(token.light, token.lightAlpha));
    expectColour(token.token.resolve(Appearance::dark, someAccent), rgb(token.dark, token.darkAlpha));
    expectColour(token.token.resolve(Appearance::other, someAccent), rgb(token.light, token.lightAlpha));
}

// The third argument names each instance after its token, so a case's full name ends in /ink or
// /tileBlue. gtest needs these names to be unique and made of letters, digits and underscores,
// which every name here is.
INSTANTIATE_TEST_SUITE_P(Kit, ThemeTokens,
                         ::testing::Values(TokenCase{"ink", Theme::ink, 0x15171B, 1, 0xF2F3F5, 1},
                                           TokenCase{"inkSecondary", Theme::inkSecondary, 0x5C636D, 1, 0xA2A8B2, 1},
                                           TokenCase{"windowBg", Theme::windowBg, 0xF6F7F9, 1, 0x1C1D20, 1},
                                           TokenCase{"sidebarBg", Theme::sidebarBg, 0xECEEF2, 1, 0x232428, 1},
                                           TokenCase{"card", Theme::card, 0xFFFFFF, 1, 0x2A2B30, 1},
                                           TokenCase{"control", Theme::control, 0xECEEF2, 1, 0x3A3B41, 1},
                                           TokenCase{"success", Theme::success, 0x22A350, 1, 0x34C26A, 1},
                                           TokenCase{"successInk", Theme::successInk, 0x1E7A3E, 1, 0x5FD38A, 1},
                                           TokenCase{"successTint", Theme::successTint, 0xE3F4E8, 1, 0x1D3324, 1},
                                           TokenCase{"danger", Theme::danger, 0xB3261E, 1, 0xFF6B61, 1},
                                           TokenCase{"toggleOff", Theme::toggleOff, 0xCDD2DA, 1, 0x4A4B52, 1},
                                           TokenCase{"hairline", Theme::hairline, 0x000000, 0.08, 0xFFFFFF, 0.10},
                                           TokenCase{"warning", Theme::warning, 0xE5A000, 1, 0xE5A000, 1},
                                           TokenCase{"tileBlue", Theme::Tile::blue, 0x4A88F7, 1, 0x4A88F7, 1},
                                           TokenCase{"tileGray", Theme::Tile::gray, 0x8E929B, 1, 0x8E929B, 1},
                                           TokenCase{"tilePurple", Theme::Tile::purple, 0xA174E8, 1, 0xA174E8, 1},
                                           TokenCase{"tileGreen", Theme::Tile::green, 0x3CC46E, 1, 0x3CC46E, 1},
                                           TokenCase{"tileOrange", Theme::Tile::orange, 0xF5A033, 1, 0xF5A033, 1},
                                           TokenCase{"tileRed", Theme::Tile::red, 0xF2605E, 1, 0xF2605E, 1},
                                           TokenCase{"tileTeal", Theme::Tile::teal, 0x35B8B0, 1, 0x35B8B0, 1}),
                         [](const ::testing::TestParamInfo<TokenCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(ThemeAccent, IsTheSystemAccentInEveryAppearance) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark, Appearance::other}) {
        // Two different accents show that the value is passed through, not stored.
        EXPECT_EQ(Theme::accent.resolve(appearance, someAccent), someAccent);
        EXPECT_EQ(Theme::accent.resolve(appearance, Qt::red), QColor(Qt::red));
    }
}

TEST(ThemeColor, AnAccentMixMovesTheAccentTowardsAColourAndReplacesItsAlpha) {
    // Read as {target, fraction, alpha}: light moves the accent half-way to white and sets alpha
    // 0.4, dark moves it a quarter of the way to black and sets alpha 0.9.
    const Color mix = Color::accentMixed({0xFFFFFF, 0.5, 0.4}, {0x000000, 0.25, 0.9});
    // Half-way to white is c + (255 - c) * 0.5 = 127.5 + c/2, which is 0.5 + c/510 as a fraction;
    // for red 0x12 = 18 that is about 0.535.
    QColor light = QColor::fromRgbF(0.5f + 0x12 / 510.0f, 0.5f + 0x34 / 510.0f, 0.5f + 0x56 / 510.0f);
    light.setAlphaF(0.4f);
    // A quarter of the way to black keeps three quarters of each channel: blue 0x56 = 86 becomes
    // 64.5, about 0.253.
    QColor dark = QColor::fromRgbF(0x12 * 0.75f / 255, 0x34 * 0.75f / 255, 0x56 * 0.75f / 255);
    dark.setAlphaF(0.9f);
    expectColour(mix.resolve(Appearance::light, someAccent), light);
    expectColour(mix.resolve(Appearance::other, someAccent), light);
    expectColour(mix.resolve(Appearance::dark, someAccent), dark);
}

TEST(ThemeColor, IgnoresBitsAboveTheLow24AndKeepsAlphasUnchanged) {
    // The top byte, 0xFF and 0xAB here, is dropped, so alpha comes only from the fractions.
    const Color adaptive = Color::adaptive(0xFF123456, 0xAB654321, 0.3, 0.7);
    expectColour(adaptive.resolve(Appearance::light, someAccent), rgb(0x123456, 0.3));
    expectColour(adaptive.resolve(Appearance::dark, someAccent), rgb(0x654321, 0.7));
    // Equality with the plain call shows the masking happens when the colour is made, not only
    // when it is resolved.
    EXPECT_EQ(adaptive, Color::adaptive(0x123456, 0x654321, 0.3, 0.7));

    // A fixed colour resolves the same in every appearance, including other.
    const Color fixed = Color::fixed(0x01ABCDEF, 0.25);
    for (const Appearance appearance : {Appearance::light, Appearance::dark, Appearance::other}) {
        expectColour(fixed.resolve(appearance, someAccent), rgb(0xABCDEF, 0.25));
    }
}

}  // namespace
}  // namespace ostrel
