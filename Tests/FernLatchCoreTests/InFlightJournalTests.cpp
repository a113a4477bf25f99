/*
 * Tests of InFlightJournal, which maps a key built from a file's name, size, MIME type and
 * fingerprint to an upper-case UUID kept in a private JSON file, and of FileFingerprint, the
 * hashed prefix of a file. Every test works inside a TempHome. Tests often make a fresh journal
 * object for each call, so anything that must survive between calls has to go through the file.
 * Comparing inodes shows whether a call rewrote the file. The concurrency test checks that
 * separate journal objects on the one default file agree on an id and lose no entry.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <latch>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "FernLatchCore/InFlightJournal.h"
#include "Platform/Crypto/Digest.h"
#include "Platform/Paths.h"
#include "Platform/SecureFile.h"
#include "Platform/Uuid.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"

namespace fernlatch {
namespace {

using testing::modeOf;
using testing::readText;

namespace fs = std::filesystem;
using platform::SecureFile;
using Entries = std::map<std::string, std::string>;

// idFor, completeFor and the concurrency test all use this MIME type, so their keys end in it.
constexpr std::string_view octetStream = "application/octet-stream";

// lstat looks at a symlink itself rather than its target. A failed call is recorded as a test
// failure, and the zeroed stat is still returned.
struct stat statOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

// A rewrite renames a new file over the old one, so an unchanged inode means the journal was not written.
ino_t inodeOf(const fs::path& path) {
    return statOf(path).st_ino;
}

// Distinct bytes at every position of the first 64 KiB, so that no change there can go unseen.
Bytes patterned(std::size_t size) {
    // For example, byte 0 is 0 and byte 1 is 131. At i = 256 the first term, 33536, masks to 0,
    // but i / 256 adds 1, so that byte is 1 and not a repeat of byte 0.
    Bytes content(size);
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<std::uint8_t>((i * 131 + i / 256) & 0xff);
    return content;
}

// Digits and hyphens pass; only a lower-case hex letter fails the check.
bool isUpperCaseUuid(const std::string& text) {
    return platform::isUuidString(text) &&
           std::none_of(text.begin(), text.end(), [](unsigned char c) { return std::islower(c); });
}

class InFlightJournalTests : public ::testing::Test {
protected:
    // home is declared first so that home.root() already exists when files is initialised from it.
    testing::TempHome home;
    fs::path files = home.root() / "files";

    // Writing the same name again replaces the file's content. The change tests use this to alter
    // a file in place.
    fs::path writeFile(const std::string& name, ByteView content) {
        fs::path file = files / name;
        SecureFile::writeAtomically(file, content);
        return file;
    }

    // The four values as the sender takes them from a file on disk.
    static std::string idFor(InFlightJournal& journal, const fs::path& file) {
        // The size comes from the file on disk and is cast to the signed 64-bit type that the key
        // uses.
        return journal.getOrCreate(file.filename().string(), static_cast<std::int64_t>(fs::file_size(file)),
                                   octetStream, FileFingerprint::compute(file));
    }

    // completeFor must derive all four values the same way idFor does, or the key will not match
    // and nothing is removed.
    static void completeFor(InFlightJournal& journal, const fs::path& file) {
        journal.complete(file.filename().string(), static_cast<std::int64_t>(fs::file_size(file)), octetStream,
                         FileFingerprint::compute(file));
    }
};

TEST_F(InFlightJournalTests, FirstIdCreatesPrivateJournalInApplicationSupport) {
    InFlightJournal journal;
    const fs::path folder = platform::applicationSupportDir();
    EXPECT_EQ(journal.filePath(), folder / "inflight.json");
    // Constructing the journal and taking a snapshot must leave the support folder absent; only
    // the first getOrCreate creates it.
    EXPECT_FALSE(fs::exists(folder)) << "creating the journal must not touch the disk";
    EXPECT_TRUE(journal.snapshotEntries().empty());

    const std::string id = journal.getOrCreate("photo.jpg", 1234, "image/jpeg", "0123456789abcdef");

    EXPECT_TRUE(isUpperCaseUuid(id)) << id;
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(journal.filePath()), 0600u);
    // The key joins the four values with '|', and the id is stored as the value.
    EXPECT_EQ(journal.snapshotEntries(), (Entries{{"photo.jpg|1234|image/jpeg|0123456789abcdef", id}}));
}

TEST_F(InFlightJournalTests, UnchangedFileKeepsItsIdUntilComplete) {
    // At 100,000 bytes the file is longer than the fingerprinted prefix.
    const fs::path file = writeFile("report.pdf", patterned(100'000));
    InFlightJournal first;
    const std::string id = idFor(first, file);
    // This is the inode of the file that the first getOrCreate wrote.
    const ino_t written = inodeOf(first.filePath());

    // The application makes a new journal object for every send.
    InFlightJournal second;
    EXPECT_EQ(idFor(second, file), id);
    EXPECT_EQ(inodeOf(second.filePath()), written) << "a known file must not rewrite the journal";

    // This third object learns of the entry only from the file, and complete removes it there.
    InFlightJournal finished;
    completeFor(finished, file);
    EXPECT_TRUE(finished.snapshotEntries().empty());

    InFlightJournal again;
    const std::string next = idFor(again, file);
    EXPECT_TRUE(isUpperCaseUuid(next)) << next;
    // Once the entry is gone, the same file gets a new id.
    EXPECT_NE(next, id);
}

TEST_F(InFlightJournalTests, ChangedFileGetsNewIdUnlessTheChangeIsPastTheFingerprint) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
        bool keepsId;
    };
    const std::vector<Case> cases = {
        {"first byte", [](Bytes& b) { b[0] ^= 1; }, false},
        {"last fingerprinted byte", [](Bytes& b) { b[FileFingerprint::bytes - 1] ^= 1; }, false},
        {"first byte past the fingerprint", [](Bytes& b) { b[FileFingerprint::bytes] ^= 1; }, true},
        {"last byte", [](Bytes& b) { b.back() ^= 1; }, true},
        {"one byte appended", [](Bytes& b) { b.push_back(0); }, false},
        {"last byte cut off", [](Bytes& b) { b.pop_back(); }, false},
    };
    InFlightJournal journal;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        // The file is FileFingerprint::bytes + 5000 long. A change past the prefix that keeps the
        // size leaves the key as it was. Appending or cutting a byte changes the size field, so
        // those cases get a new id even though the change is past the prefix.
        Bytes content = patterned(FileFingerprint::bytes + 5000);
        const fs::path file = writeFile("file" + std::to_string(i) + ".bin", content);
        // One journal serves all cases, and each case uses its own file name so the entries do not
        // meet.
        const std::string before = idFor(journal, file);

        cases[i].change(content);
        writeFile(file.filename().string(), content);
        const std::string after = idFor(journal, file);

        EXPECT_EQ(after == before, cases[i].keepsId) << before << " / " << after;
    }
}

TEST_F(InFlightJournalTests, KeyJoinsTheFourValuesUnescaped) {
    struct Case {
        std::string name;
        std::int64_t size;
        std::string mime;
        std::string fingerprint;
        std::string key;
    };
    // An empty fingerprint drops its field together with its separator, while an empty MIME type
    // leaves an empty field between two bars. A '|' inside the name is written as it is.
    const std::vector<Case> cases = {
        {"a.txt", 5, "text/plain", "00112233aabbccdd", "a.txt|5|text/plain|00112233aabbccdd"},
        {"a.txt", 5, "text/plain", "", "a.txt|5|text/plain"},
        {"x|y", 0, "", "fp", "x|y|0||fp"},
        {"big.iso", std::numeric_limits<std::int64_t>::max(), "application/x-iso9660-image", "",
         "big.iso|9223372036854775807|application/x-iso9660-image"},
        {"odd", -1, "text/plain", "", "odd|-1|text/plain"},
    };
    // Each case completes its entry, so the next case starts from an empty journal.
    InFlightJournal journal;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string id = journal.getOrCreate(c.name, c.size, c.mime, c.fingerprint);
        EXPECT_EQ(journal.snapshotEntries(), (Entries{{c.key, id}}));
        journal.complete(c.name, c.size, c.mime, c.fingerprint);
        EXPECT_TRUE(journal.snapshotEntries().empty());
    }
}

// The path is given explicitly and its two folders do not exist yet.
TEST_F(InFlightJournalTests, WritesPrettySortedBareSlashes) {
    const fs::path location = home.root() / "state" / "nested" / "journal.json";
    InFlightJournal journal(location);
    // Entries are added with the b key first. The expected text lists the a key first, so the
    // written file is sorted by key. Within a name, '/' is written as it is, not as "\/".
    const std::string second = journal.getOrCreate("b/c.txt", 2, "text/plain", "00112233aabbccdd");
    const std::string first = journal.getOrCreate("a.txt", 1, "image/png", "");

    EXPECT_EQ(readText(location),
              "{\n"
              "  \"entries\": {\n"
              "    \"a.txt|1|image/png\": \"" +
                  first +
                  "\",\n"
                  "    \"b/c.txt|2|text/plain|00112233aabbccdd\": \"" +
                  second +
                  "\"\n"
                  "  }\n"
                  "}");
    // Both folders the journal had to create get mode 0700, and the file gets 0600.
    EXPECT_EQ(modeOf(location), 0600u);
    EXPECT_EQ(modeOf(location.parent_path()), 0700u);
    EXPECT_EQ(modeOf(location.parent_path().parent_path()), 0700u);
}

TEST_F(InFlightJournalTests, CompleteOfUnstoredKeyLeavesFileAlone) {
    InFlightJournal journal;
    const std::string id = journal.getOrCreate("a.txt", 5, "text/plain", "00112233aabbccdd");
    const ino_t written = inodeOf(journal.filePath());

    // Each call differs from the stored key in one value: the fingerprint, the size, or the name.
    journal.complete("a.txt", 5, "text/plain", "");
    journal.complete("a.txt", 6, "text/plain", "00112233aabbccdd");
    journal.complete("b.txt", 5, "text/plain", "00112233aabbccdd");

    EXPECT_EQ(inodeOf(journal.filePath()), written);
    EXPECT_EQ(journal.snapshotEntries(), (Entries{{"a.txt|5|text/plain|00112233aabbccdd", id}}));
}

// Each content below lacks an entries object whose values are all strings. One non-string value is
// enough to discard the whole file, including its valid entry.
TEST_F(InFlightJournalTests, UndecodableJournalCountsAsEmptyAndIsReplaced) {
    const std::vector<std::string> contents = {
        "",
        "not json",
        "[]",
        "{}",
        R"({"entries":[]})",
        R"({"entries":null})",
        R"({"entries":{"a|1|x":"ID","b|1|x":2}})",
        R"({"other":{"a|1|x":"ID"}})",
        "{\"entries\":{\"a|1|x\":\"\xff\"}}",
    };
    InFlightJournal journal;
    for (const std::string& content : contents) {
        SCOPED_TRACE(content);
        // The file is replaced behind the object between iterations, and the snapshot then shows
        // none of the entry written in the iteration before, so the journal reads the file again
        // for each call.
        SecureFile::writeAtomically(journal.filePath(), asBytes(content));
        EXPECT_TRUE(journal.snapshotEntries().empty());

        const std::string id = journal.getOrCreate("a", 1, "x", "");
        EXPECT_EQ(journal.snapshotEntries(), (Entries{{"a|1|x", id}}));
    }
}

// An unknown top-level field is ignored, and the JSON escape "\/" is read as '/'.
TEST_F(InFlightJournalTests, ReadsAnyLayoutAndEscapedSlashes) {
    InFlightJournal journal;
    SecureFile::writeAtomically(journal.filePath(),
                                asBytes(R"({"version":2,"entries":{"b|1|x":"ID-B","a\/b|1|x":"ID-A"}})"));

    EXPECT_EQ(journal.snapshotEntries(), (Entries{{"a/b|1|x", "ID-A"}, {"b|1|x", "ID-B"}}));
    EXPECT_EQ(journal.getOrCreate("a/b", 1, "x", ""), "ID-A");
}

TEST_F(InFlightJournalTests, WriteFailuresAreSwallowed) {
    // A regular file where the journal's folder should be: the folder cannot be made, even by root.
    SecureFile::writeAtomically(home.root() / "blocker", asBytes("x"));
    InFlightJournal journal(home.root() / "blocker" / "inflight.json");

    // The second call on the same key does not find the first id, because the failed write kept
    // nothing.
    const std::string first = journal.getOrCreate("a", 1, "x", "");
    const std::string second = journal.getOrCreate("a", 1, "x", "");

    EXPECT_TRUE(isUpperCaseUuid(first)) << first;
    EXPECT_TRUE(isUpperCaseUuid(second)) << second;
    EXPECT_NE(first, second) << "an identifier that was not stored cannot be found again";
    EXPECT_NO_THROW(journal.complete("a", 1, "x", ""));
    EXPECT_NO_THROW(journal.wipe());
    EXPECT_TRUE(journal.snapshotEntries().empty());
}

TEST_F(InFlightJournalTests, WipeDeletesEverything) {
    InFlightJournal journal;
    journal.getOrCreate("a", 1, "x", "");
    journal.getOrCreate("b", 2, "x", "");

    journal.wipe();

    EXPECT_FALSE(fs::exists(journal.filePath()));
    EXPECT_TRUE(journal.snapshotEntries().empty());
    // A second wipe, with the file already gone, must not throw.
    EXPECT_NO_THROW(journal.wipe());
}

TEST_F(InFlightJournalTests, ConcurrentCallersShareOneIdAndLoseNoEntry) {
    constexpr int threadCount = 16;
    std::vector<std::string> shared(threadCount);
    std::vector<std::string> own(threadCount);
    // Every thread builds its journal before waiting at the latch, so all calls start together and
    // contend for the file.
    std::latch start(threadCount);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&, i] {
            // A journal object of its own, as each send gets, all on the default file.
            InFlightJournal journal;
            start.arrive_and_wait();
            // All sixteen threads ask for the same key and must get back one id.
            shared[i] = journal.getOrCreate("shared.bin", 10, octetStream, "00112233aabbccdd");
            own[i] = journal.getOrCreate("own" + std::to_string(i) + ".bin", 10, octetStream, "");
        });
    }
    for (auto& thread : threads) thread.join();

    Entries expected{{"shared.bin|10|application/octet-stream|00112233aabbccdd", shared[0]}};
    for (int i = 0; i < threadCount; ++i) {
        EXPECT_EQ(shared[i], shared[0]) << "thread " << i;
        expected.emplace("own" + std::to_string(i) + ".bin|10|application/octet-stream", own[i]);
    }
    // A new journal reads 17 entries from the file: one shared entry and one for each thread.
    EXPECT_EQ(InFlightJournal().snapshotEntries(), expected);
}

TEST(FileFingerprintTests, KnownDigests) {
    testing::TempHome home;
    // The fingerprint is 16 hex characters, which are the first 8 bytes of the file's SHA-256
    // digest.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "e3b0c44298fc1c14"},     // SHA-256 of no bytes
        {"abc", "ba7816bf8f01cfea"},  // FIPS 180-2 example
    };
    for (const auto& [content, fingerprint] : cases) {
        SCOPED_TRACE(content);
        const fs::path file = home.root() / "file";
        SecureFile::writeAtomically(file, asBytes(content));
        EXPECT_EQ(FileFingerprint::compute(file), fingerprint);
    }
}

TEST(FileFingerprintTests, HashesOnlyTheFirst64KiB) {
    testing::TempHome home;
    // One file holds exactly the fingerprinted prefix. The other holds that prefix followed by 3
    // MiB more bytes, and both must give the prefix's digest.
    const Bytes prefix = patterned(FileFingerprint::bytes);
    const fs::path exact = home.root() / "exact";
    SecureFile::writeAtomically(exact, prefix);
    Bytes longer = prefix;
    append(longer, patterned(3 * 1024 * 1024));
    const fs::path large = home.root() / "large";
    SecureFile::writeAtomically(large, longer);

    const platform::Sha256Digest digest = platform::Sha256::hash(prefix);
    // first(8) keeps 8 bytes of the 32-byte digest, which toHex turns into 16 characters.
    const std::string expected = toHex(ByteView(digest).first(8));
    EXPECT_EQ(FileFingerprint::compute(exact), expected);
    EXPECT_EQ(FileFingerprint::compute(large), expected);
}

TEST(FileFingerprintTests, UnreadableFileFailsWithPlatformError) {
    testing::TempHome home;
    const fs::path missing = home.root() / "missing";
    const fs::path folder = home.root();
    // A missing path is reported as notFound. A folder is reported as io, and both messages end
    // with the system's error text.
    const std::vector<std::tuple<fs::path, platform::FileErrorCase, std::string>> cases = {
        {missing, platform::FileErrorCase::notFound, "cannot read " + missing.string() + ": No such file or directory"},
        {folder, platform::FileErrorCase::io, "cannot read " + folder.string() + ": Is a directory"},
    };
    for (const auto& [path, errorCase, text] : cases) {
        SCOPED_TRACE(path);
        // Only FileError is caught, so any other exception type escapes and fails the test.
        try {
            FileFingerprint::compute(path);
            ADD_FAILURE() << "no FileError";
        } catch (const platform::FileError& error) {
            EXPECT_EQ(error.errorCase(), errorCase);
            EXPECT_EQ(std::string(error.what()), text);
        }
    }
}

}  // namespace
}  // namespace fernlatch
