#include <gtest/gtest.h>

#include <cstdint>

#include "FernLatchMenu/DesignSystem/Palette.h"
#include "OstrelTests/ColourChecks.h"

namespace fernlatch::menu {
namespace {

using ostrel::Color;
using ostrel::testing::expectColour;
using ostrel::testing::rgb;
using platform::Appearance;

const QColor accent(0x0A, 0x84, 0xFF);

TEST(Palette, FixedPairsResolveToTheirValuesInEachAppearanceAndLightWithoutAMatch) {
    const struct {
        const char* name;
        Color token;
        std::uint32_t light;
        std::uint32_t dark;
    } pairs[] = {
        {"segmentTrack", Theme::segmentTrack, 0xE6E8EC, 0x303136},
        {"segmentSelected", Theme::segmentSelected, 0xFFFFFF, 0x5B5C62},
        {"warningInk", Theme::warningInk, 0x8A5A00, 0xF2C26B},
        {"warningTint", Theme::warningTint, 0xFBEFD9, 0x3A2E17},
        {"dangerTint", Theme::dangerTint, 0xFCECEA, 0x3D1E1C},
        {"asleep", Theme::asleep, 0x9AA1AB, 0x6E747D},
        {"dashed", Theme::dashed, 0xB4BCC7, 0x55585F},
        {"outgoingTint", Theme::outgoingTint, 0xE9EDE4, 0x22301E},
        {"outgoingInk", Theme::outgoingInk, 0x3D6B2F, 0x8FCB7C},
        {"tileDevices", Theme::tileDevices, 0x4A88F7, 0x4A88F7},
        {"tileGeneral", Theme::tileGeneral, 0x8E929B, 0x8E929B},
        {"tileShortcuts", Theme::tileShortcuts, 0xA174E8, 0xA174E8},
        {"tileUpdates", Theme::tileUpdates, 0x3CC46E, 0x3CC46E},
        {"tileAbout", Theme::tileAbout, 0xF5A033, 0xF5A033},
        {"tileFolder", Theme::tileFolder, 0x3E8BF0, 0x3E8BF0},
        {"tileBell", Theme::tileBell, 0xF2605E, 0xF2605E},
        {"tileClipboard", Theme::tileClipboard, 0x35B8B0, 0x35B8B0},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.name);
        expectColour(pair.token.resolve(Appearance::light, accent), rgb(pair.light));
        expectColour(pair.token.resolve(Appearance::dark, accent), rgb(pair.dark));
        expectColour(pair.token.resolve(Appearance::other, accent), rgb(pair.light));
    }
    // The kit's own tokens are reached through the same namespace.
    expectColour(Theme::ink.resolve(Appearance::dark, accent), rgb(0xF2F3F5));
    EXPECT_EQ(Theme::tileDevices, ostrel::Theme::Tile::blue);
}

TEST(Palette, AccentColoursFollowTheAccentOfTheMoment) {
    // 0A84FF: 15 % of the way to black in light, 35 % to white in dark (and light without a match).
    const QColor towardsBlack = QColor::fromRgbF(0x0A / 255.0f * 0.85f, 0x84 / 255.0f * 0.85f, 1.0f * 0.85f);
    const QColor towardsWhite = QColor::fromRgbF(0x0A / 255.0f + (1 - 0x0A / 255.0f) * 0.35f,
                                                 0x84 / 255.0f + (1 - 0x84 / 255.0f) * 0.35f, 1.0f);
    expectColour(Theme::accentText.resolve(Appearance::light, accent), towardsBlack);
    expectColour(Theme::accentText.resolve(Appearance::other, accent), towardsBlack);
    expectColour(Theme::accentText.resolve(Appearance::dark, accent), towardsWhite);

    QColor lightTint = accent;
    lightTint.setAlphaF(0.12f);
    QColor darkTint = accent;
    darkTint.setAlphaF(0.22f);
    expectColour(Theme::accentTint.resolve(Appearance::light, accent), lightTint);
    expectColour(Theme::accentTint.resolve(Appearance::other, accent), lightTint);
    expectColour(Theme::accentTint.resolve(Appearance::dark, accent), darkTint);

    // Another accent needs no new token: the next resolution uses it.
    const QColor green(0x34, 0xC7, 0x59);
    QColor greenTint = green;
    greenTint.setAlphaF(0.22f);
    expectColour(Theme::accentTint.resolve(Appearance::dark, green), greenTint);
    // An accent given in another colour model is blended in sRGB.
    expectColour(Theme::accentText.resolve(Appearance::light, accent.toHsv()), towardsBlack);
}

}  // namespace
}  // namespace fernlatch::menu
