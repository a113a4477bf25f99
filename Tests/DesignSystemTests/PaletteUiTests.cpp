#include "FernLatchMenu/DesignSystem/DeviceTile.h"
#include "FernLatchMenu/DesignSystem/Palette.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>

#include "DesignTesting.h"

namespace fernlatch::menu {
namespace {

using namespace testing;
using platform::AppearanceProvider;

// The selected tile's fill: the accent tint over the window background.
QColor tintedFill() {
    const QColor tint = Theme::accentTint.resolved();
    return blend(tint, Theme::windowBg.resolved(), tint.alphaF());
}

TEST(PaletteUi, AWidgetTakesTheAppearanceAndAccentOfTheMomentItIsDrawn) {
    AppearanceScope light(Appearance::light);
    DeviceTile tile("Pixel 8", "Android 14", true, false, {}, {});
    layOut(tile);
    const QPointF inFill(3, tile.height() / 2.0);
    expectNear(pixelAt(renderAt(tile, 2.0, Theme::windowBg.resolved()), inFill), tintedFill());

    // The same widget, nothing made anew: the next paint resolves the tokens again.
    auto& provider = AppearanceProvider::shared();
    provider.setOverride(Appearance::dark);
    const QColor darkFill = tintedFill();
    expectNear(pixelAt(renderAt(tile, 2.0, Theme::windowBg.resolved()), inFill), darkFill);
    provider.setAccentOverride(QColor(0x34, 0xC7, 0x59));
    const QColor greenFill = tintedFill();
    EXPECT_NE(greenFill, darkFill);
    expectNear(pixelAt(renderAt(tile, 2.0, Theme::windowBg.resolved()), inFill), greenFill);
}

TEST(PaletteUi, FontsAreTheSystemFontAtTheirSizesAndTheMonoTokenIsFixedPitch) {
    const QFont mono = ostrel::themeFont(Theme::mono);
    EXPECT_TRUE(QFontInfo(mono).fixedPitch()) << mono.family().toStdString();
    EXPECT_EQ(mono.pixelSize(), 12);
    EXPECT_EQ(mono.weight(), QFont::Normal);
    const QFont strong = ostrel::themeFont(Theme::bodyStrong);
    EXPECT_FALSE(QFontInfo(strong).fixedPitch()) << strong.family().toStdString();
    EXPECT_EQ(strong.pixelSize(), 13);
    EXPECT_EQ(strong.weight(), QFont::DemiBold);

    // A size with a half is kept: as points at the screen's logical dpi.
    const QFont half = ostrel::themeFont(10.5, QFont::Normal);
    const qreal dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    EXPECT_NEAR(half.pointSizeF() * dpi / 72, 10.5, 0.01);
}

}  // namespace
}  // namespace fernlatch::menu
