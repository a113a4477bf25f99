#include "SupportCore/QRReader.h"

#include <zbar.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace fernlatch::testing {

namespace {

constexpr std::size_t bytesPerPixel = 4;
// Far above any QR image a test makes; the bound keeps a malformed image from asking for gigabytes.
constexpr std::size_t maximumImageBytes = std::size_t{1} << 28;
// The detector finds symbols reliably from about three pixels a module; smaller images are enlarged
// until their smaller side reaches this.
constexpr std::size_t minimumDecodeSide = 400;

struct ScannerDeleter {
    void operator()(zbar::zbar_image_scanner_t* scanner) const { zbar::zbar_image_scanner_destroy(scanner); }
};

struct ZbarImageDeleter {
    void operator()(zbar::zbar_image_t* image) const { zbar::zbar_image_destroy(image); }
};

// Luminance of each pixel as seen on a white page, enlarged by `factor` in both directions.
Bytes grayscale(const RgbaImage& image, std::size_t factor) {
    std::size_t width = image.width * factor;
    std::size_t height = image.height * factor;
    Bytes gray(width * height);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* pixel = &image.pixels[((y / factor) * image.width + x / factor) * bytesPerPixel];
            unsigned luma = (299u * pixel[0] + 587u * pixel[1] + 114u * pixel[2]) / 1000u;
            unsigned alpha = pixel[3];
            gray[y * width + x] = static_cast<std::uint8_t>((luma * alpha + 255u * (255u - alpha)) / 255u);
        }
    }
    return gray;
}

}  // namespace

Bytes QRReader::decode(const RgbaImage& image) {
    if (image.width == 0 || image.height == 0 || image.width > maximumImageBytes / bytesPerPixel / image.height ||
        image.pixels.size() != image.width * image.height * bytesPerPixel) {
        throw QRRendererError::decodeFailed("malformed image");
    }
    std::size_t smallerSide = std::min(image.width, image.height);
    std::size_t factor = smallerSide >= minimumDecodeSide ? 1 : (minimumDecodeSide + smallerSide - 1) / smallerSide;
    if (image.width * factor > maximumImageBytes / (image.height * factor)) factor = 1;
    Bytes gray = grayscale(image, factor);

    std::unique_ptr<zbar::zbar_image_scanner_t, ScannerDeleter> scanner(zbar::zbar_image_scanner_create());
    std::unique_ptr<zbar::zbar_image_t, ZbarImageDeleter> frame(zbar::zbar_image_create());
    if (!scanner || !frame) throw QRRendererError::decodeFailed("cannot create the detector");
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    // Without it the detector recodes the bytes it guesses to be text.
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_BINARY, 1);
    zbar::zbar_image_set_format(frame.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(frame.get(), static_cast<unsigned>(image.width * factor),
                              static_cast<unsigned>(image.height * factor));
    zbar::zbar_image_set_data(frame.get(), gray.data(), gray.size(), nullptr);
    if (zbar::zbar_scan_image(scanner.get(), frame.get()) < 0) throw QRRendererError::decodeFailed("detector failed");
    for (const zbar::zbar_symbol_t* symbol = zbar::zbar_image_first_symbol(frame.get()); symbol;
         symbol = zbar::zbar_symbol_next(symbol)) {
        unsigned length = zbar::zbar_symbol_get_data_length(symbol);
        if (zbar::zbar_symbol_get_type(symbol) != zbar::ZBAR_QRCODE || length == 0) continue;
        const auto* data = reinterpret_cast<const std::uint8_t*>(zbar::zbar_symbol_get_data(symbol));
        return Bytes(data, data + length);
    }
    throw QRRendererError::decodeFailed("no QR symbol found in image");
}

}  // namespace fernlatch::testing
