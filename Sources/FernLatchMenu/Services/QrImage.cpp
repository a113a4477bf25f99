/*
 * Makes a QR symbol of the content through the engine's renderer and copies its RGBA pixels into a
 * QImage that owns them; a renderer error becomes an absent image instead of an exception.
 */
#include "FernLatchMenu/Services/QrImage.h"

#include "FernLatchCore/QRRenderer.h"

namespace fernlatch::menu {

std::optional<QImage> qrImage(const QByteArray& content, int scale) {
    try {
        return qrImage(QRRenderer::makeImage(
            asBytes(std::string_view(content.constData(), static_cast<std::size_t>(content.size()))), scale));
    } catch (const QRRendererError&) {
        return std::nullopt;
    }
}

QImage qrImage(const RgbaImage& symbol) {
    // The view only wraps the symbol's buffer, four bytes a pixel per row, so the copy is what
    // lets the image outlive the symbol.
    const QImage view(symbol.pixels.data(), static_cast<int>(symbol.width), static_cast<int>(symbol.height),
                      static_cast<qsizetype>(symbol.width * 4), QImage::Format_RGBA8888);
    return view.copy();
}

}  // namespace fernlatch::menu
