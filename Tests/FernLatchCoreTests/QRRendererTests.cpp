/*
 * Checks the QR renderer end to end: content becomes an RGBA image, sometimes goes through PNG
 * bytes and back, and a test-side reader decodes it to prove the bytes survive. Further tests pin
 * the image's size and colours, check the half-block text against the one-pixel image, and fix the
 * error case and text of each failure. The fixture tests check the PNG file writer's permissions
 * and its refusal to overwrite or follow links, and check the scratch folder kept under the home's
 * runtime folder. Each fixture test starts with its `out` folder made in SetUp.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FernLatchCore/QRRenderer.h"
#include "Platform/Bytes.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"
#include "Support/Throws.h"
#include "SupportCore/QRReader.h"

namespace fernlatch {
namespace {

namespace fs = std::filesystem;
using testing::expectError;
using testing::modeOf;
using testing::QRReader;

// Pairing payload shaped like a real one, with a non-ASCII host name so multi-byte UTF-8 passes
// through; each test uses it both as content and as the expected decode result.
const std::string pairingJson =
    R"({"pairing_secret":"q1w2e3r4t5y6u7i8o9p0a/s+d=f1g2h3j4k5l6z7x8c9v=","peer_hostname":"desk-ütility",)"
    R"("peer_ip":"192.168.1.20","peer_mac":"aa:bb:cc:dd:ee:ff","peer_port":47819,)"
    R"("peer_pubkey":"m3Jf0Xx/2Hc5kq8R1t2y3u4i5o6p7a8s9d0f1g2h3j4=","peer_subnet":"192.168.1.0/24","version":1})";

// Bytes that are not text: a short run of awkward values, then every byte value from 0 to 255
// once, 265 bytes in all.
Bytes binaryContent() {
    Bytes bytes{0x00, 0xFF, 0xFE, 0xC3, 0x28, 0x00, 0x80, 0x0A, 0x00};  // NULs, ill-formed UTF-8
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
    return bytes;
}

// Square opaque image with no symbol: every colour byte is `value` and every fourth byte from
// index 3 is alpha forced to 255, e.g. side 2 gives 16 bytes with alpha at 3, 7, 11 and 15.
RgbaImage solidImage(std::size_t side, std::uint8_t value) {
    RgbaImage image{side, side, Bytes(side * side * 4, value)};
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 0xFF;
    return image;
}

struct Content {
    const char* name;
    Bytes bytes;
};

// Cases run from five bytes up to 2000 repeated bytes; 3000 bytes is shown below to fail.
std::vector<Content> contents() {
    return {
        {"short text", toBytes("hello")},
        {"pairing JSON", toBytes(pairingJson)},
        {"binary", binaryContent()},
        {"largest symbols", Bytes(2000, 0x5A)},
    };
}

// Each case is decoded twice, from a PNG of the scale-8 image read back into pixels and straight
// from the scale-1 image; SCOPED_TRACE names the case on any failure.
TEST(QRRendererTests, BytesSurviveThePngAtScaleEightAndTheBareImageAtScaleOne) {
    for (const auto& content : contents()) {
        SCOPED_TRACE(content.name);
        Bytes png = QRRenderer::pngData(QRRenderer::makeImage(content.bytes, 8));
        EXPECT_EQ(QRReader::decode(QRRenderer::readPNG(png)), content.bytes);
        // One pixel a module is below what the detector reads unaided.
        EXPECT_EQ(QRReader::decode(QRRenderer::makeImage(content.bytes, 1)), content.bytes);
    }
}

// The scale-8 image must be the scale-1 image with each pixel grown into an 8x8 block, so every
// scale-8 pixel is compared with the scale-1 pixel at (x/8, y/8).
TEST(QRRendererTests, ImagesAreOpaqueBlackOnWhiteWithAQuietZoneAndScaleByWholePixels) {
    Bytes content = toBytes(pairingJson);
    RgbaImage one = QRRenderer::makeImage(content, 1);
    RgbaImage eight = QRRenderer::makeImage(content, 8);

    ASSERT_EQ(one.width, one.height);
    ASSERT_EQ(eight.width, 8 * one.width);
    ASSERT_EQ(eight.height, 8 * one.height);
    ASSERT_EQ(one.pixels.size(), one.width * one.height * 4);
    ASSERT_EQ(eight.pixels.size(), eight.width * eight.height * 4);
    // Symbols are 21 + 4k modules wide, plus four modules of quiet zone on each side.
    EXPECT_EQ((one.width - 8 - 21) % 4, 0u);

    // Pixels are row-major RGBA, so pixel (x, y) starts at byte (y*width + x)*4; at width 29,
    // pixel (1, 2) starts at byte 236.
    auto pixel = [](const RgbaImage& image, std::size_t x, std::size_t y) {
        const std::uint8_t* p = &image.pixels[(y * image.width + x) * 4];
        return Bytes(p, p + 4);
    };
    const Bytes black{0, 0, 0, 255};
    const Bytes white{255, 255, 255, 255};
    for (std::size_t y = 0; y < eight.height; ++y) {
        for (std::size_t x = 0; x < eight.width; ++x) {
            Bytes expected = pixel(one, x / 8, y / 8);
            // Every module is pure black or pure white at full alpha, with no greys left by
            // scaling.
            ASSERT_TRUE(expected == black || expected == white) << x / 8 << "," << y / 8;
            ASSERT_EQ(pixel(eight, x, y), expected) << x << "," << y;
        }
    }
    // The four outermost rows and columns are quiet zone, so the diagonal pixels 0 to 3 at both
    // top corners must be white.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(pixel(one, i, i), white) << "quiet zone";
        EXPECT_EQ(pixel(one, one.width - 1 - i, i), white) << "quiet zone";
    }
    // (4, 4) is the first pixel inside the quiet zone, the top-left finder's corner; width-5
    // mirrors it for the top-right finder.
    EXPECT_EQ(pixel(one, 4, 4), black) << "finder pattern corner";
    EXPECT_EQ(pixel(one, one.width - 5, 4), black) << "finder pattern corner";
}

// Each text line covers two pixel rows of the scale-1 image, one glyph per column, and the glyph
// shows which of the two halves are dark.
TEST(QRRendererTests, AsciiPairsPixelRowsIntoHalfBlocks) {
    Bytes content = toBytes(pairingJson);
    RgbaImage image = QRRenderer::makeImage(content, 1);
    std::string text = QRRenderer::renderASCII(content);

    // 21 + 4k modules plus eight of quiet zone is always odd, so the last text line has no lower
    // row.
    ASSERT_EQ(image.height % 2, 1u) << "symbols always have an odd number of rows";
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');

    // Read the text back into pixels and compare with the image.
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits on line feeds; `start` ends one past the last line feed, so it equals the text size
    // only when the text ends with one.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "text after the last line feed";
    // For a height of 29 that is 15 lines, the last covering row 28 alone.
    ASSERT_EQ(lines.size(), (image.height + 1) / 2);

    // Each glyph maps to (upper dark, lower dark): space, lower half block, upper half block, full
    // block.
    const std::vector<std::pair<std::string, std::pair<bool, bool>>> glyphs{
        {" ", {false, false}}, {"\u2584", {false, true}}, {"\u2580", {true, false}}, {"\u2588", {true, true}}};
    // Only the red byte is read, below 128 meaning dark, which is enough because pixels are only
    // black or white.
    auto isDark = [&](std::size_t x, std::size_t y) { return image.pixels[(y * image.width + x) * 4] < 128; };
    for (std::size_t row = 0; row < lines.size(); ++row) {
        std::string_view line = lines[row];
        std::size_t column = 0;
        while (!line.empty()) {
            ASSERT_LT(column, image.width) << "line " << row << " is too long";
            std::size_t y = 2 * row;
            // Below the last row the lower half counts as light.
            bool lowerDark = y + 1 < image.height && isDark(column, y + 1);
            auto glyph =
                std::find_if(glyphs.begin(), glyphs.end(), [&](const auto& g) { return line.starts_with(g.first); });
            ASSERT_NE(glyph, glyphs.end()) << "unexpected character in line " << row;
            EXPECT_EQ(glyph->second, std::make_pair(isDark(column, y), lowerDark))
                << "line " << row << ", column " << column;
            // Glyphs are several UTF-8 bytes long, so the matched glyph's own length is removed
            // rather than one byte.
            line.remove_prefix(glyph->first.size());
            ++column;
        }
        EXPECT_EQ(column, image.width) << "line " << row;
    }
    // The last line covers row height-1 alone, so neither glyph with a dark lower half may appear
    // there.
    EXPECT_EQ(lines.back().find("\u2584"), std::string::npos) << "odd last row has no lower pixel";
    EXPECT_EQ(lines.back().find("\u2588"), std::string::npos) << "odd last row has no lower pixel";
}

// Fixes the case and exact message for empty or oversized content, out-of-range scales, images
// with no symbol or a short buffer, and PNG bytes that are not a PNG or are cut short.
TEST(QRRendererTests, FailuresGiveTheirCasesAndTexts) {
    using Case = QRRendererErrorCase;
    expectError<QRRendererError>([] { QRRenderer::makeImage({}, 8); }, Case::filterFailed,
                                 "CIFilter.qrCodeGenerator produced no output");
    expectError<QRRendererError>([] { QRRenderer::makeImage(Bytes(3000, 0x41), 8); }, Case::filterFailed,
                                 "CIFilter.qrCodeGenerator produced no output");
    expectError<QRRendererError>([] { QRRenderer::renderASCII({}); }, Case::filterFailed,
                                 "CIFilter.qrCodeGenerator produced no output");
    // Zero, negative and 1<<20 scales all fail at rendering rather than giving an image.
    for (int scale : {0, -8, 1 << 20}) {
        SCOPED_TRACE(scale);
        expectError<QRRendererError>([&] { QRRenderer::makeImage(toBytes("x"), scale); }, Case::renderFailed,
                                     "CIContext.createCGImage failed");
    }
    // An all-white and an all-black image both hold no symbol.
    expectError<QRRendererError>([] { QRReader::decode(solidImage(64, 0xFF)); }, Case::decodeFailed,
                                 "QR decode failed: no QR symbol found in image");
    expectError<QRRendererError>([] { QRReader::decode(solidImage(500, 0x00)); }, Case::decodeFailed,
                                 "QR decode failed: no QR symbol found in image");
    // Dropping one byte leaves the buffer one short of width*height*4, which both the reader and
    // the PNG writer must reject.
    RgbaImage truncated = QRRenderer::makeImage(toBytes("x"), 2);
    truncated.pixels.pop_back();
    expectError<QRRendererError>([&] { QRReader::decode(truncated); }, Case::decodeFailed,
                                 "QR decode failed: malformed image");
    expectError<QRRendererError>([&] { QRRenderer::pngData(truncated); }, Case::pngFailed,
                                 "CGImageDestination PNG write failed");

    Bytes png = QRRenderer::pngData(QRRenderer::makeImage(toBytes("x"), 2));
    // Half of a valid PNG must fail just as plain text does; only the message's prefix is fixed,
    // and the rest carries the reason the PNG could not be read.
    for (const Bytes& broken : {toBytes("not a png"), Bytes(png.begin(), png.begin() + png.size() / 2)}) {
        auto error = testing::thrownBy<QRRendererError>([&] { QRRenderer::readPNG(broken); });
        EXPECT_EQ(error.errorCase(), Case::decodeFailed);
        EXPECT_TRUE(std::string(error.what()).starts_with("QR decode failed: not a PNG image: ")) << error.what();
    }
}

// Fixture with a TempHome whose root holds an `out` folder, plus a scale-8 image of the pairing
// payload built for each test.
class QRFileTests : public ::testing::Test {
protected:
    testing::TempHome home;
    fs::path folder = home.root() / "out";
    RgbaImage image = QRRenderer::makeImage(toBytes(pairingJson), 8);

    void SetUp() override { fs::create_directory(folder); }

    // Reads a whole file in binary mode so the bytes compare exactly.
    static std::string contentOf(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(QRFileTests, PngFileIsPrivateFromItsFirstByteAndReadsBack) {
    // Under umask 0 a file made with default permissions would be readable by others, so the 0600
    // mode has to come from the writer itself.
    testing::UmaskScope openUmask(0);
    fs::path file = folder / "fernlatch-menu-pair-qr.png";
    QRRenderer::writePNG(image, file);

    EXPECT_EQ(modeOf(file), 0600u);
    std::string written = contentOf(file);
    EXPECT_EQ(toBytes(written), QRRenderer::pngData(image));
    EXPECT_EQ(QRReader::decode(QRRenderer::readPNG(asBytes(written))), toBytes(pairingJson));
}

// An existing file, a dangling link, a link to an existing file and a path under a missing folder
// are all refused with the same error, and none of them is changed.
TEST_F(QRFileTests, PngFileRefusesExistingNamesLinksAndMissingFolders) {
    fs::path existing = folder / "existing.png";
    std::ofstream(existing) << "keep me";
    fs::path victim = home.root() / "victim";
    fs::path dangling = folder / "dangling.png";
    fs::create_symlink(victim, dangling);
    fs::path linkToFile = folder / "link.png";
    fs::create_symlink(existing, linkToFile);

    for (const fs::path& file : {existing, dangling, linkToFile, folder / "missing" / "qr.png"}) {
        SCOPED_TRACE(file);
        expectError<QRRendererError>([&] { QRRenderer::writePNG(image, file); }, QRRendererErrorCase::pngFailed,
                                     "CGImageDestination PNG write failed");
    }
    EXPECT_EQ(contentOf(existing), "keep me");
    // The dangling link points at `victim`, so had the writer followed it, `victim` would now
    // exist.
    EXPECT_FALSE(fs::exists(victim)) << "the link was followed";
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

TEST_F(QRFileTests, ScratchFolderIsPrivateUnderTheRuntimeFolderAndGoesWithItsFiles) {
    // Umask 0777 would strip every permission from anything made with defaults, so 0700 shows that
    // the folder sets its own mode.
    testing::UmaskScope strictUmask(0777);
    fs::path where;
    {
        QRScratchFolder scratch;
        where = scratch.path();
        // The folder lies directly under the runtime folder, and a second scratch folder made
        // alongside gets a different path.
        EXPECT_EQ(where.parent_path(), home.runtimeDir());
        EXPECT_EQ(modeOf(where), 0700u);
        QRRenderer::writePNG(image, where / "fernlatch-menu-pair-qr.png");
        QRScratchFolder another;
        EXPECT_NE(another.path(), where);
    }
    // Once both scratch folders go out of scope, the folder and the PNG inside it are gone and the
    // runtime folder is empty.
    EXPECT_FALSE(fs::exists(where));
    EXPECT_TRUE(testing::entriesOf(home.runtimeDir()).empty());
}

TEST_F(QRFileTests, ScratchFolderNeedsARuntimeFolder) {
    // The variable is saved so it can be put back; both an unset variable and one naming a missing
    // folder must make construction fail.
    std::string saved = ::getenv("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_RUNTIME_DIR");
    expectError<QRRendererError>([] { QRScratchFolder scratch; }, QRRendererErrorCase::pngFailed,
                                 "CGImageDestination PNG write failed");
    ::setenv("XDG_RUNTIME_DIR", (home.root() / "gone").c_str(), 1);
    expectError<QRRendererError>([] { QRScratchFolder scratch; }, QRRendererErrorCase::pngFailed,
                                 "CGImageDestination PNG write failed");
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

}  // namespace
}  // namespace fernlatch
