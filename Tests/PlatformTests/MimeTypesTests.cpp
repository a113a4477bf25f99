#include "Platform/MimeTypes.h"

#include <gtest/gtest.h>

#include <utility>

namespace fernlatch::platform {
namespace {

TEST(MimeTypeForPath, KnownExtensionsInAnyCaseElseOctetStream) {
    const std::pair<const char*, const char*> cases[] = {
        {"/home/u/holiday.jpg", "image/jpeg"},
        {"holiday.JPG", "image/jpeg"},
        {"scan.Pdf", "application/pdf"},
        {"notes.txt", "text/plain"},
        {"clip.mp4", "video/mp4"},
        {"backup.tar.gz", "application/gzip"},
        {"app.apk", "application/vnd.android.package-archive"},
        {"README", "application/octet-stream"},
        {"data.unknownext", "application/octet-stream"},
        {".profile", "application/octet-stream"},
        {"trailing.", "application/octet-stream"},
        {"/dir.jpg/plain", "application/octet-stream"},
    };
    for (const auto& [path, mime] : cases) EXPECT_EQ(mimeTypeForPath(path), mime) << path;
}

}  // namespace
}  // namespace fernlatch::platform
