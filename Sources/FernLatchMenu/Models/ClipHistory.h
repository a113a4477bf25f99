// The clip history: every clipboard text sent to a phone or received from one, newest first, kept in
// memory for the views and on disk as clips.json.
//
//     ClipHistory history(folders.clipsFile());               // starts reading the file
//     auto clips = history.clips.value();
//     clips.insert(clips.begin(), clip);
//     history.clips = clips;
//     history.scheduleSave();                                  // after every change
//     std::optional<Clip> onClipboard = history.clipOnClipboard(clipboardText);
//
// The file is a JSON array of {"id", "text", "direction", "peerName", "peerPubkey", "date"} objects in
// list order, "peerPubkey" left out when absent and "date" in seconds since 1970; it is replaced whole,
// with mode 0600 in a 0700 folder (SecureFile). Every key but "peerPubkey" is required, "id" must be a
// UUID and "direction" "incoming" or "outgoing": one faulty entry makes the whole file unreadable, and an
// unreadable file gives an empty history (logged as "clip history unreadable, starting empty: …") that the
// next save replaces. A missing file gives an empty history silently. The history has no size limit.
//
// The file is read on the history's thread, so that a long history never holds up the start: the list
// is empty until the read lands on the main thread (isLoaded()), and clips recorded before that stay
// first, the file's after them. A save asked for before it waits for it, so the file never loses what it
// held.
//
// Saving is coalesced: every change made in one turn of the main loop costs one write of the list as it
// is when that turn ends. Writes run one at a time on a thread of the history's own, off the main thread,
// with a copy of the list; a failed write is logged ("clip history save failed: …") and the next save
// tries again. Destroying the history writes a save it still owes and waits for the writes under way.
//
// Main thread only, apart from the writer (the default is write()), which runs on the history's thread.
#pragma once

#include <QObject>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchMenu/Models/Clip.h"
#include "FernLatchMenu/Models/Observable.h"
#include "Platform/BackgroundWriter.h"

namespace fernlatch::menu {

class ClipHistory : public QObject {
public:
    using Writer = std::function<void(const std::vector<Clip>& clips, const std::filesystem::path& file)>;

    explicit ClipHistory(std::filesystem::path filePath, Writer writer = &ClipHistory::write);
    ~ClipHistory() override;

    // Newest first. Every writer of the list calls scheduleSave() after its change.
    Published<std::vector<Clip>> clips;

    const std::filesystem::path& filePath() const { return filePath_; }

    void scheduleSave();

    // Whether the file's clips are in the list.
    bool isLoaded() const { return loaded_; }

    // The newest clip whose text is `text` (canonically equal); none for an absent or empty text.
    std::optional<Clip> clipOnClipboard(const std::optional<std::string>& text) const;

    // Encodes `clips` and replaces `file` with them; failures are logged, never thrown.
    static void write(const std::vector<Clip>& clips, const std::filesystem::path& file);

private:
    void saveNow();
    // Puts the file's clips after those recorded while it was read, then saves what is owed.
    void takeRead();

    const std::filesystem::path filePath_;
    const Writer writer_;
    bool saveScheduled_ = false;
    bool loaded_ = false;
    std::vector<Clip> read_;  // written on the history's thread before the read lands, then main only
    platform::BackgroundWriter io_;
};

}  // namespace fernlatch::menu
