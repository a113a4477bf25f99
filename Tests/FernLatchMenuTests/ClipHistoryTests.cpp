/*
 * Tests ClipHistory, a list of clips kept on disk as a JSON array snapshot (clips.json) with an
 * append-only journal of one JSON line per clip (clips.journal) beside it. Each test builds clips
 * with clip() and opens a ClipHistory on a path under its own temporary home. Some pass a save
 * function that records each Save before handing it to ClipHistory::save, so the test sees which
 * kind of write happened. Results are checked by opening a fresh history and waiting in loaded()
 * for its read to finish. The tests cover batching of adds per event-loop turn, compaction at
 * journalBound, recovery from damaged journals, clips added before the read lands, lookup by
 * canonically equal text, and logging of faulty files and failed writes.
 */
#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchMenu/Models/ClipHistory.h"
#include "Platform/SecureFile.h"
#include "Platform/Uuid.h"
#include "Support/FileChecks.h"
#include "Support/LogCapture.h"
#include "Support/TempHome.h"
#include "SupportQt/CoreApplication.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitUntil;

namespace fs = std::filesystem;
using nlohmann::json;
using testing::entriesOf;
using testing::modeOf;

// Each clip gets a fresh random UUID, so two clips with the same text still compare unequal. The
// date is 1718000000 s plus 250 µs, which line() and the snapshot checks write as
// 1718000000.00025.
Clip clip(std::string text, Clip::Direction direction = Clip::Direction::incoming,
          std::optional<std::string> pubkey = "key-1") {
    return Clip{.id = platform::randomUuidString(),
                .text = std::move(text),
                .direction = direction,
                .peerName = "Pixel 8",
                .peerPubkey = std::move(pubkey),
                .date = Date(std::chrono::seconds(1718000000) + std::chrono::microseconds(250))};
}

class ClipHistoryTests : public ::testing::Test {
protected:
    ClipHistoryTests() { testing::ensureQtCore(); }

    // The snapshot and the journal share the FernLatch folder, so listing that folder shows which
    // of the two exist.
    fs::path file() const { return home_.dataHome() / "FernLatch" / "clips.json"; }
    fs::path journal() const { return home_.dataHome() / "FernLatch" / "clips.journal"; }

    // Throws if the snapshot is missing or is not JSON, so call it only after a whole save.
    json onDisk() const { return json::parse(asText(platform::SecureFile::readAll(file()))); }

    // Plants raw text as the snapshot without going through ClipHistory, so faulty content can be
    // tested.
    void writeFile(const std::string& text) const { platform::SecureFile::writeAtomically(file(), asBytes(text)); }

    // Builds one journal line by hand with the fixed fields of clip() and keys in sorted order.
    // The text is spliced in without JSON escaping, so callers pass only texts that need none.
    static std::string line(const Clip& clip) {
        return R"({"date":1718000000.00025,"direction":"incoming","id":")" + clip.id +
               R"(","peerName":"Pixel 8","peerPubkey":"key-1","text":")" + clip.text + "\"}\n";
    }

    // `history` once it has read its file; a long journal takes seconds on a loaded machine.
    static const ClipHistory& loaded(const ClipHistory& history) {
        // EXPECT rather than ASSERT, so a timeout records a failure but still returns the history
        // and the test goes on to report its own mismatches.
        EXPECT_TRUE(waitUntil([&] { return history.isLoaded(); }));
        return history;
    }

    testing::TempHome home_;
};

