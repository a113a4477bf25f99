// The clip history: every clipboard text sent to a phone or received from one, newest first, kept in
// memory for the views and on disk as clips.json and its journal, clips.journal, beside it.
//
//     ClipHistory history(folders.clipsFile());               // starts reading the files
//     history.add(clip);                                       // the one way a clip enters the list
//     Subscription s = history.clips().subscribe([](const std::vector<Clip>& clips) { ... });
//     history.clear();                                         // the one way clips leave it
//     std::optional<Clip> onClipboard = history.clipOnClipboard(clipboardText);
//
// clips.json, the snapshot, is a JSON array of {"id", "text", "direction", "peerName", "peerPubkey", "date"}
// objects in list order, "peerPubkey" left out when absent and "date" in seconds since 1970; it is
// replaced whole, with mode 0600 in a 0700 folder (SecureFile). Every key but "peerPubkey" is required,
// "id" must be a UUID and "direction" "incoming" or "outgoing": one faulty entry makes the whole file
// unreadable, and an unreadable file gives no clips (logged as "clip history unreadable, starting empty: …")
// and is replaced by the next save. A missing file gives none silently.
//
// clips.journal holds the clips added since the snapshot was last written, oldest first, one object of
// clips.json's form per line, each line ended by "\n" (JsonLinesFile); it is created with mode 0600 and
// only ever appended to. The history is its clips newest first, then the snapshot's; a journal clip whose
// id the snapshot holds too is left out. A last line without its "\n" is the remains of an append cut short: it
// is left out with the rest kept ("clip history journal ends in an unfinished line, left out"). Any other
// faulty line makes the whole journal unreadable, as one faulty entry does the snapshot, and its clips are
// left out ("clip history journal unreadable, left out: …"); a journal read only in part would show a
// history with a hole in it. Such a journal is moved aside to clips.journal.damaged, the ones moved there
// before on to clips.journal.damaged.2 and so on (the last damagedKept are kept), so that the next save does
// not remove what they hold. A missing journal is the usual case.
// Only regular files are read (SecureFile): a pipe or a device in their place is unreadable. Reading
// changes no file but the damaged journal; after a fault the next save is a whole one.
//
// The file is read on the history's thread, so that a long history never holds up the start: the list
// is empty until the read lands on the main thread (isLoaded()), and clips recorded before that stay
// first, the file's after them. A save asked for before it waits for it, so the file never loses what it
// held. A history destroyed before its read landed, with no other change than clips added, stops the read
// and only appends those clips to the journal, so a quit does not wait for a long history to be read and
// written back.
//
// Saving is coalesced: every change made in one turn of the main loop costs one write when that turn
// ends. When the turn's only changes were add()s, that write appends the added clips to the journal;
// otherwise, or when the journal would pass journalBound clips, it is a whole save: clips.json is replaced
// with the list, then the journal is removed. A crash between those two steps leaves journal clips that the
// snapshot holds already, which reading skips by id (a clip the change removed from the journal comes
// back); the other order would lose the journal's clips instead. Writes run one at a time on a thread of
// the history's own, off the main thread, with a copy of what they write; a failed write is logged
// ("clip history save failed: …"), a failed snapshot keeps the journal, and the next save tries again,
// a whole one after a failed append.
// Destroying the history writes a save it still owes and waits for the writes under way.
//
// Main thread only, apart from the writer (the default is save()), which runs on the history's thread.
#pragma once

#include <QObject>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "FernLatchMenu/Models/Clip.h"
#include "FernLatchMenu/Models/Observable.h"
#include "Platform/BackgroundWriter.h"

namespace fernlatch::menu {

class ClipHistory : public QObject {
public:
    // What one save writes: the whole list, newest first, or the clips added since the last save, oldest
    // first, for the journal.
    struct Save {
        enum class Kind { whole, append };
        Kind kind;
        std::vector<Clip> clips;

        bool operator==(const Save&) const = default;
    };
    // Whether `save` was written.
    using Writer = std::function<bool(const Save& save, const std::filesystem::path& file)>;

