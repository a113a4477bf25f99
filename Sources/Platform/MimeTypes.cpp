#include "Platform/MimeTypes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <string_view>

namespace fernlatch::platform {

namespace {

constexpr std::string_view unknownType = "application/octet-stream";

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The text after a UTF-8 byte-order mark and white space.
std::string_view textStart(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const auto start = text.find_first_not_of(" \t\r\n");
    return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

// A desktop entry may open with comment lines and blank lines before its group.
bool isDesktopEntry(std::string_view text) {
    while (text.starts_with('#')) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos) return false;
        text = textStart(text.substr(end + 1));
    }
    return text.starts_with("[Desktop Entry]");
}

std::string_view markupType(std::string_view text) {
    if (!text.starts_with('<')) return unknownType;
    const std::string lower = lowerCase(text);
    if (lower.find("<svg") != std::string::npos) return "image/svg+xml";
    if (lower.starts_with("<?xml")) {
        return lower.find("<html") != std::string::npos ? "application/xhtml+xml" : unknownType;
    }
    static constexpr std::array<std::string_view, 8> htmlOpenings = {"<!doctype html", "<html",   "<head",  "<body",
                                                                     "<script",        "<iframe", "<title", "<!--"};
    const bool html = std::ranges::any_of(
        htmlOpenings, [&](std::string_view opening) { return std::string_view(lower).starts_with(opening); });
    return html ? "text/html" : unknownType;
}

}  // namespace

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
    const std::string extension = lowerCase(file.extension().string());
    if (extension.size() > 1) {
        if (auto found = types.find(std::string_view(extension).substr(1)); found != types.end()) return found->second;
    }
    return std::string(unknownType);
}

std::string mimeTypeForContent(ByteView prefix) {
    const std::string_view bytes = asText(prefix.first(std::min(prefix.size(), contentSniffLength)));
    if (bytes.starts_with("\x7F"
                          "ELF"))
        return "application/x-executable";
    if (bytes.starts_with("MZ")) return "application/x-ms-dos-executable";
    if (bytes.starts_with("#!")) return "application/x-shellscript";
    const std::string_view text = textStart(bytes);
    if (isDesktopEntry(text)) return "application/x-desktop";
    return std::string(markupType(text));
}

}  // namespace fernlatch::platform