TEST_F(ClipHistoryTests, AddsOfOneTurnCostOneAppendToAPrivateJournalThatAWholeChangeEmpties) {
    using Save = ClipHistory::Save;
    std::vector<Save> writes;
    const Clip first = clip("first", Clip::Direction::outgoing);
    const Clip second = clip("second");
    const Clip third = clip("third", Clip::Direction::incoming, std::nullopt);
    // Wraps ClipHistory::save so the files are still written while every Save is recorded in
    // order.
    const auto recorded = [&](const Save& save, const fs::path& target) {
        writes.push_back(save);
        return ClipHistory::save(save, target);
    };
    {
        ClipHistory history(file(), recorded);
        EXPECT_TRUE(history.clips().value().empty());
        history.add(first);
        history.add(second);
        history.add(third);
        // One turn of the Qt event loop runs here, and the three adds made in this turn are
        // batched into the single append checked below.
        QCoreApplication::processEvents();
    }  // the history waits for its writer when it goes

    // The journal stores clips oldest first, unlike clips(), which lists them newest first.
    ASSERT_EQ(writes, (std::vector<Save>{{Save::Kind::append, {first, second, third}}}));
    EXPECT_EQ(modeOf(journal()), 0600);
    EXPECT_EQ(modeOf(journal().parent_path()), 0700);
    // Only appends have happened, so no snapshot exists yet.
    EXPECT_EQ(entriesOf(file().parent_path()), std::set<std::string>{"clips.journal"});
    const std::string lines = std::string(asText(platform::SecureFile::readAll(journal())));
    EXPECT_LT(lines.find(first.id), lines.find(second.id)) << "oldest first";
    EXPECT_LT(lines.find(second.id), lines.find(third.id)) << "oldest first";
    // third was made without a pubkey, so its line has no peerPubkey key. With keys sorted, "text"
    // closes the line.
    EXPECT_TRUE(lines.ends_with(R"("peerName":"Pixel 8","text":"third"})"
                                "\n"))
        << "no peerPubkey: " << lines;

    {
        ClipHistory history(file(), recorded);
        // The reread replays the journal over the snapshot and yields the clips newest first.
        EXPECT_EQ(loaded(history).clips().value(), (std::vector<Clip>{third, second, first})) << "restarted";
        // clear() makes this turn's save a whole one, and the adds that follow it join the same
        // save, newest first: second, third, first.
        history.clear();
        history.add(first);
        history.add(third);
        history.add(second);  // after a whole change in the same turn, each is part of the whole save
    }
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1], (Save{Save::Kind::whole, {second, third, first}}));
    // A whole save writes clips.json and removes the journal.
    EXPECT_EQ(entriesOf(file().parent_path()), std::set<std::string>{"clips.json"}) << "the journal is emptied";
    EXPECT_EQ(modeOf(file()), 0600);
    EXPECT_EQ(loaded(ClipHistory(file())).clips().value(), (std::vector<Clip>{second, third, first}));
    // Index 1 is third, made without a pubkey, so the snapshot leaves the key out just as the
    // journal does.
    EXPECT_EQ(onDisk()[1].contains("peerPubkey"), false);
    EXPECT_EQ(onDisk()[0]["peerPubkey"], "key-1");
    EXPECT_EQ(onDisk()[2]["direction"], "outgoing");
    EXPECT_EQ(onDisk()[2]["date"], 1718000000.00025);
}

// journalBound adds in one turn still make a single append. The next history counts the journal
// lines it read, so one more add passes the bound and the clips are saved whole.
TEST_F(ClipHistoryTests, AJournalPastItsBoundIsCompactedIntoTheSnapshot) {
    using Save = ClipHistory::Save;
    std::vector<Save::Kind> writes;
    const auto recorded = [&](const Save& save, const fs::path& target) {
        writes.push_back(save.kind);
        return ClipHistory::save(save, target);
    };
    std::vector<Clip> expected;
    {
        ClipHistory history(file(), recorded);
        for (std::size_t i = 0; i < ClipHistory::journalBound; ++i) {
            // Inserting at the front keeps expected newest first, the order clips() returns.
            expected.insert(expected.begin(), clip("clip " + std::to_string(i)));
            history.add(expected.front());
        }
    }
    EXPECT_EQ(writes, std::vector<Save::Kind>{Save::Kind::append}) << "a full journal is still a journal";
    {
        ClipHistory history(file(), recorded);  // knows how full the journal it read is
        EXPECT_EQ(loaded(history).clips().value(), expected);
        expected.insert(expected.begin(), clip("one too many"));
        history.add(expected.front());
    }
    EXPECT_EQ(writes, (std::vector<Save::Kind>{Save::Kind::append, Save::Kind::whole}));
    EXPECT_FALSE(fs::exists(journal()));
    EXPECT_EQ(onDisk().size(), ClipHistory::journalBound + 1);
    EXPECT_EQ(loaded(ClipHistory(file())).clips().value(), expected);
}

