// QR codes of byte strings, in particular of the pairing payload's JSON: as an RGBA image, as PNG bytes
// or a private PNG file, as text for a terminal; and PNG bytes read back into an image.
//
//     RgbaImage image = QRRenderer::makeImage(payloadJson, 8);          // 8 × 8 pixels a module
//     QRScratchFolder folder;                                            // 0700, under $XDG_RUNTIME_DIR
//     QRRenderer::writePNG(image, folder.path() / "fernlatch-menu-pair-qr.png");
//     ...show the file; the folder and the file go when `folder` does.
//
//     RgbaImage shown = QRRenderer::readPNG(pngBytes);
//
// A symbol holds the bytes unchanged (one 8-bit segment, error-correction level M), so a reader gives
// back exactly the bytes encoded, NUL bytes and ill-formed UTF-8 included. The programs never read a
// symbol; the tests' reader is Tests/SupportCore/QRReader.h. Images are opaque:
// dark modules black, light modules and the four-module quiet zone white.
//
// The PNG file is created new (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600): an existing file or a symbolic
// link at the name is refused, never followed or replaced.
//
// No state; any thread may call anything. Nothing is logged.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "Platform/Bytes.h"
#include "Platform/Error.h"

namespace fernlatch {

enum class QRRendererErrorCase {
    decodeFailed,  // "QR decode failed: " + reason: bytes that are no PNG image, or (the tests' reader) no symbol
    filterFailed,  // the bytes cannot be encoded as a symbol (empty or too long)
    renderFailed,  // the bitmap cannot be made (bad scale, too large)
    pngFailed,     // the PNG cannot be encoded or its file cannot be written
};

class QRRendererError : public CaseError<QRRendererErrorCase> {
public:
    using CaseError::CaseError;

    static QRRendererError decodeFailed(std::string_view reason);
    static QRRendererError filterFailed();
    static QRRendererError renderFailed();
    static QRRendererError pngFailed();
};

// An 8-bit RGBA bitmap: rows top to bottom, pixels left to right, four bytes each (red, green, blue,
// alpha), no padding; pixels.size() == width * height * 4.
struct RgbaImage {
    std::size_t width = 0;
    std::size_t height = 0;
    Bytes pixels;

    bool operator==(const RgbaImage&) const = default;
};

class QRRenderer {
public:
    // The symbol of `content`, `scale` × `scale` pixels a module (scale ≥ 1), square. Throws filterFailed
    // when the content is empty or too long for a symbol, renderFailed for a scale below 1 or an image
    // too large to allocate.
    static RgbaImage makeImage(ByteView content, int scale);

    // The image as PNG bytes (8-bit RGBA, not interlaced). Throws pngFailed.
    static Bytes pngData(const RgbaImage& image);

    // Writes pngData(image) to a new file `file` (see above). Throws pngFailed when the file exists, is
    // a symbolic link, its folder is missing, or the write fails; a half-written file is removed.
    static void writePNG(const RgbaImage& image, const std::filesystem::path& file);

    // Reads PNG bytes of any colour type into RGBA. Throws decodeFailed when they are not a PNG image.
    static RgbaImage readPNG(ByteView png);

    // The symbol of `content` at one pixel a module, two pixel rows a line: upper and lower pixel give
    // " " (both light), U+2584 ▄ (lower dark), U+2580 ▀ (upper dark) or U+2588 █ (both dark); an odd last
    // row has no lower pixel. Every line, the last one too, ends with "\n". Throws as makeImage does.
    static std::string renderASCII(ByteView content);
};

// A fresh folder of mode 0700 under $XDG_RUNTIME_DIR for the pairing QR file, removed with everything
// in it when the object is destroyed. Throws QRRendererError pngFailed when $XDG_RUNTIME_DIR is unset or
// the folder cannot be created.
class QRScratchFolder {
public:
    QRScratchFolder();
    ~QRScratchFolder();
    QRScratchFolder(const QRScratchFolder&) = delete;
    QRScratchFolder& operator=(const QRScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace fernlatch
