/*
 * Turns bytes into a QR symbol through libqrencode, copying its modules into a matrix that has a
 * quiet zone. That matrix is scaled into an opaque RGBA bitmap, which libpng's simplified API
 * encodes to PNG bytes or, in readPNG, decodes from PNG. writePNG only creates a new file, and
 * renderASCII prints the one-pixel bitmap as half-block characters. QRScratchFolder makes a
 * private temporary folder and removes it with its contents on destruction.
 */
#include "FernLatchCore/QRRenderer.h"

#include <fcntl.h>
#include <png.h>
#include <qrencode.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <memory>
#include <system_error>
#include <vector>

#include "Platform/FileDescriptor.h"
#include "Platform/Paths.h"

namespace fernlatch {

namespace fs = std::filesystem;

namespace {

// The light margin, in modules, on each side of the symbol.
constexpr std::size_t quietZoneModules = 4;
constexpr std::size_t bytesPerPixel = 4;
// Far above any QR image a caller wants (the largest symbol at scale 8 is about 4 MiB); the bound keeps a
// wrong scale from asking for gigabytes.
constexpr std::size_t maximumImageBytes = std::size_t{1} << 28;

// An opaque RGBA pixel has each of its four bytes set to one of these.
constexpr std::uint8_t dark = 0x00;
constexpr std::uint8_t light = 0xFF;

// Lets unique_ptr hand the symbol back to libqrencode's own free function.
struct QRcodeDeleter {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

// The module matrix with its quiet zone: true for a dark module.
struct ModuleMatrix {
    // Modules a side, quiet zone included.
    std::size_t side = 0;
    std::vector<bool> darkModules;