TEST_F(ClipHistoryTests, AJournalLeftByACrashIsReadAsFarAsItHoldsAndTheNextSaveRewritesIt) {
    const Clip older = clip("older");
    const Clip a = clip("a");
    const Clip b = clip("b");
    struct Case {
        std::string name;
        std::optional<std::string> journal;  // none: no journal
        std::vector<Clip> read;
        std::vector<std::string> logged;
        bool rewritten;          // whether the next add saves the whole list
        bool keptAside = false;  // the journal was moved to clips.journal.damaged
    };
    // Each case gives the journal contents, what the history should read, the log it should write,
    // whether the next add is saved whole, and whether the journal is moved aside. A journal that
    // repeats a snapshot clip by id is read with that clip once and rewritten. A cut last line is
    // dropped with a log line. A faulty line before the last drops the whole journal.
    const Case cases[] = {
        {"no journal, as an older version leaves it", std::nullopt, {older}, {}, false},
        {"appended", line(a) + line(b), {b, a, older}, {}, false},
        {"crash between writing the snapshot and emptying the journal", line(older) + line(a), {a, older}, {}, true},
        {"crash mid-append",
         line(a) + line(b).substr(0, 30),
         {a, older},
         {"clip history journal ends in an unfinished line, left out"},
         true},
        {"a faulty line before the last",
         line(a) + "{}\n" + line(b),
         {older},
         {R"(clip history journal unreadable, left out: key "id" missing)",
          "clip history journal kept as " + journal().string() + ".damaged"},
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a snapshot holding only older and no journal.
        fs::remove(journal());
        ClipHistory::write({older}, file());
        // SecureFile::append creates the journal holding exactly these bytes.
        if (c.journal) platform::SecureFile::append(journal(), asBytes(*c.journal));
        const Clip added = clip("added");
        std::optional<ClipHistory::Save::Kind> saved;
        {
            testing::LogCapture log;
            ClipHistory history(file(), [&](const ClipHistory::Save& save, const fs::path& target) {
                saved = save.kind;
                return ClipHistory::save(save, target);
            });
            EXPECT_EQ(loaded(history).clips().value(), c.read);
            // LogCapture gathers the lines logged while this history is read.
            EXPECT_EQ(log.lines(), c.logged);
            if (c.keptAside) {
                EXPECT_FALSE(fs::exists(journal()));
                EXPECT_EQ(asText(platform::SecureFile::readAll(journal().string() + ".damaged")), *c.journal);
            } else if (c.journal) {
                // A journal that is kept must match its bytes exactly after the read, so reading
                // never repairs it in place.
                EXPECT_EQ(asText(platform::SecureFile::readAll(journal())), *c.journal) << "reading changed it";
            }
            history.add(added);
        }
        // saved holds the kind of the last save, which the history makes when it goes out of
        // scope.
        EXPECT_EQ(saved, c.rewritten ? ClipHistory::Save::Kind::whole : ClipHistory::Save::Kind::append);
        std::vector<Clip> after = c.read;
        after.insert(after.begin(), added);
        EXPECT_EQ(loaded(ClipHistory(file())).clips().value(), after);
    }
}

// Each damaged journal is kept aside, the newest under the plain name, until the oldest of the last few goes.
TEST_F(ClipHistoryTests, DamagedJournalsAreKeptAsideNewestFirst) {
    const std::string damaged = journal().string() + ".damaged";
    for (int run = 1; run <= ClipHistory::damagedKept + 1; ++run) {
        ClipHistory::write({clip("older")}, file());
        // A line without "id" makes each run's journal faulty, so the history keeps it aside and
        // reads only the snapshot.
        platform::SecureFile::append(journal(), asBytes("{\"run\": " + std::to_string(run) + "}\n"));
        testing::LogCapture log;
        EXPECT_EQ(loaded(ClipHistory(file())).clips().value().size(), 1u);
    }
    const std::vector<std::string> kept = {damaged, damaged + ".2", damaged + ".3"};
    ASSERT_EQ(kept.size(), static_cast<std::size_t>(ClipHistory::damagedKept));
    // With damagedKept at 3, runs 1 to 4 leave run 4 under the plain name, run 3 in .2 and run 2
    // in .3. Run 1 has been pushed out, so there is no .4.
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(asText(platform::SecureFile::readAll(kept[i])),
                  "{\"run\": " + std::to_string(ClipHistory::damagedKept + 1 - static_cast<int>(i)) + "}\n");
    }
    EXPECT_FALSE(fs::exists(damaged + ".4"));
}

