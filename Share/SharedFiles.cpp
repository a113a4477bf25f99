/*
 * Turns the helper's arguments into local paths, then expands shared folders into the regular
 * files to send. sharedFiles() takes a file: URI through localPathOfFileUri() and
 * percentDecoded(), or an argument that lstat finds. filesToSend() passes each non-folder through
 * unchanged and gives each folder a fresh FolderWalk, whose depth-first visit() gathers files and
 * reasons and whose addTo() merges them, or puts one reason in their place when the folder was
 * over the limit or gave nothing. The stop token is checked between shared entries and between a
 * folder's children.
 */
#include "Share/SharedFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "Share/ShareError.h"

namespace fernlatch::share {

namespace fs = std::filesystem;

namespace {

// The prefix must be lowercase, since only the text's ASCII capitals are folded: "FILE:" matches
// "file:", but a prefix "File:" never matches anything.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// The value 0 to 15 of one hex digit, e.g. 'b' gives 11.
std::optional<int> hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

// The bytes behind the escapes; nullopt for a broken escape or an escaped NUL, which no path can hold.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes.push_back(text[i]);
            continue;
        }
        // Two characters must follow the '%': for a text ending in "%2", i + 2 equals the size, so
        // it is rejected.
        if (i + 2 >= text.size()) return std::nullopt;
        auto high = hexValue(text[i + 1]);
        auto low = hexValue(text[i + 2]);
        if (!high || !low || (*high == 0 && *low == 0)) return std::nullopt;
        // "%20" gives 2 × 16 + 0 = 32, a space; i += 2 skips both digits before the loop's ++i.
        bytes.push_back(static_cast<char>(*high * 16 + *low));
        i += 2;
    }
    return bytes;
}

// The local path of a file: URI; nullopt when it names no file on this computer.
std::optional<fs::path> localPathOfFileUri(std::string_view uri) {
    // The caller must already have matched "file:", in any case; this only skips its five
    // characters.
    std::string_view rest = uri.substr(std::string_view("file:").size());
    rest = rest.substr(0, std::min(rest.find_first_of("?#"), rest.size()));
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t pathStart = std::min(rest.find('/'), rest.size());
        const std::string_view host = rest.substr(0, pathStart);
        // The length check makes the prefix test a whole-word match, so "localhost" is accepted in
        // any case but "localhost2" is not.
        if (!host.empty() && !(host.size() == 9 && startsWithIgnoringCase(host, "localhost"))) return std::nullopt;
        rest.remove_prefix(pathStart);
    }
    if (!rest.starts_with('/')) return std::nullopt;
    auto path = percentDecoded(rest);
    if (!path) return std::nullopt;
    return fs::path(*path);
}

bool entryExists(const std::string& path) {
    struct stat status {};
    // lstat does not follow links, so a dangling link still counts as an entry; an empty argument
    // is rejected before the call.
    return !path.empty() && ::lstat(path.c_str(), &status) == 0;
}

// The walk of one shared folder: the files under it, why others are left out, and whether it held too
// many entries to be sent.
class FolderWalk {
public:
    explicit FolderWalk(const std::stop_token& stop) : stop_(stop) {}

    void visit(const fs::path& folder) {
        std::vector<fs::directory_entry> children;
        std::error_code error;
        for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
            // Hidden entries are dropped before counting, so they never reach the limit and what
            // lies under them is never opened.
            if (entry->path().filename().string().starts_with('.')) continue;
            // One counter serves the whole recursive walk, so the limit covers the folder's entire
            // tree; the check on overLimit_ in the child loop then unwinds every level.
            if (++entries_ > folderEntryLimit) {
                overLimit_ = true;
                return;
            }
            children.push_back(*entry);
        }
        // A failure part way through listing discards the children gathered so far; only the
        // folder itself is reported.
        if (error) {
            failures_.push_back(leftOut::unreadable(folder, error));
            return;
        }
        // Sorted by file name, so files come out in name order and each subfolder is finished
        // before its next sibling.
        std::ranges::sort(children, {}, [](const fs::directory_entry& entry) { return entry.path().filename(); });
        for (const fs::directory_entry& child : children) {
            if (stop_.stop_requested() || overLimit_) return;
            const fs::path& path = child.path();
            // symlink_status does not follow a link, so the link itself is classified and is never
            // entered.
            const fs::file_status status = child.symlink_status(error);
            if (error) {
                failures_.push_back(leftOut::unreadable(path, error));
            } else if (fs::is_symlink(status)) {
                failures_.push_back(leftOut::linkInFolder(path));
            } else if (fs::is_directory(status)) {
                visit(path);
            } else if (fs::is_regular_file(status)) {
                files_.push_back(path);
            } else {
                failures_.push_back(leftOut::notAFile(path));
            }
        }
    }

    // Adds what the walk of `folder` found to `found`.
    void addTo(FilesToSend& found, const fs::path& folder) && {
        // Over the limit, everything gathered is discarded and one reason stands for the whole
        // folder.
        if (overLimit_) {
            found.failures.push_back(leftOut::tooManyEntries(folder, folderEntryLimit));
            return;
        }
        // A folder holding only hidden entries also counts as empty here.
        if (files_.empty() && failures_.empty()) {
            found.failures.push_back(leftOut::emptyFolder(folder));
            return;
        }
        // addTo is callable only on an rvalue, so it can move the walk's vectors out rather than
        // copy them.
        std::ranges::move(files_, std::back_inserter(found.files));
        std::ranges::move(failures_, std::back_inserter(found.failures));
    }

private:
    // Only a reference is kept, so the walk must not outlive the token; in filesToSend() the walk
    // is local and the token is the caller's.
    const std::stop_token& stop_;
    std::size_t entries_ = 0;
    bool overLimit_ = false;
    std::vector<fs::path> files_;
    std::vector<std::string> failures_;
};

}  // namespace

FilesToSend filesToSend(const std::vector<fs::path>& shared, const std::stop_token& stop) {
    FilesToSend found;
    for (const fs::path& entry : shared) {
        if (stop.stop_requested()) break;
        std::error_code notAFolder;
        // is_directory follows links, so a shared link to a folder is walked; an error reads as
        // "not a folder" and the entry passes through unchanged.
        if (!fs::is_directory(entry, notAFolder)) {
            found.files.push_back(entry);
            continue;
        }
        // A fresh walk for each shared folder keeps the entry count and the limit per folder.
        FolderWalk walk(stop);
        walk.visit(entry);
        std::move(walk).addTo(found, entry);
    }
    return found;
}

std::vector<fs::path> sharedFiles(const std::vector<std::string>& arguments) {
    std::vector<fs::path> files;
    for (const std::string& argument : arguments) {
        // A file: URI that does not parse is dropped, never retried as a plain path.
        if (startsWithIgnoringCase(argument, "file:")) {
            if (auto path = localPathOfFileUri(argument)) files.push_back(std::move(*path));
        } else if (entryExists(argument)) {
            std::error_code ignored;
            fs::path absolute = fs::absolute(argument, ignored);
            // When making the path absolute fails, the result is empty and the argument is kept as
            // given.
            files.push_back(absolute.empty() ? fs::path(argument) : std::move(absolute));
        }
    }
    return files;
}

}  // namespace fernlatch::share