    // Appends past this many journal clips compact instead (a whole save). A whole save of 10,000 clips
    // costs 70 to 150 ms of the history's thread (quiet to busy machine), so spread over the appends it
    // spares it adds at most 0.15 ms to each; a reader parses the journal's lines as fast as the snapshot's
    // entries and keeps a set of at most this many ids to skip those the snapshot holds; and the journal
    // holds only clips the list still has, so it never grows the files past the history's own size by
    // more than a crash's leftovers.
    static constexpr std::size_t journalBound = 1000;
    // Damaged journals kept aside, the newest first.
    static constexpr int damagedKept = 3;

    explicit ClipHistory(std::filesystem::path filePath, Writer writer = &ClipHistory::save);
    ~ClipHistory() override;

    // Newest first; changed by add() and clear() alone.
    const Published<std::vector<Clip>>& clips() const { return clips_; }

    const std::filesystem::path& filePath() const { return filePath_; }

    // Puts `clip` first and schedules its append to the journal.
    void add(Clip clip);

    // Empties the list and schedules its whole save.
    void clear();

    // Whether the file's clips are in the list.
    bool isLoaded() const { return loaded_; }

    // The newest clip whose text is `text` (canonically equal); none for an absent or empty text. It looks
    // up only the clips whose text has the same canonical form's hash, never all of them, and normalises
    // a text only the first time it is asked for in a row.
    std::optional<Clip> clipOnClipboard(const std::optional<std::string>& text) const;

    // The journal beside the snapshot `file`.
    static std::filesystem::path journalPath(const std::filesystem::path& file);

    // Writes `save` by write() or append(); false when that failed.
    static bool save(const Save& save, const std::filesystem::path& file);

    // Replaces the snapshot `file` with `clips`, then removes its journal; failures are logged, never
    // thrown, and a snapshot that could not be written keeps the journal. False when that failed.
    static bool write(const std::vector<Clip>& clips, const std::filesystem::path& file);

    // Appends `added`, oldest first, to the journal of the snapshot `file`; failures are logged, never
    // thrown. False when that failed.
    static bool append(const std::vector<Clip>& added, const std::filesystem::path& file);

protected:
    // Written by add(), clear() and the file's read; a subclass may fill it whole.
    Published<std::vector<Clip>> clips_{{}, nullptr, [this](const std::vector<Clip>&) { indexed_ = false; }};

private:
    enum class Owed { nothing, append, whole };

    // Each clip's place counted from the oldest, under its text's key.
    using Places = std::unordered_multimap<std::size_t, std::size_t>;

    // What the history's thread read: the clips, newest first, their index, and what the journal is worth.
    struct Read {
        std::vector<Clip> clips;
        Places placesByKey;
        std::size_t journalLines = 0;
        bool wholeSaveNeeded = false;  // a file was faulty or the journal has clips the snapshot holds
        bool stopped = false;          // the history went before the read ended: nothing was read
    };

    // Reads the files, or stops early once `stop` is set.
    static Read read(const std::filesystem::path& file, const std::atomic<bool>& stop);
    // The index of `list`, newest first, which `older` clips follow.
    static Places places(const std::vector<Clip>& list, std::size_t older = 0);
    void owe(Owed save);
    void saveNow();
    // Puts the file's clips after those recorded while it was read, then saves what is owed.
    void takeRead();

    const std::filesystem::path filePath_;
    const Writer writer_;
    Owed owed_ = Owed::nothing;
    std::size_t added_ = 0;         // clips add()ed since the last save, first in the list
    std::size_t journalLines_ = 0;  // lines the journal holds once the saves posted so far are written
    bool wholeSaveNeeded_ = false;  // the journal cannot be appended to as it is
    bool loaded_ = false;
    // clipOnClipboard's index. The read lands with the file's clips indexed on the history's thread, and
    // add() keeps it; any other change of the list leaves it to be built again when it is next needed.
    mutable Places placesByKey_;
    mutable bool indexed_ = false;
    // The text looked up last, its canonical form (none when it is ill-formed) and its key: the clipboard
    // is looked up again at every change of the list, and a long text is normalised once.
    mutable std::string lookedUp_;
    mutable std::optional<std::string> lookedUpForm_;
    mutable std::size_t lookedUpKey_ = 0;
    Read read_;  // written on the history's thread before the read lands, then main only
    std::atomic<bool> stopReading_{false};
    platform::BackgroundWriter io_;
};

}  // namespace fernlatch::menu
