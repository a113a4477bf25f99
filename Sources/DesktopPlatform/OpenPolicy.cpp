/*
 * Decides whether a received file may be opened by checking, in turn, the file's own metadata, the
 * MIME type its name gives, and the type sniffed from its first bytes; any failed check or read
 * error answers no.
 */
#include "DesktopPlatform/OpenPolicy.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "Platform/MimeTypes.h"
#include "Platform/SecureFile.h"

namespace fernlatch::platform {

namespace {

// The allow-list by name: any image, video or audio subtype, and three exact document types.
bool viewable(std::string_view mime) {
    return mime.starts_with("image/") || mime.starts_with("video/") || mime.starts_with("audio/") ||
           mime == "application/pdf" || mime == "text/plain" || mime == "text/markdown";
}

bool runnable(std::string_view mime) {
    static constexpr std::array<std::string_view, 7> types = {"application/x-desktop",
                                                              "application/x-shellscript",
                                                              "application/x-executable",
                                                              "application/x-ms-dos-executable",
                                                              "text/html",
                                                              "application/xhtml+xml",
                                                              "image/svg+xml"};
    return std::ranges::find(types, mime) != types.end();
}

}  // namespace

bool isSafeToOpen(const std::filesystem::path& file) {
    struct stat status {};
    // lstat describes a link itself, so a symbolic link fails S_ISREG instead of being judged by
    // its target.
    if (::lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    if ((status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return false;
    const std::string byName = mimeTypeForPath(file);
    // image/svg+xml passes viewable through its image/ prefix, so runnable must still exclude it
    // here.
    if (!viewable(byName) || runnable(byName)) return false;
    try {
        return !runnable(mimeTypeForContent(SecureFile::readPrefix(file, contentSniffLength)));
    } catch (const FileError&) {
        return false;
    }
}

}  // namespace fernlatch::platform
