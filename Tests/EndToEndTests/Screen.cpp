/*
 * Reads the test's X server screen through Qt's primary screen and turns each grab into a numbered
 * PNG artefact, an RGBA image for QR decoding, or a light/dark test of a rectangle. Window places
 * come from a short Xlib connection opened per call, and pointer moves and clicks are passed to
 * typeKeys as mouse commands.
 */
#include "EndToEndTests/Screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include <cstdio>

#include "SupportCore/QRReader.h"
#include "SupportQt/X11Input.h"

// After the Qt headers, whose names Xlib's macros would replace.
#include <X11/Xlib.h>

namespace fernlatch::testing {

namespace fs = std::filesystem;

RgbaImage rgbaOf(const QImage& image) {
    const QImage pixels = image.convertToFormat(QImage::Format_RGBA8888);
    RgbaImage rgba{static_cast<std::size_t>(pixels.width()), static_cast<std::size_t>(pixels.height()), {}};
    // Copies the first width*4 bytes of each row, which leaves out any padding at the end of Qt's
    // scan lines.
    rgba.pixels.reserve(rgba.width * rgba.height * 4);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* row = pixels.constScanLine(y);
        rgba.pixels.insert(rgba.pixels.end(), row, row + rgba.width * 4);
    }
    return rgba;
}

Screen::Screen(fs::path artefacts) : artefacts_(std::move(artefacts)) {
    fs::remove_all(artefacts_);
    fs::create_directories(artefacts_);
}

QImage Screen::capture() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen == nullptr ? QImage() : screen->grabWindow(0).toImage();
}

fs::path Screen::save(const std::string& name) {
    char number[8];
    // Pre-increment numbers the first file "01-".
    std::snprintf(number, sizeof number, "%02d-", ++taken_);
    const fs::path file = artefacts_ / (number + name + ".png");
    // A failed write is recorded without stopping the step, and the path is returned all the same.
    EXPECT_TRUE(capture().save(QString::fromStdString(file.string()), "PNG")) << "cannot write " << file;
    return file;
}

std::optional<RgbaImage> Screen::qrCode() const {
    RgbaImage shot = rgbaOf(capture());
    try {
        // Decoding only tests for a code; the result is discarded and the caller decodes the shot
        // itself.
        QRReader::decode(shot);
    } catch (const QRRendererError&) {
        return std::nullopt;
    }
    return shot;
}

bool Screen::shows(QRect area, Appearance appearance) const {
    const QImage pixels = capture().copy(area).convertToFormat(QImage::Format_RGB32);
    // An empty area, as for a window that is gone, gives a null image and so neither appearance.
    if (pixels.isNull()) return false;
    constexpr int darkBelow = 96;
    constexpr int lightAbove = 160;
    qsizetype matching = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            const int grey = qGray(pixels.pixel(x, y));
            if (appearance == Appearance::dark ? grey < darkBelow : grey > lightAbove) ++matching;
        }
    }
    // Integer form of three fifths: a 10×10 area needs 60 matching pixels. Greys from 96 to 160
    // count for neither side.
    return 5 * matching >= 3 * qsizetype(pixels.width()) * pixels.height();
}

QRect Screen::geometryOf(unsigned long window) const {
    ::Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return {};
    XWindowAttributes attributes{};
    int x = 0;
    int y = 0;
    Window child = 0;
    QRect geometry;
    if (XGetWindowAttributes(display, window, &attributes) != 0 &&
        XTranslateCoordinates(display, window, XDefaultRootWindow(display), 0, 0, &x, &y, &child) != 0) {
        geometry = QRect(x, y, attributes.width, attributes.height);
    }
    XCloseDisplay(display);
    return geometry;
}

void Screen::moveTo(QPoint point) const {
    typeKeys({"mousemove", "--sync", QString::number(point.x()), QString::number(point.y())});
}

void Screen::click(QPoint point) const {
    typeKeys({"mousemove", "--sync", QString::number(point.x()), QString::number(point.y()), "click", "1"});
}

}  // namespace fernlatch::testing
