#include "EndToEndTests/Screen.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <cstdio>

namespace fernlatch::testing {

namespace fs = std::filesystem;

namespace {

// Runs xdotool to its end and gives its output; a failed run fails the test.
QString xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << "xdotool " << arguments.join(' ').toStdString() << " failed: "
                      << (process.error() == QProcess::FailedToStart ? std::string("xdotool is missing")
                                                                     : process.readAllStandardError().toStdString());
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

RgbaImage rgbaOf(const QImage& image) {
    const QImage pixels = image.convertToFormat(QImage::Format_RGBA8888);
    RgbaImage rgba{static_cast<std::size_t>(pixels.width()), static_cast<std::size_t>(pixels.height()), {}};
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
    std::snprintf(number, sizeof number, "%02d-", ++taken_);
    const fs::path file = artefacts_ / (number + name + ".png");
    EXPECT_TRUE(capture().save(QString::fromStdString(file.string()), "PNG")) << "cannot write " << file;
    return file;
}

std::optional<RgbaImage> Screen::waitForQrCode(std::chrono::milliseconds timeout) const {
    std::optional<RgbaImage> found;
    [[maybe_unused]] const bool seen = QTest::qWaitFor(
        [&] {
            RgbaImage shot = rgbaOf(capture());
            try {
                QRRenderer::decode(shot);
            } catch (const QRRendererError&) {
                return false;
            }
            found = std::move(shot);
            return true;
        },
        static_cast<int>(timeout.count()));
    return found;
}

QRect Screen::geometryOf(unsigned long window) const {
    // "X=10\nY=20\nWIDTH=300\nHEIGHT=200\n…"
    const QStringList lines = xdotool({"getwindowgeometry", "--shell", QString::number(window)}).split('\n');
    QRect geometry;
    for (const QString& line : lines) {
        const int value = line.section('=', 1).toInt();
        if (line.startsWith("X=")) geometry.moveLeft(value);
        if (line.startsWith("Y=")) geometry.moveTop(value);
        if (line.startsWith("WIDTH=")) geometry.setWidth(value);
        if (line.startsWith("HEIGHT=")) geometry.setHeight(value);
    }
    return geometry;
}

void Screen::click(int x, int y) const {
    xdotool({"mousemove", "--sync", QString::number(x), QString::number(y), "click", "1"});
}

void Screen::key(const std::string& keys) const {
    xdotool({"key", "--clearmodifiers", QString::fromStdString(keys)});
}

void Screen::type(const std::string& text) const {
    xdotool({"type", "--delay", "5", QString::fromStdString(text)});
}

}  // namespace fernlatch::testing
