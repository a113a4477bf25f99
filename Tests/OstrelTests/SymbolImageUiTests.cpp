// Symbols drawn by name: tinted as asked at every size, whichever were drawn before, and drawn from the
// icon theme of the moment.
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "Ostrel/SymbolImage.h"

namespace ostrel {
namespace {

// Renders one symbol into a new square image of side by side pixels, cleared to transparent first,
// so every pixel with alpha above zero afterwards came from paintSymbol.
QImage drawn(const QString& name, int side, const QColor& color) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintSymbol(painter, name, QRectF(0, 0, side, side), color);
    return image;
}

// The colours of the pixels drawn fully opaque, and the rightmost column drawn at all.
struct Ink {
    // Only pixels at alpha 255 are kept, so softened edges, whose colour is blended with
    // transparency, never fail the exact colour check.
    std::vector<QRgb> opaque;
    // Stays -1 when nothing was drawn; otherwise it is the largest x of any pixel with some alpha.
    int right = -1;
};

// At alpha 255 the premultiplied and plain colours agree, so rgb() of a kept pixel can be compared
// directly with the colour asked for.
Ink inkOf(const QImage& image) {
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > 0) ink.right = std::max(ink.right, x);
            if (pixel.alpha() == 255) ink.opaque.push_back(pixel.rgb());
        }
    }
    return ink;
}

// Red at 12 is drawn first so that the later blue at 24 and green at 12 would show any colour or
// size carried over. Each must reach past the middle, e.g. a column beyond 12 at side 24, and red
// at 12 must then come out identical to the first drawing.
TEST(SymbolImageUi, EachSizeAndColourIsDrawnAsAskedWhateverWasDrawnBefore) {
    for (const QString& name : {QStringLiteral("checkmark"), QStringLiteral("arrow.up.right")}) {
        const QImage first = drawn(name, 12, Qt::red);
        for (const auto& [side, color] : std::vector<std::tuple<int, QColor>>{{24, Qt::blue}, {12, Qt::green}}) {
            const Ink ink = inkOf(drawn(name, side, color));
            ASSERT_FALSE(ink.opaque.empty()) << name.toStdString() << " " << side;
            for (QRgb pixel : ink.opaque) EXPECT_EQ(pixel, color.rgb()) << name.toStdString() << " " << side;
            EXPECT_GT(ink.right, side / 2) << "drawn across the box, " << name.toStdString() << " " << side;
        }
        EXPECT_EQ(drawn(name, 12, Qt::red), first) << name.toStdString();
    }
    // An unknown name draws no opaque pixel.
    EXPECT_TRUE(inkOf(drawn("no.such.symbol", 12, Qt::red)).opaque.empty());
}

TEST(SymbolImageUi, AChangeOfIconThemeShowsAtTheNextDrawing) {
    // A theme whose check mark fills its whole square, unlike any drawing of one.
    QTemporaryDir themes;
    const QDir theme(themes.filePath("filled"));
    ASSERT_TRUE(theme.mkpath("16x16/actions"));
    QFile index(theme.filePath("index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // One fixed-size directory of 16-pixel actions is all the theme declares.
    index.write(
        "[Icon Theme]\nName=filled\nDirectories=16x16/actions\n\n"
        "[16x16/actions]\nSize=16\nType=Threshold\n");
    index.close();
    QImage square(16, 16, QImage::Format_ARGB32);
    square.fill(Qt::black);
    // Drawing "checkmark" is expected to pick this file up once the theme is switched to.
    ASSERT_TRUE(square.save(theme.filePath("16x16/actions/object-select-symbolic.png")));
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeBefore = QIcon::themeName();
    // The paths and theme name were kept so both can be put back at the end; appending leaves the
    // existing themes findable.
    QIcon::setThemeSearchPaths(searchPaths + QStringList{themes.path()});

    // Only a filled square reaches the top-left pixel.
    const auto cornerInked = [] { return drawn("checkmark", 12, Qt::red).pixelColor(0, 0).alpha() > 0; };
    // Recorded first, because whether the current theme inks the corner is not known beforehand.
    const bool cornerBefore = cornerInked();
    QIcon::setThemeName("filled");
    EXPECT_TRUE(cornerInked());
    QIcon::setThemeName(themeBefore);
    // Going back to the earlier theme must give the earlier result, so nothing drawn from the
    // filled theme is kept.
    EXPECT_EQ(cornerInked(), cornerBefore);
    QIcon::setThemeSearchPaths(searchPaths);
}

}  // namespace
}  // namespace ostrel
