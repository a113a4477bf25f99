// What a phone's camera reads from a QR image, for tests: the bytes of the first QR symbol in it.
//
//     Bytes read = QRReader::decode(QRRenderer::readPNG(pngBytes));
//
// The programs only ever write QR codes, so the detector (zbar) is linked by the tests alone and never
// becomes a dependency of the installed programs. Images too small for the detector (a module of one or
// two pixels) are enlarged first; pixels are seen as on a white page. No state; any thread may call it.
#pragma once

#include "FernLatchCore/QRRenderer.h"
#include "Platform/Bytes.h"

namespace fernlatch::testing {

class QRReader {
public:
    // Throws QRRendererError decodeFailed("no QR symbol found in image") when there is none,
    // decodeFailed with another reason when the image is malformed or the detector fails.
    static Bytes decode(const RgbaImage& image);
};

}  // namespace fernlatch::testing