TEST_F(ClipHistoryTests, TheHistoryHasNoLimitAndKeepsItsOrder) {
    std::vector<Clip> many;
    for (int i = 0; i < 1000; ++i) many.push_back(clip("clip " + std::to_string(i)));
    {
        ClipHistory history(file());
        // clear() makes the save whole. Adding in reverse makes the newest-first list equal many
        // in order.
        history.clear();
        for (auto clip = many.rbegin(); clip != many.rend(); ++clip) history.add(*clip);
    }
    EXPECT_EQ(loaded(ClipHistory(file())).clips().value(), many);
}

TEST_F(ClipHistoryTests, ASaveStillOwedWhenTheHistoryGoesIsWritten) {
    {
        ClipHistory history(file());
        // There is no event-loop turn before the history goes, so the save is owed only at
        // destruction.
        history.add(clip("late"));
    }
    const ClipHistory reread(file());
    ASSERT_EQ(loaded(reread).clips().value().size(), 1u);
    EXPECT_EQ(reread.clips().value()[0].text, "late");
}

TEST_F(ClipHistoryTests, ClipsRecordedWhileTheFileIsReadComeFirstAndItsClipsAreNeverLost) {
    const Clip older = clip("older");
    const Clip old = clip("old");
    const Clip early = clip("recorded early");
    // The same checks run once waiting for the read and once letting the history go before the
    // read may have landed.
    for (const bool waitForTheRead : {true, false}) {
        ClipHistory::write({older, old}, file());
        {
            ClipHistory history(file());
            history.add(early);  // before the read has landed: the list holds only this clip
            EXPECT_EQ(history.clips().value(), std::vector<Clip>{early});
            if (waitForTheRead) {
                EXPECT_EQ(loaded(history).clips().value(), (std::vector<Clip>{early, older, old}));
            }
        }  // going before the read landed, the history still writes the file's clips with the new one
        EXPECT_EQ(loaded(ClipHistory(file())).clips().value(), (std::vector<Clip>{early, older, old}))
            << waitForTheRead;
    }
}

// The file's clips arrive indexed; the clips recorded before them stay the newer, looked up before the read
// landed or after.
TEST_F(ClipHistoryTests, TheClipOnTheClipboardIsFoundAmongTheFilesClipsAndThoseRecordedWhileItWasRead) {
    const Clip inFile = clip("same");
    const Clip onlyInFile = clip("only in the file");
    // inFile and early share the text "same" but not their ids, so the lookups show which clip was
    // returned.
    const Clip early = clip("same");
    ClipHistory::write({inFile, onlyInFile}, file());
    ClipHistory history(file());
    history.add(early);
    // Before the read lands, only the clips added since are searched.
    EXPECT_EQ(history.clipOnClipboard("same"), early);
    EXPECT_EQ(history.clipOnClipboard("only in the file"), std::nullopt);
    loaded(history);
    EXPECT_EQ(history.clipOnClipboard("same"), early);
    // Once loaded, the file's clips are searched too, but a clip added earlier with the same text
    // still wins.
    EXPECT_EQ(history.clipOnClipboard("only in the file"), onlyInFile);
    const Clip later = clip("only in the file");
    history.add(later);
    // A clip added after the read is newer than the file's clip with the same text.
    EXPECT_EQ(history.clipOnClipboard("only in the file"), later);
    EXPECT_EQ(history.clipOnClipboard("same"), early);
}