    // Modules are stored row by row.
    bool isDark(std::size_t row, std::size_t column) const { return darkModules[row * side + column]; }
};

// The size is bounded by int because QRcode_encodeData takes an int length.
ModuleMatrix encodeModules(ByteView content) {
    if (content.empty() || content.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw QRRendererError::filterFailed();
    }
    // Version 0: the smallest symbol that holds the content. encodeData always makes one 8-bit segment.
    std::unique_ptr<QRcode, QRcodeDeleter> code(
        QRcode_encodeData(static_cast<int>(content.size()), content.data(), 0, QR_ECLEVEL_M));
    if (!code) throw QRRendererError::filterFailed();
    // A version-1 symbol is 21 modules wide, which gives a side of 21 + 2 × 4 = 29.
    auto width = static_cast<std::size_t>(code->width);
    ModuleMatrix matrix;
    matrix.side = width + 2 * quietZoneModules;
    matrix.darkModules.assign(matrix.side * matrix.side, false);
    for (std::size_t row = 0; row < width; ++row) {
        for (std::size_t column = 0; column < width; ++column) {
            // Bit 0 of each module byte is its colour; the other bits describe its role in the symbol.
            bool isDark = (code->data[row * width + column] & 1) != 0;
            matrix.darkModules[(row + quietZoneModules) * matrix.side + column + quietZoneModules] = isDark;
        }
    }
    return matrix;
}

RgbaImage rasterise(const ModuleMatrix& matrix, int scale) {
    if (scale < 1) throw QRRendererError::renderFailed();
    auto factor = static_cast<std::size_t>(scale);
    // The product side² × scale² × 4 is never formed, so nothing can overflow. Side 29 and scale
    // 8: 2²⁸ / 4 / 29 / 8 / 8 = 36157, and 29 ≤ 36157 passes, giving a 232 × 232 image.
    if (matrix.side > maximumImageBytes / bytesPerPixel / matrix.side / factor / factor) {
        throw QRRendererError::renderFailed();
    }
    RgbaImage image;
    image.width = image.height = matrix.side * factor;
    // Every byte starts at 0xFF, so each pixel is white with alpha 255, and dark pixels only
    // change red, green and blue.
    image.pixels.assign(image.width * image.height * bytesPerPixel, light);
    for (std::size_t y = 0; y < image.height; ++y) {
        for (std::size_t x = 0; x < image.width; ++x) {
            // Integer division maps each pixel to its module; with scale 8, pixels 0–7 fall in
            // module 0.
            if (!matrix.isDark(y / factor, x / factor)) continue;
            std::uint8_t* pixel = &image.pixels[(y * image.width + x) * bytesPerPixel];
            pixel[0] = pixel[1] = pixel[2] = dark;  // alpha stays opaque
        }
    }
    return image;
}

// As in rasterise, the limit is checked by division before any product is formed.
bool isWellFormed(const RgbaImage& image) {
    return image.width > 0 && image.height > 0 && image.width <= maximumImageBytes / bytesPerPixel / image.height &&
           image.pixels.size() == image.width * image.height * bytesPerPixel;
}

}  // namespace

QRRendererError QRRendererError::decodeFailed(std::string_view reason) {
    return {Case::decodeFailed, "QR decode failed: " + std::string(reason)};
}

QRRendererError QRRendererError::filterFailed() {
    return {Case::filterFailed, "CIFilter.qrCodeGenerator produced no output"};
}

QRRendererError QRRendererError::renderFailed() {
    return {Case::renderFailed, "CIContext.createCGImage failed"};
}

QRRendererError QRRendererError::pngFailed() {
    return {Case::pngFailed, "CGImageDestination PNG write failed"};
}

RgbaImage QRRenderer::makeImage(ByteView content, int scale) {
    return rasterise(encodeModules(content), scale);
}

Bytes QRRenderer::pngData(const RgbaImage& image) {
    // libpng takes dimensions only up to PNG_UINT_31_MAX.
    if (!isWellFormed(image) || image.width > PNG_UINT_31_MAX || image.height > PNG_UINT_31_MAX) {
        throw QRRendererError::pngFailed();
    }
    png_image description{};
    description.version = PNG_IMAGE_VERSION;
    description.width = static_cast<png_uint_32>(image.width);
    description.height = static_cast<png_uint_32>(image.height);
    description.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // A first call with no buffer measures the output.
    if (!png_image_write_to_memory(&description, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) {
        png_image_free(&description);
        throw QRRendererError::pngFailed();
    }
    Bytes png(size);
    if (!png_image_write_to_memory(&description, png.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
        png_image_free(&description);
        throw QRRendererError::pngFailed();
    }
    // The buffer is cut down to the byte count the second call reports.
    png.resize(size);
    return png;
}

void QRRenderer::writePNG(const RgbaImage& image, const fs::path& file) {
    Bytes png = pngData(image);
    platform::FileDescriptor out(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.isOpen()) throw QRRendererError::pngFailed();
    bool written = out.writeAll(png) == 0;
    // A failed close counts as a failed write: the file is removed and pngFailed thrown.
    if (out.close() != 0) written = false;
    if (!written) {
        ::unlink(file.c_str());
        throw QRRendererError::pngFailed();
    }
}

RgbaImage QRRenderer::readPNG(ByteView png) {
    png_image description{};
    description.version = PNG_IMAGE_VERSION;
    // Only the header is read here; width and height become known.
    if (!png_image_begin_read_from_memory(&description, png.data(), png.size())) {
        throw QRRendererError::decodeFailed(std::string("not a PNG image: ") + description.message);
    }
    // Asking for RGBA makes libpng convert every colour type to four bytes a pixel.
    description.format = PNG_FORMAT_RGBA;
    // The bitmap's size is checked before anything is allocated.
    if (description.width > maximumImageBytes / bytesPerPixel / description.height) {
        png_image_free(&description);
        throw QRRendererError::decodeFailed("PNG image too large");
    }
    RgbaImage image{description.width, description.height, Bytes(PNG_IMAGE_SIZE(description))};
    // Frees the reader whether or not it succeeds.
    if (!png_image_finish_read(&description, nullptr, image.pixels.data(), 0, nullptr)) {
        throw QRRendererError::decodeFailed(std::string("not a PNG image: ") + description.message);
    }
    return image;
}

std::string QRRenderer::renderASCII(ByteView content) {
    // At scale 1 each pixel is one module, and the red channel alone tells dark (0x00) from light
    // (0xFF).
    RgbaImage image = makeImage(content, 1);
    auto isDark = [&](std::size_t y, std::size_t x) {
        return image.pixels[(y * image.width + x) * bytesPerPixel] < 128;
    };
    std::string text;
    // Two pixel rows make one text line; a 29-pixel side gives 15 lines, the last with only an
    // upper row.
    for (std::size_t y = 0; y < image.height; y += 2) {
        for (std::size_t x = 0; x < image.width; ++x) {
            bool upper = isDark(y, x);
            bool lower = y + 1 < image.height && isDark(y + 1, x);
            text += upper ? (lower ? "\u2588" : "\u2580") : (lower ? "\u2584" : " ");
        }
        text += '\n';
    }
    return text;
}

// mkdtemp fills in the XXXXXX of the pattern in place, so it needs the writable string buffer.
QRScratchFolder::QRScratchFolder() {
    auto runtime = platform::runtimeDir();
    if (!runtime) throw QRRendererError::pngFailed();
    std::string pattern = (*runtime / "fernlatch-qr-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw QRRendererError::pngFailed();
    path_ = pattern;
    // mkdtemp's mode passes through the umask; the folder must be exactly 0700.
    if (::chmod(path_.c_str(), 0700) != 0) {
        ::rmdir(path_.c_str());
        throw QRRendererError::pngFailed();
    }
}

// The error_code overload keeps the destructor from throwing when removal fails.
QRScratchFolder::~QRScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

}  // namespace fernlatch
