#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include <algorithm>

#include "DesignTesting.h"
#include "FernLatchMenu/DesignSystem/DeviceTile.h"
#include "FernLatchMenu/DesignSystem/Palette.h"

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

// Whether each of `characters` moves the pen on by the same width in `font`: what lines up a code for the
// reader, whichever spacing the font's file declares (Noto Sans Mono declares none).
bool equalAdvances(const QFont& font, const QString& characters) {
    const QFontMetricsF metrics(font);
    const qreal first = metrics.horizontalAdvance(characters.front());
    return std::all_of(characters.begin(), characters.end(),
                       [&](QChar c) { return metrics.horizontalAdvance(c) == first; });
}

TEST(PaletteUi, FontsAreTheSystemFontAtTheirSizesAndTheMonoTokenIsFixedPitch) {
    // The tests' desktop font is 13 px, the design's body size, so each token is its design size in pixels.
    const qreal pixelsPerPoint = QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 72;
    const QFont mono = ostrel::themeFont(Theme::mono);
    // The mono token shows addresses (IPv4 or IPv6, then the port) and key fingerprints in groups of hex digits.
    const QString codeCharacters = QStringLiteral("0123456789ABCDEFabcdef.: ");
    EXPECT_TRUE(equalAdvances(mono, codeCharacters)) << QFontInfo(mono).family().toStdString();
    EXPECT_NEAR(mono.pointSizeF() * pixelsPerPoint, 12, 0.01);
    EXPECT_EQ(mono.weight(), QFont::Normal);
    const QFont strong = ostrel::themeFont(Theme::bodyStrong);
    EXPECT_FALSE(equalAdvances(strong, codeCharacters)) << QFontInfo(strong).family().toStdString();
    EXPECT_NEAR(strong.pointSizeF() * pixelsPerPoint, 13, 0.01);
    EXPECT_EQ(strong.weight(), QFont::DemiBold);
    EXPECT_NEAR(ostrel::themeFont(10.5, QFont::Normal).pointSizeF() * pixelsPerPoint, 10.5, 0.01);
}

// A desktop whose interface font is larger (or given in pixels) has every text larger in the design's
// proportions: the body text at the desktop's size.
TEST(PaletteUi, FontsFollowTheDesktopsFontSize) {
    const QFont before = QGuiApplication::font();
    struct Case {
        const char* what;
        QFont desktop;
        qreal bodyPoints;
    };
    QFont inPoints = before;
    inPoints.setPointSizeF(11);
    QFont inPixels = before;
    inPixels.setPixelSize(20);
    const qreal dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    for (const Case& c : {Case{"points", inPoints, 11.0}, Case{"pixels", inPixels, 20 * 72 / dpi}}) {
        SCOPED_TRACE(c.what);
        QGuiApplication::setFont(c.desktop);
        EXPECT_NEAR(ostrel::themeFont(Theme::body).pointSizeF(), c.bodyPoints, 0.01);
        EXPECT_NEAR(ostrel::themeFont(Theme::heroTitle).pointSizeF(), c.bodyPoints * 28 / 13, 0.01);
        EXPECT_NEAR(ostrel::themeFont(Theme::meta).pointSizeF(), c.bodyPoints * 11 / 13, 0.01);
    }
    QGuiApplication::setFont(before);
}

}  // namespace
}  // namespace fernlatch::menu