// A long history that the quit comes before: the read stops, and the clip recorded meanwhile goes after
// what the files hold, whichever of the two came first.
TEST_F(ClipHistoryTests, AHistoryGoingBeforeALongReadEndsKeepsTheFilesAndTheNewClip) {
    const Clip older = clip("older");
    ClipHistory::write({older}, file());
    std::string lines;
    std::vector<Clip> journalled;
    // 20,000 journal lines make the read long enough that the history can go before it ends. The
    // expected order is early, then the journal newest first, then the snapshot.
    for (int i = 0; i < 20'000; ++i) {
        journalled.push_back(clip("journalled " + std::to_string(i)));
        lines += line(journalled.back());
    }
    platform::SecureFile::append(journal(), asBytes(lines));
    const Clip early = clip("recorded early");
    {
        ClipHistory history(file());
        history.add(early);
    }
    std::vector<Clip> expected{early};
    expected.insert(expected.end(), journalled.rbegin(), journalled.rend());
    expected.push_back(older);
    EXPECT_EQ(loaded(ClipHistory(file())).clips().value(), expected);
}

// A pipe in place of either file would block the history's thread, and the quit that waits for it.
TEST_F(ClipHistoryTests, PipesInPlaceOfTheFilesAreUnreadableAndBlockNothing) {
    fs::create_directories(file().parent_path());
    // Named pipes at both paths: opening one for reading would wait for a writer, so the history
    // has to refuse anything that is not a regular file.
    for (const fs::path& pipe : {file(), journal()}) ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    testing::LogCapture log;
    {
        ClipHistory history(file());
        EXPECT_TRUE(loaded(history).clips().value().empty());
        history.add(clip("kept in memory"));
    }
    const auto lines = log.lines();
    EXPECT_NE(std::ranges::find(lines, "clip history journal unreadable, left out: cannot read " + journal().string() +
                                           ": not a regular file"),
              lines.end());
}

TEST_F(ClipHistoryTests, AFaultyFileGivesAnEmptyHistoryThatTheNextChangeReplaces) {
    // A valid entry without peerPubkey, which is optional. Each other case breaks one rule, and
    // the history is expected to start empty and log why.
    const std::string good = R"({"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","text":"a","direction":"incoming",)"
                             R"("peerName":"P","date":1718000000})";
    struct Case {
        std::string file;
        std::string logged;  // empty: nothing
    };
    const Case cases[] = {
        {"[" + good + "]", ""},
        {R"([{"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","text":"a","direction":"sideways","peerName":"P",)"
         R"("date":1}])",
         R"(clip history unreadable, starting empty: key "direction" is neither "incoming" nor "outgoing")"},
        {R"([{"id":"not-a-uuid","text":"a","direction":"incoming","peerName":"P","date":1}])",
         R"(clip history unreadable, starting empty: key "id" is not a UUID)"},
        {"[" + good + R"(,{"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3302","text":"b","direction":"outgoing","date":1}])",
         R"(clip history unreadable, starting empty: key "peerName" missing)"},
        {R"({"clips":[]})", "clip history unreadable, starting empty: the file is not a JSON array"},
    };
    for (const Case& c : cases) {
        writeFile(c.file);
        testing::LogCapture log;
        const ClipHistory history(file());
        EXPECT_EQ(loaded(history).clips().value().size(), c.logged.empty() ? 1u : 0u) << c.file;
        EXPECT_EQ(log.lines(), c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged});
        // Reading a faulty file must leave it byte for byte as it was.
        EXPECT_EQ(asText(platform::SecureFile::readAll(file())), c.file) << "reading changed the file";
    }
    {
        ClipHistory history(file());
        // After a completed read, the next add replaces the faulty snapshot with a whole save,
        // which is why onDisk can parse it below.
        loaded(history);  // a history that goes before its read only appends what was added
        history.add(clip("new"));
    }
    ASSERT_EQ(onDisk().size(), 1u);
    EXPECT_EQ(onDisk()[0]["text"], "new");

    fs::remove(file());
    testing::LogCapture log;
    EXPECT_TRUE(loaded(ClipHistory(file())).clips().value().empty());
    EXPECT_TRUE(log.lines().empty()) << "a missing file is no fault";
}

TEST_F(ClipHistoryTests, AWriteThatFailsIsLoggedAndTheListKept) {
    fs::create_directories(home_.dataHome());
    // A regular file named FernLatch stands where the folder must be created, so every save fails.
    platform::SecureFile::writeAtomically(home_.dataHome() / "FernLatch", toBytes("a file where the folder goes"));
    testing::LogCapture log;
    {
        ClipHistory history(file());
        history.add(clip("kept"));
        QCoreApplication::processEvents();
        // A failed save leaves the in-memory list as it was.
        EXPECT_EQ(history.clips().value().size(), 1u);
    }
    EXPECT_EQ(log.lines(), std::vector<std::string>{"clip history save failed: cannot create folder " +
                                                    file().parent_path().string() + ": Not a directory"});
}

