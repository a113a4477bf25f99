#include "FernLatchMenu/Services/QrImage.h"

#include "FernLatchCore/QRRenderer.h"

namespace fernlatch::menu {

std::optional<QImage> qrImage(const QByteArray& content, int scale) {
    try {
        const RgbaImage image =
            QRRenderer::makeImage(asBytes(std::string_view(content.constData(), static_cast<std::size_t>(content.size()))),
                                  scale);
        const QImage view(image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                          static_cast<qsizetype>(image.width * 4), QImage::Format_RGBA8888);
        return view.copy();
    } catch (const QRRendererError&) {
        return std::nullopt;
    }
}

}  // namespace fernlatch::menu
