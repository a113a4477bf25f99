// Colour expectations of the theme and rendering tests: colours written as the design writes them, and
// comparisons exact or within a few steps of antialiasing.
//
//     expectColour(Theme::card.resolve(Appearance::dark, accent), rgb(0x2A2B30));
//     expectNear(pixelAt(image, {4, 14}), blend(Theme::danger.resolved(), Qt::white, 0.8));
#pragma once

#include <QColor>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace ostrel::testing {

// 0xRRGGBB and an alpha.
inline QColor rgb(std::uint32_t value, double alpha = 1.0) {
    QColor color((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

inline void expectColour(const QColor& actual, const QColor& expected) {
    EXPECT_EQ(actual.rgb(), expected.rgb()) << actual.name().toStdString() << " vs " << expected.name().toStdString();
    EXPECT_NEAR(actual.alphaF(), expected.alphaF(), 1.0 / 255);
}

inline void expectNear(const QColor& actual, const QColor& expected, int tolerance = 2) {
    EXPECT_NEAR(actual.red(), expected.red(), tolerance) << actual.name().toStdString();
    EXPECT_NEAR(actual.green(), expected.green(), tolerance) << actual.name().toStdString();
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance) << actual.name().toStdString();
}

// `over` drawn at `opacity` on the opaque `under`.
inline QColor blend(const QColor& over, const QColor& under, qreal opacity) {
    const auto channel = [opacity](int a, int b) { return static_cast<int>(std::lround(b + (a - b) * opacity)); };
    return {channel(over.red(), under.red()), channel(over.green(), under.green()), channel(over.blue(), under.blue())};
}

}  // namespace ostrel::testing