TEST_F(ClipHistoryTests, TheClipOnTheClipboardIsTheNewestWithItsText) {
    // Nothing is saved: the ill-formed text has no JSON form.
    ClipHistory history(file(), [](const ClipHistory::Save&, const fs::path&) { return true; });
    const Clip newer = clip("same");
    const Clip older = clip("same");
    const Clip composed = clip("caf\u00e9");
    const Clip empty = clip("");
    const Clip kelvin = clip("20 \u212A");  // the Kelvin sign, whose canonical form is the letter K
    const Clip decomposed = clip("u\u0308ber");
    const Clip illFormed = clip("bad \xFF");
    // The adds run in this order, so newer is the last "same" added, and the lookup returns the
    // newest match.
    for (const Clip& clip : {illFormed, decomposed, kelvin, empty, older, composed, newer}) history.add(clip);

    EXPECT_EQ(history.clipOnClipboard("same"), newer);
    EXPECT_EQ(history.clipOnClipboard("cafe\u0301"), composed) << "canonically equal texts are the same";
    EXPECT_EQ(history.clipOnClipboard("20 K"), kelvin) << "a text of ASCII alone is found among others too";
    EXPECT_EQ(history.clipOnClipboard("\u00FCber"), decomposed) << "a clip kept decomposed is found too";
    EXPECT_EQ(history.clipOnClipboard("20 \u212A"), kelvin);
    EXPECT_EQ(history.clipOnClipboard("bad \xFF"), illFormed) << "ill-formed text equals itself alone";
    // U+FFFD, the replacement character, does not stand in for the ill-formed byte.
    EXPECT_EQ(history.clipOnClipboard("bad \uFFFD"), std::nullopt);
    EXPECT_EQ(history.clipOnClipboard("other"), std::nullopt);
    // An empty text never matches any clip, even an empty one.
    EXPECT_EQ(history.clipOnClipboard(""), std::nullopt) << "even though an empty clip exists";
    EXPECT_EQ(history.clipOnClipboard(std::nullopt), std::nullopt);
}

// A long text beyond ASCII among many clips, on the clipboard as it was kept or in the other canonical form.
TEST_F(ClipHistoryTests, ALongTextIsFoundInEitherFormAndOneCharacterMakesAnotherText) {
    // The save function writes nothing, so texts of any size and form stay in memory only.
    ClipHistory history(file(), [](const ClipHistory::Save&, const fs::path&) { return true; });
    std::string composed;
    std::string decomposed;
    // The two texts differ in bytes, because one uses precomposed umlauts and the other a base
    // letter plus a combining diaeresis, but they are canonically equal.
    for (int i = 0; i < 20'000; ++i) {
        composed += "Gr\u00fc\u00dfe aus K\u00f6ln. ";
        decomposed += "Gru\u0308\u00dfe aus Ko\u0308ln. ";
    }
    const Clip keptComposed = clip(composed);
    const Clip keptDecomposed = clip(decomposed + "!");
    history.add(keptComposed);
    history.add(keptDecomposed);
    for (int i = 0; i < 1000; ++i) history.add(clip("clip " + std::to_string(i)));

    EXPECT_EQ(history.clipOnClipboard(composed), keptComposed);
    EXPECT_EQ(history.clipOnClipboard(decomposed), keptComposed);
    // With "!" appended, composed is canonically equal to the text kept for keptDecomposed.
    EXPECT_EQ(history.clipOnClipboard(composed + "!"), keptDecomposed);
    EXPECT_EQ(history.clipOnClipboard(decomposed + "?"), std::nullopt);
    // Dropping the trailing space makes a different text, so nothing matches.
    EXPECT_EQ(history.clipOnClipboard(composed.substr(0, composed.size() - 1)), std::nullopt);
}

}  // namespace
}  // namespace fernlatch::menu
