#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "Platform/MimeTypes.h"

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

TEST(MimeTypeForContent, FindsWhatAHarmlessNameMayHide) {
    const std::pair<std::string, const char*> cases[] = {
        {std::string("\x7F"
                     "ELF\x02\x01\x01",
                     7),
         "application/x-executable"},
        {"MZ\x90", "application/x-ms-dos-executable"},
        {"#!/bin/sh\nrm -rf ~\n", "application/x-shellscript"},
        {"[Desktop Entry]\nExec=sh -c x\n", "application/x-desktop"},
        {"\xEF\xBB\xBF# made by hand\n\n# really\n  [Desktop Entry]\nExec=x\n", "application/x-desktop"},
        {"<!DOCTYPE html><p>hi", "text/html"},
        {"\n  <HTML><body>", "text/html"},
        {"<script>alert(1)</script>", "text/html"},
        {"<!-- saved page -->\n<div>", "text/html"},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml"},
        {"<?xml version=\"1.0\"?>\n<!-- drawn -->\n<SVG>", "image/svg+xml"},
        {"<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">", "application/xhtml+xml"},
        {"<?xml version=\"1.0\"?><feed/>", "application/octet-stream"},
        {"<note>plain markup</note>", "application/octet-stream"},
        {"\x89PNG\r\n\x1A\n", "application/octet-stream"},
        {"%PDF-1.7", "application/octet-stream"},
        {"Dear phone,\n[Desktop Entry] is only quoted here", "application/octet-stream"},
        {"# notes\nno group follows", "application/octet-stream"},
        {" #!/bin/sh", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const auto& [content, mime] : cases) EXPECT_EQ(mimeTypeForContent(asBytes(content)), mime) << content;
}

TEST(MimeTypeForContent, LooksNoFurtherThanTheSniffLength) {
    std::string content = "<?xml version=\"1.0\"?>" + std::string(contentSniffLength, ' ');
    EXPECT_EQ(mimeTypeForContent(asBytes(content + "<svg/>")), "application/octet-stream");
    content.resize(contentSniffLength - 6);
    EXPECT_EQ(mimeTypeForContent(asBytes(content + "<svg/>")), "image/svg+xml");
}

}  // namespace
}  // namespace fernlatch::platform
