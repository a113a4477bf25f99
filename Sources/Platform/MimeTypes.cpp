#include "Platform/MimeTypes.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string_view>

namespace fernlatch::platform {

std::string mimeTypeForPath(const std::filesystem::path& file) {
    static const std::map<std::string, std::string, std::less<>> types{
        {"7z", "application/x-7z-compressed"},
        {"aac", "audio/aac"},
        {"apk", "application/vnd.android.package-archive"},
        {"avi", "video/x-msvideo"},
        {"bmp", "image/bmp"},
        {"csv", "text/csv"},
        {"doc", "application/msword"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"epub", "application/epub+zip"},
        {"flac", "audio/flac"},
        {"gif", "image/gif"},
        {"gz", "application/gzip"},
        {"heic", "image/heic"},
        {"htm", "text/html"},
        {"html", "text/html"},
        {"ics", "text/calendar"},
        {"jpeg", "image/jpeg"},
        {"jpg", "image/jpeg"},
        {"js", "text/javascript"},
        {"json", "application/json"},
        {"m4a", "audio/mp4"},
        {"md", "text/markdown"},
        {"mkv", "video/x-matroska"},
        {"mov", "video/quicktime"},
        {"mp3", "audio/mpeg"},
        {"mp4", "video/mp4"},
        {"odp", "application/vnd.oasis.opendocument.presentation"},
        {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
        {"odt", "application/vnd.oasis.opendocument.text"},
        {"ogg", "audio/ogg"},
        {"opus", "audio/opus"},
        {"pdf", "application/pdf"},
        {"png", "image/png"},
        {"ppt", "application/vnd.ms-powerpoint"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"rtf", "application/rtf"},
        {"svg", "image/svg+xml"},
        {"tar", "application/x-tar"},
        {"tif", "image/tiff"},
        {"tiff", "image/tiff"},
        {"txt", "text/plain"},
        {"vcf", "text/vcard"},
        {"wav", "audio/wav"},
        {"webm", "video/webm"},
        {"webp", "image/webp"},
        {"xls", "application/vnd.ms-excel"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"xml", "application/xml"},
        {"zip", "application/zip"},
    };
    // A name that only starts with a dot (".profile") has no extension.
    std::string extension = file.extension().string();
    if (extension.size() > 1) {
        std::transform(extension.begin() + 1, extension.end(), extension.begin() + 1,
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (auto found = types.find(std::string_view(extension).substr(1)); found != types.end()) return found->second;
    }
    return "application/octet-stream";
}

}  // namespace fernlatch::platform
