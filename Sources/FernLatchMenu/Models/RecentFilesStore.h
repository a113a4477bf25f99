// The recent files on disk: recent-files.json, read once at start and replaced after every recorded file.
//
//     std::vector<FileLog> recent = RecentFilesStore::load(file, receiveFolder, 50);   // off the main thread
//     RecentFilesStore::save(file, recent);
//
// The file is a JSON array of {"path", "bytes", "date", "sent", "peerName", "peerPubkey"} objects, newest
// first, "date" in seconds since 1970 and "peerPubkey" left out when absent; it is replaced whole with
// mode 0600 in a 0700 folder (SecureFile). Every key but "peerPubkey" is required, and one faulty entry
// makes the whole file unreadable. Entry ids are not stored: every read gives new ones. A path or a name
// that is not UTF-8 is saved lossily (ill-formed bytes as U+FFFD); such a path then names nothing and is
// left out by the next load.
//
// The store holds no state and takes no lock; its one caller (the application state) calls it on one
// serial thread, so reads and writes never overlap. Nothing here throws: failures are logged under
// "recent-files".
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "FernLatchMenu/Models/FileLog.h"

namespace fernlatch::menu {

class RecentFilesStore {
public:
    // The entries of `file` whose path still names something, in file order, at most `limit`. When the
    // file is missing or cannot be read, or (logged as "recent files unreadable: …") does not decode,
    // a first list seeded from `receiveFolder` instead: its regular files, newest modification first
    // (equal times in listing order), at most `limit`, as received entries without a phone; hidden files,
    // folders and the partial files of unfinished transfers (*.partial, *.partial.meta.json) are left out.
    // A readable file is never seeded, even when it holds no entry that still exists.
    static std::vector<FileLog> load(const std::filesystem::path& file, const std::filesystem::path& receiveFolder,
                                     std::size_t limit);

    // Replaces `file` with `entries` as they are; a failure is logged as "recent files save failed: …".
    static void save(const std::filesystem::path& file, const std::vector<FileLog>& entries);
};

}  // namespace fernlatch::menu
