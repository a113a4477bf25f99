// QR codes as images the views can draw, so that no view calls the engine's renderer itself.
//
//     std::optional<QImage> code = qrImage(QByteArray("https://pellwick.com/fernlatch"), 8);   // 8 px a module
//     if (!code) ...show the placeholder; the reason is not reported
//
// Dark modules are black, light ones and the quiet zone white; the image owns its pixels.
#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

namespace fernlatch {
struct RgbaImage;
}

namespace fernlatch::menu {

// The symbol of `content`, `scale` × `scale` pixels a module; absent when it cannot be made (no content,
// too much of it, a scale below 1).
std::optional<QImage> qrImage(const QByteArray& content, int scale);

// A symbol the engine's renderer made, as an image that owns its pixels (for a controller that reports
// the renderer's own error).
QImage qrImage(const RgbaImage& symbol);

}  // namespace fernlatch::menu
