// The files of one send, in their order, fixed from its start: the one list of them that the send, its
// caller and the card share. Each file is ready to send, left out, or still coming: a list the user chose is
// ready from the start; a share helper's batch is handed over file by file while it is copied, and the one
// who watches the batch (the outbox watcher) settles each file as it learns of it, in order, and the rest at
// once when the helper is done or gone. The sender waits for the next file and is woken when it settles.
//
//     auto chosen = std::make_shared<BatchFiles>(paths);                       // every file ready
//     auto shared = BatchFiles::coming(copies, plannedSizes, {.folder = batch->path()}, batch);
//     shared->settleNext({true, false});        // the first two: handed over, and passed over
//     shared->settleRest(false);                // the helper stopped: the rest never comes
//
// A send that is kept on disk (a share batch, a popover send) notes in its folder each file as it reaches
// each phone (ShareOutbox::recordSent), by the name the record knows it by, so that a send the end of the
// program cut off sends each phone only the rest at the next start.
//
// The files of a share batch are its copies, which lie directly in its folder: that folder, held open since
// the batch was read (platform::Folder), is where they are read and the record written, each file reached
// by its name in it. The files of a send of the user's own are reached by their paths.
//
// Thread-safe: the files and the record never change; a file's state only moves on from coming, in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Folder.h"

namespace fernlatch {

class BatchFiles {
public:
    enum class State { coming, ready, absent };

    // Where a send kept on disk notes what reached each phone.
    struct Record {
        std::filesystem::path folder;
        // Each file noted by its whole path (a send of the user's own files), not by its name in the folder
        // (a batch's copies).
        bool byPath = false;
    };

    // Keeps a waiter for as long as it lives.
    class Watch {
    public:
        Watch() = default;
        ~Watch();
        Watch(Watch&& other) noexcept : files_(std::exchange(other.files_, nullptr)) {}
        Watch& operator=(Watch&&) = delete;
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        friend class BatchFiles;
        explicit Watch(BatchFiles* files) : files_(files) {}
        BatchFiles* files_ = nullptr;
    };

    // Every file ready. Files that lie directly in `folder` (a share batch's copies) are reached through it;
    // a record kept then is the one in `folder`.
    explicit BatchFiles(std::vector<std::filesystem::path> files, std::optional<Record> record = std::nullopt,
                        std::shared_ptr<const platform::Folder> folder = nullptr);

    // Every file coming; `plannedSizes` holds the size each had when it was planned (one per file), or is
    // empty.
    static std::shared_ptr<BatchFiles> coming(std::vector<std::filesystem::path> files,
                                              std::vector<std::int64_t> plannedSizes,
                                              std::optional<Record> record = std::nullopt,
                                              std::shared_ptr<const platform::Folder> folder = nullptr);

    BatchFiles(const BatchFiles&) = delete;
    BatchFiles& operator=(const BatchFiles&) = delete;

    std::size_t size() const { return files_.size(); }
    const std::filesystem::path& file(std::size_t index) const { return files_[index]; }
    // The folder the files are reached through, their names in it; none for files reached by their paths.
    const std::shared_ptr<const platform::Folder>& folder() const { return folder_; }
    // The size a file had when its batch was planned, where known.
    std::optional<std::int64_t> plannedSize(std::size_t index) const;
    // The size file `index` has now, when it is a regular file: through the batch's folder (never through a
    // link) when it has one, else by its path, links followed as a size shown always was. Blocking.
    std::optional<std::int64_t> sizeNow(std::size_t index) const;

    // How many files, from the first on, are ready or absent.
    std::size_t settled() const;
    State state(std::size_t index) const;

    // Settles the files after those settled, in order: ready (true) or absent (false). Wakes the waiter.
    void settleNext(const std::vector<bool>& ready);
    // Settles every file still coming as ready or absent, as `isReady` says of each. Wakes the waiter.
    void settleRest(const std::function<bool(std::size_t index)>& isReady);

    // Calls `changed` (on the thread that settles) after each change, until the watch goes; one waiter at
    // a time. It runs outside the lock and may run just as its watch goes, so it holds only what outlives
    // that (a post to the waiter's strand, say).
    [[nodiscard]] Watch watch(std::function<void()> changed);

    // Notes in the send's record, when it keeps one, that file `index` reached the phone of key `pubkey`.
    // Blocking (one append); failures are swallowed, as ShareOutbox::recordSent says.
    void noteSent(std::size_t index, const std::string& pubkey) const;
    // The name file `index` has in the record.
    std::string recordName(std::size_t index) const;

private:
    BatchFiles(std::vector<std::filesystem::path> files, std::vector<std::int64_t> plannedSizes,
               std::optional<Record> record, std::shared_ptr<const platform::Folder> folder, State initial);

    void changed(std::unique_lock<std::mutex>& guard);

    const std::vector<std::filesystem::path> files_;
    const std::vector<std::int64_t> plannedSizes_;
    const std::optional<Record> record_;
    const std::shared_ptr<const platform::Folder> folder_;
    mutable std::mutex lock_;
    std::vector<State> states_;     // under lock_
    std::size_t settled_ = 0;       // under lock_
    std::function<void()> waiter_;  // under lock_
};

}  // namespace fernlatch
