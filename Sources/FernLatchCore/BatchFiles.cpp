/*
 * Holds a send's file list, fixed at construction, together with a state per file under lock_.
 * settled_ counts the prefix of files that are ready or absent. settleNext and settleRest extend
 * that prefix, then call the single waiter outside the lock through changed. A Watch clears that
 * waiter when it goes. sizeNow and noteSent reach files through the batch's folder when there is
 * one, and by path otherwise.
 */
#include "FernLatchCore/BatchFiles.h"

#include <sys/stat.h>

#include <utility>

#include "FernLatchCore/ShareOutbox.h"

namespace fernlatch {

BatchFiles::Watch::~Watch() {
    // A default or moved-from watch holds no waiter.
    if (files_ == nullptr) return;
    const std::lock_guard guard(files_->lock_);
    files_->waiter_ = nullptr;
}

BatchFiles::BatchFiles(std::vector<std::filesystem::path> files, std::optional<Record> record,
                       std::shared_ptr<const platform::Folder> folder)
    : BatchFiles(std::move(files), {}, std::move(record), std::move(folder), State::ready) {}

BatchFiles::BatchFiles(std::vector<std::filesystem::path> files, std::vector<std::int64_t> plannedSizes,
                       std::optional<Record> record, std::shared_ptr<const platform::Folder> folder, State initial)
    : files_(std::move(files)),
      plannedSizes_(plannedSizes.size() == files_.size() ? std::move(plannedSizes) : std::vector<std::int64_t>()),
      record_(std::move(record)), folder_(std::move(folder)), states_(files_.size(), initial),
      settled_(initial == State::coming ? 0 : files_.size()) {}

std::shared_ptr<BatchFiles> BatchFiles::coming(std::vector<std::filesystem::path> files,
                                               std::vector<std::int64_t> plannedSizes, std::optional<Record> record,
                                               std::shared_ptr<const platform::Folder> folder) {
    return std::shared_ptr<BatchFiles>(
        new BatchFiles(std::move(files), std::move(plannedSizes), std::move(record), std::move(folder), State::coming));
}

std::optional<std::int64_t> BatchFiles::plannedSize(std::size_t index) const {
    if (plannedSizes_.empty()) return std::nullopt;
    return plannedSizes_[index];
}

std::optional<std::int64_t> BatchFiles::sizeNow(std::size_t index) const {
    // The folder is asked by file name and never follows a link; ::stat follows links. A directory
    // or a missing file gives no size.
    struct stat status {};
    const bool found = folder_ ? folder_->entry(files_[index].filename().string(), status)
                               : ::stat(files_[index].c_str(), &status) == 0;
    if (!found || !S_ISREG(status.st_mode)) return std::nullopt;
    return static_cast<std::int64_t>(status.st_size);
}

std::size_t BatchFiles::settled() const {
    const std::lock_guard guard(lock_);
    return settled_;
}

BatchFiles::State BatchFiles::state(std::size_t index) const {
    const std::lock_guard guard(lock_);
    return states_[index];
}

void BatchFiles::settleNext(const std::vector<bool>& ready) {
    std::unique_lock guard(lock_);
    for (const bool isReady : ready) {
        // Flags beyond the unsettled files are ignored. With 3 files and 1 settled, {true, false,
        // true} sets files 1 and 2 and drops the last flag.
        if (settled_ == states_.size()) break;
        states_[settled_++] = isReady ? State::ready : State::absent;
    }
    changed(guard);
}

void BatchFiles::settleRest(const std::function<bool(std::size_t index)>& isReady) {
    std::unique_lock guard(lock_);
    // isReady runs under lock_, so it must not call settled() or state() on this batch.
    for (; settled_ < states_.size(); ++settled_) states_[settled_] = isReady(settled_) ? State::ready : State::absent;
    changed(guard);
}

void BatchFiles::changed(std::unique_lock<std::mutex>& guard) {
    // The waiter is copied under the lock so that watch or ~Watch can replace it while the copy
    // runs unlocked.
    const std::function<void()> waiter = waiter_;
    guard.unlock();
    if (waiter) waiter();
}

BatchFiles::Watch BatchFiles::watch(std::function<void()> changed) {
    const std::lock_guard guard(lock_);
    // Replaces any earlier waiter.
    waiter_ = std::move(changed);
    return Watch(this);
}

std::string BatchFiles::recordName(std::size_t index) const {
    return record_ && record_->byPath ? files_[index].string() : files_[index].filename().string();
}

void BatchFiles::noteSent(std::size_t index, const std::string& pubkey) const {
    if (!record_) return;
    // The folder of a send of the user's own files is the program's, opened afresh for each note.
    const auto folder = folder_ ? folder_ : platform::Folder::open(record_->folder);
    if (folder) ShareOutbox::recordSent(*folder, pubkey, recordName(index));
}

}  // namespace fernlatch
