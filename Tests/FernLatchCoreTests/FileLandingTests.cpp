/*
 * Tests how the receiver lands an offered file: making the offered name safe and unique, deciding
 * whether a leftover partial file is resumed, and writing, capping and moving the bytes into
 * place. CollisionResolver turns an offered name into a LandingTarget with final path, partial
 * path and resume offset. FileLanding::begin uses that target and writes a sidecar through
 * PartialMetaIO; append then adds bytes to the partial file, and finish moves it to a free final
 * name and returns a ReceivedFile. Fixture tests run in a Downloads folder under a TempHome, and
 * table-driven ones recreate that folder per case so cases cannot see each other's files. Further
 * tests check AbandonedPartials::remove, the start-up sweep, and the JSON format and file mode of
 * PartialMetaIO.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FernLatchCore/FileLanding.h"
#include "Platform/SecureFile.h"
#include "Platform/Uuid.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"
#include "Support/Throws.h"

namespace fernlatch {
namespace {

namespace fs = std::filesystem;
using testing::entriesOf;
using testing::expectError;
using testing::modeOf;
using testing::readText;

// Two distinct peer keys. A sidecar records the key of the phone that began a transfer, and
// resuming requires it to equal the key of the phone now offering.
constexpr std::string_view phoneKey = "cGhvbmUta2V5LXBob25lLWtleS1waG9uZS1rZXktMDE=";
constexpr std::string_view otherPhoneKey = "b3RoZXIta2V5LW90aGVyLWtleS1vdGhlci1rZXktMDI=";
// Default transfer id shared by offerOf and metaOf, so a default offer matches a default sidecar
// unless a test passes another id.
constexpr std::string_view transferId = "T-4711";

// The temporary stream is destroyed at the end of the statement, so the file is complete and
// closed before the next line reads or renames it.
void writeText(const fs::path& file, std::string_view text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Builds an offer with a fixed MIME type, which finish carries through into ReceivedFile (see the
// expected value in the resumed-transfer test).
transport::FileOffer offerOf(std::string name, std::int64_t size, std::string id = std::string(transferId)) {
    return {std::move(name), size, "image/jpeg", std::move(id)};
}

// Fields in order: transfer id, announced size, start time in epoch milliseconds, peer key. The
// default size 8192 differs from the offers' sizes, which shows that resuming does not compare
// sizes.
PartialMeta metaOf(std::string_view id, std::string_view key, std::int64_t size = 8192) {
    return {std::string(id), size, 1'700'000'000'000, std::string(key)};
}

class FileLandingTests : public ::testing::Test {
protected:
    // begin needs an existing receive folder. A missing one makes it throw, as the last case of
    // LandingStepFailuresNameTheStep shows.
    void SetUp() override { fs::create_directories(folder); }

    fs::path at(const std::string& name) const { return folder / name; }

    // A partial file of `length` bytes left by an interrupted run, with the given sidecar.
    void leavePartial(const std::string& finalName, std::size_t length, std::optional<PartialMeta> meta) {
        // Filled with 'p' so a resumed file can be checked to start with exactly the bytes left
        // here.
        writeText(at(finalName + ".partial"), std::string(length, 'p'));
        // save takes the partial path and derives the sidecar path from it. With nullopt no
        // sidecar exists, which is how a partial file that is not ours looks.
        if (meta) PartialMetaIO::save(*meta, at(finalName + ".partial"));
    }

    // The whole landing sequence with `content` arriving in one chunk.
    ReceivedFile land(const transport::FileOffer& offer, std::string_view content, std::string_view key = phoneKey) {
        // The whole sequence with one append. The offer's size must equal the content length, or
        // finish throws "incomplete". The endpoint and duration only pass through into the result.
        FileLanding landing = FileLanding::begin(folder, offer, key);
        landing.append(asBytes(content));
        return landing.finish("192.0.2.7:50123", 1.5);
    }

    // Declared before folder on purpose: members initialise in declaration order, so home's root
    // already exists when folder is computed from it.
    testing::TempHome home;
    fs::path folder = home.root() / "Downloads";
};

// By the table below: only the last path component is kept, with trailing slashes ignored;
// backslashes and NUL become '_'; Unicode white space is trimmed from both ends; an inner line
// break becomes a space; control and invisible format characters are dropped, yet joiners stay
// inside the Persian word and the emoji sequence. A name that ends up empty, "." or ".." becomes
// "received", while "..." stays as it is and a bare "/" becomes "_".
TEST(CollisionResolverTests, SanitizeKeepsOnlyAPlainName) {
    struct Case {
        std::string offered;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"photo.jpg", "photo.jpg"},
        {"../../etc/passwd", "passwd"},
        {"dir/", "dir"},
        {"a//b///", "b"},
        {"/", "_"},
        {"///", "_"},
        {"C:\\Users\\me\\notes.txt", "C:_Users_me_notes.txt"},
        {std::string("a\0b.txt", 7), "a_b.txt"},
        {" \t\n report.pdf \r\n", "report.pdf"},
        {"\u00A0\u3000name\u2028\u0085", "name"},
        {"\u1680\u205Fspaced\u202F\u2009", "spaced"},
        {"two  words .txt", "two  words .txt"},
        {"r\u00E9sum\u00E9.pdf", "r\u00E9sum\u00E9.pdf"},
        // Nothing invisible makes a name on disk read as another; the letters of every script stay.
        {"invoice\u202Efdp.exe", "invoicefdp.exe"},
        {"line1\nline2.txt", "line1 line2.txt"},
        {"red\x1B[31m\x07.txt", "red[31m.txt"},
        {"pay\u200Bpal.pdf\u200B", "paypal.pdf"},
        {"\uFEFF\u2060a\u00ADb\u3164\u200Dc.txt", "abc.txt"},
        {"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.txt",
         "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.txt"},
        {"\U0001F468\u200D\U0001F469\u2764\uFE0F.jpg", "\U0001F468\u200D\U0001F469\u2764\uFE0F.jpg"},
        {"\u5831\u544A \u0440\u0435\u0437\u044E\u043C\u0435.pdf",
         "\u5831\u544A \u0440\u0435\u0437\u044E\u043C\u0435.pdf"},
        {"\u200B\u202E", "received"},
        {"", "received"},
        {"   ", "received"},
        {".", "received"},
        {"..", "received"},
        {" .. ", "received"},
        {"a/b/..", "received"},
        {"...", "..."},
    };
    // Streaming the offered name makes a failing case identifiable in the output.
    for (const Case& c : cases) EXPECT_EQ(CollisionResolver::sanitize(c.offered), c.expected) << c.offered;
}

// Number 1 returns the base unchanged. Higher numbers go before the last extension, a lone leading
// dot is not an extension, and a trailing dot is dropped: "trailing." with 2 gives "trailing 2".
TEST(CollisionResolverTests, CandidatesNumberTheStemAndKeepTheExtension) {
    struct Case {
        std::string base;
        int number;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"photo.jpg", 1, "photo.jpg"},
        {"photo.jpg", 2, "photo 2.jpg"},
        {"photo.jpg", 9999, "photo 9999.jpg"},
        {"report.final.pdf", 3, "report.final 3.pdf"},
        {"README", 2, "README 2"},
        {".bashrc", 2, ".bashrc 2"},
        {".config.json", 2, ".config 2.json"},
        {"trailing.", 2, "trailing 2"},
        // Names kept for the program's own files are numbered at their end, so the number leaves them.
        {"thesis.partial", 2, "thesis.partial 2"},
        {"photo.jpg.partial.meta.json", 3, "photo.jpg.partial.meta.json 3"},
        {".photo.jpg.partial.meta.json.Ab3xYz", 2, ".photo.jpg.partial.meta.json.Ab3xYz 2"},
    };
    for (const Case& c : cases) EXPECT_EQ(CollisionResolver::candidateName(c.base, c.number), c.expected) << c.base;
}

// Each case lands "new" into a folder holding the listed entries. It checks the chosen name and
// content, that exactly one entry was added, and that every existing file kept its content.
TEST_F(FileLandingTests, OfferedNamesLandWithoutOverwritingAnything) {
    enum class Kind { file, directory, danglingLink };
    struct Entry {
        std::string name;
        Kind kind = Kind::file;
    };
    struct Case {
        std::string offered;
        std::vector<Entry> existing;
        std::string landsAs;
    };
    const std::vector<Case> cases = {
        {"../../etc/passwd", {}, "passwd"},
        {"photo.jpg", {}, "photo.jpg"},
        {"photo.jpg", {{"photo.jpg"}}, "photo 2.jpg"},
        {"photo.jpg", {{"photo.jpg"}, {"photo 2.jpg"}}, "photo 3.jpg"},
        {"README", {{"README"}}, "README 2"},
        {"", {}, "received"},
        {".", {{"received"}}, "received 2"},
        {"..", {}, "received"},
        {"C:\\Users\\me\\notes.txt", {{"C:_Users_me_notes.txt"}}, "C:_Users_me_notes 2.txt"},
        {"photo.jpg", {{"photo.jpg", Kind::directory}}, "photo 2.jpg"},
        {"photo.jpg", {{"photo.jpg", Kind::danglingLink}}, "photo 2.jpg"},
        // Someone else's partial file (no sidecar) keeps its name and stays untouched.
        {"photo.jpg", {{"photo.jpg.partial"}}, "photo 2.jpg"},
        {"photo.jpg", {{"photo.jpg"}, {"photo 2.jpg.partial"}}, "photo 3.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offered);
        // Rebuilt per case so the previous case's landed file does not take a name.
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::set<std::string> before;
        for (const Entry& entry : c.existing) {
            before.insert(entry.name);
            switch (entry.kind) {
            case Kind::file:
                writeText(at(entry.name), "old " + entry.name);
                break;
            case Kind::directory:
                fs::create_directory(at(entry.name));
                break;
            case Kind::danglingLink:
                // The link's target does not exist, so a check that follows links would see the
                // name as free. Landing on "photo 2.jpg" shows the link itself counts as taken.
                fs::create_symlink(folder / "nowhere", at(entry.name));
                break;
            }
        }

        // Size 3 equals the length of "new", so finish sees a complete file.
        ReceivedFile file = land(offerOf(c.offered, 3), "new");

        EXPECT_EQ(file.savedAt, at(c.landsAs));
        EXPECT_EQ(readText(file.savedAt), "new");
        std::set<std::string> after = before;
        after.insert(c.landsAs);
        // Comparing the whole set also proves no partial file or sidecar is left after finish.
        EXPECT_EQ(entriesOf(folder), after);
        for (const Entry& entry : c.existing) {
            // Directories and links have no content to compare.
            if (entry.kind == Kind::file) {
                EXPECT_EQ(readText(at(entry.name)), "old " + entry.name);
            }
        }
    }
}

// Each landing uses its own id. Once the first finishes, its final file occupies the plain name,
// so the next offer of that name gets " 2".
TEST_F(FileLandingTests, TheSameNameTwiceGetsTheNextNumber) {
    EXPECT_EQ(land(offerOf("photo.jpg", 1, "first"), "1").savedAt, at("photo.jpg"));
    EXPECT_EQ(land(offerOf("photo.jpg", 1, "second"), "2").savedAt, at("photo 2.jpg"));
    EXPECT_EQ(land(offerOf("README", 1, "third"), "3").savedAt, at("README"));
    EXPECT_EQ(land(offerOf("README", 1, "fourth"), "4").savedAt, at("README 2"));
}

// Fills every candidate from 1 to lastCandidate for both names, so both resolveTarget and
// resolveFinalPath must use the fallback "<stem>-<UUID><suffix>".
TEST_F(FileLandingTests, AllCandidatesTakenFallsBackToAUuidName) {
    for (int number = 1; number <= CollisionResolver::lastCandidate; ++number) {
        writeText(at(CollisionResolver::candidateName("photo.jpg", number)), "");
        writeText(at(CollisionResolver::candidateName("README", number)), "");
    }
    struct Case {
        std::string base;
        std::string suffix;
    };
    for (const Case& c : std::vector<Case>{{"photo.jpg", ".jpg"}, {"README", ""}}) {
        SCOPED_TRACE(c.base);
        // The stem is the base without its extension: "photo.jpg" gives "photo", and "README"
        // stays whole.
        std::string stem = c.base.substr(0, c.base.size() - c.suffix.size());
        for (const fs::path& chosen : {CollisionResolver::resolveTarget(folder, c.base, transferId, phoneKey).finalPath,
                                       CollisionResolver::resolveFinalPath(folder, c.base)}) {
            std::string name = chosen.filename().string();
            // Worked length for "photo.jpg": 5 + 1 + 36 + 4 = 46. ASSERT stops the case before
            // substr can run past a shorter name.
            ASSERT_EQ(name.size(), stem.size() + 1 + 36 + c.suffix.size()) << name;
            EXPECT_EQ(name.substr(0, stem.size() + 1), stem + "-");
            EXPECT_TRUE(platform::isUuidString(name.substr(stem.size() + 1, 36))) << name;
            EXPECT_EQ(name.substr(stem.size() + 37), c.suffix);
        }
    }
}

// Which candidate the offer of `transferId` by `phoneKey` for "photo.jpg" lands on, given what an
// earlier run left behind.
TEST_F(FileLandingTests, OnlyThisPhonesPartialOfThisTransferIsResumed) {
    // Each case leaves files, then resolves "photo.jpg" for transferId and phoneKey. It expects a
    // resume only when the sidecar decodes, its transfer id and key both match, and the final name
    // is free. The announced size is not compared, and a matching partial behind a free plain name
    // is not looked for.
    struct Case {
        std::string what;
        std::function<void()> leave;
        std::string expectedName;
        std::int64_t expectedOffset;
    };
    const std::vector<Case> cases = {
        {"same transfer and phone", [&] { leavePartial("photo.jpg", 4096, metaOf(transferId, phoneKey)); }, "photo.jpg",
         4096},
        {"announced size differs", [&] { leavePartial("photo.jpg", 4096, metaOf(transferId, phoneKey, 1)); },
         "photo.jpg", 4096},
        {"another transfer", [&] { leavePartial("photo.jpg", 4096, metaOf("T-other", phoneKey)); }, "photo 2.jpg", 0},
        {"another phone's transfer of the same id",
         [&] { leavePartial("photo.jpg", 4096, metaOf(transferId, otherPhoneKey)); }, "photo 2.jpg", 0},
        {"sidecar without a key",
         [&] {
             leavePartial("photo.jpg", 4096, std::nullopt);
             writeText(at("photo.jpg.partial.meta.json"),
                       R"({"advertised_size": 8192, "started_at_epoch_ms": 1, "transfer_id": "T-4711"})");
         },
         "photo 2.jpg", 0},
        {"sidecar lacks transfer_id",
         [&] {
             leavePartial("photo.jpg", 4096, std::nullopt);
             writeText(at("photo.jpg.partial.meta.json"), R"({"advertised_size": 1, "started_at_epoch_ms": 1})");
         },
         "photo 2.jpg", 0},
        {"sidecar is not JSON",
         [&] {
             leavePartial("photo.jpg", 4096, std::nullopt);
             writeText(at("photo.jpg.partial.meta.json"), "not json");
         },
         "photo 2.jpg", 0},
        {"sidecar is a pipe",
         [&] {
             leavePartial("photo.jpg", 4096, std::nullopt);
             // Opening a FIFO for reading blocks until a writer appears, so this case would hang
             // if the resolver read the sidecar plainly.
             ASSERT_EQ(::mkfifo(at("photo.jpg.partial.meta.json").c_str(), 0600), 0);
         },
         "photo 2.jpg", 0},
        {"matching partial but the final name exists",
         [&] {
             leavePartial("photo.jpg", 4096, metaOf(transferId, phoneKey));
             // The final name is taken even though the partial matches. The partial is not
             // resumed, so the landing moves to candidate 2.
             writeText(at("photo.jpg"), "old");
         },
         "photo 2.jpg", 0},
        {"plain name free, matching partial further on",
         [&] { leavePartial("photo 2.jpg", 4096, metaOf(transferId, phoneKey)); }, "photo.jpg", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        c.leave();
        std::set<std::string> leftBehind = entriesOf(folder);

        LandingTarget target = CollisionResolver::resolveTarget(folder, "photo.jpg", transferId, phoneKey);
        EXPECT_EQ(target.finalPath, at(c.expectedName));
        EXPECT_EQ(target.partialPath, at(c.expectedName + ".partial"));
        EXPECT_EQ(target.resumeOffset, c.expectedOffset);
        // resumes is expected true exactly when the offset is positive.
        EXPECT_EQ(target.resumes, c.expectedOffset > 0);
        EXPECT_EQ(entriesOf(folder), leftBehind);
    }
}

// The sidecar announces 5000 but the offer says 4100. begin rewrites the sidecar with the offer's
// size and the new start time, and the 4096 bytes already there plus the 4 appended make exactly
// the offered 4100.
TEST_F(FileLandingTests, AResumedTransferAppendsAfterWhatIsThereAndRewritesItsSidecar) {
    leavePartial("photo.jpg", 4096, metaOf(transferId, phoneKey, 5000));
    // A fixed clock value passed to begin, so the rewritten sidecar's start time can be compared
    // exactly.
    const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'765'000'000'123));

    FileLanding landing = FileLanding::begin(folder, offerOf("photo.jpg", 4100), phoneKey, now);
    EXPECT_EQ(landing.resumeOffset(), 4096);
    EXPECT_EQ(PartialMetaIO::load(at("photo.jpg.partial")),
              (PartialMeta{std::string(transferId), 4100, 1'765'000'000'123, std::string(phoneKey)}));
    landing.append(asBytes("ab"));
    landing.append(asBytes("cd"));
    ReceivedFile file = landing.finish("192.0.2.7:50123", 2.25);

    EXPECT_EQ(file, (ReceivedFile{at("photo.jpg"), 4100, 4100, "image/jpeg", "192.0.2.7:50123", 2.25, 4, 4096,
                                  std::string(phoneKey)}));
    EXPECT_EQ(readText(at("photo.jpg")), std::string(4096, 'p') + "abcd");
    // After finish only the final file remains: the sidecar was removed and the partial renamed.
    EXPECT_EQ(entriesOf(folder), std::set<std::string>{"photo.jpg"});
}

// The offered "a/notes.txt" is reduced to its last component. A fresh target has offset 0 and no
// resume, and its sidecar is created with mode 0600.
TEST_F(FileLandingTests, AFreshLandingWritesItsSidecarAndLeavesOnlyTheFinalFile) {
    const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(42'999));
    FileLanding landing = FileLanding::begin(folder, offerOf("a/notes.txt", 5), phoneKey, now);
    EXPECT_EQ(landing.target(), (LandingTarget{at("notes.txt"), at("notes.txt.partial"), 0, false}));
    EXPECT_EQ(PartialMetaIO::load(at("notes.txt.partial")),
              (PartialMeta{std::string(transferId), 5, 42'999, std::string(phoneKey)}));
    EXPECT_EQ(modeOf(at("notes.txt.partial.meta.json")), 0600u);

    landing.append(asBytes("hello"));
    // A negative duration comes back as 0 in the result.
    ReceivedFile file = landing.finish("ep", -3);
    EXPECT_EQ(file.durationSeconds, 0);
    EXPECT_EQ(file.bytesWritten, 5);
    EXPECT_EQ(file.bytesReceivedThisSession, 5);
    EXPECT_EQ(file.resumedFromOffset, 0);
    EXPECT_EQ(entriesOf(folder), std::set<std::string>{"notes.txt"});
}

// A zero umask makes the resulting mode show exactly what the landing sets. Both the fresh file
// and the resumed one, whose partial was made 0755, end up 0644.
TEST_F(FileLandingTests, ReceivedFilesAreNeverExecutable) {
    testing::UmaskScope noMask(0);
    EXPECT_EQ(modeOf(land(offerOf("fresh.sh", 2, "T-fresh"), "#!").savedAt), 0644u);

    leavePartial("resumed.sh", 2, metaOf(transferId, phoneKey));
    ASSERT_EQ(::chmod(at("resumed.sh.partial").c_str(), 0755), 0);
    EXPECT_EQ(modeOf(land(offerOf("resumed.sh", 4), "ok").savedAt), 0644u);
}

// The partial path is a symlink to a file outside the folder, with a matching sidecar. begin must
// fail, and the outside file keeps its content.
TEST_F(FileLandingTests, APartialPathThatIsNotARegularFileIsRefused) {
    fs::path outside = home.root() / "outside.txt";
    writeText(outside, "precious");
    fs::create_symlink(outside, at("photo.jpg.partial"));
    PartialMetaIO::save(metaOf(transferId, phoneKey), at("photo.jpg.partial"));
    expectError<ReceiveError>([&] { FileLanding::begin(folder, offerOf("photo.jpg", 8), phoneKey); },
                              ReceiveErrorCase::fileWriteFailed,
                              "file write failed: Too many levels of symbolic links");
    EXPECT_EQ(readText(outside), "precious");

    // A pipe must neither block the reception nor be written to.
    ASSERT_EQ(::mkfifo(at("pipe.jpg.partial").c_str(), 0600), 0);
    PartialMetaIO::save(metaOf(transferId, phoneKey), at("pipe.jpg.partial"));
    // Only the error case is checked here, not the message.
    auto error = testing::thrownBy<ReceiveError>([&] { FileLanding::begin(folder, offerOf("pipe.jpg", 8), phoneKey); });
    EXPECT_EQ(error.errorCase(), ReceiveErrorCase::fileWriteFailed);
}

// A file appears at the chosen final name and a foreign partial blocks candidate 2 after begin.
// finish therefore re-resolves and lands on candidate 3 without touching either.
TEST_F(FileLandingTests, TheFinalMoveNeverReplacesAFileThatAppearedMeanwhile) {
    FileLanding landing = FileLanding::begin(folder, offerOf("photo.jpg", 3), phoneKey);
    landing.append(asBytes("new"));
    writeText(at("photo.jpg"), "appeared");
    writeText(at("photo 2.jpg.partial"), "someone else's");

    ReceivedFile file = landing.finish("ep", 0);

    EXPECT_EQ(file.savedAt, at("photo 3.jpg"));
    EXPECT_EQ(readText(at("photo 3.jpg")), "new");
    EXPECT_EQ(readText(at("photo.jpg")), "appeared");
    EXPECT_EQ(entriesOf(folder), (std::set<std::string>{"photo.jpg", "photo 2.jpg.partial", "photo 3.jpg"}));
}

TEST_F(FileLandingTests, NothingIsWrittenPastTheOfferedSize) {
    FileLanding landing = FileLanding::begin(folder, offerOf("small.bin", 6), phoneKey);
    landing.append(asBytes("1234"));
    expectError<ReceiveError>([&] { landing.append(asBytes("5678")); }, ReceiveErrorCase::protocolViolation,
                              "protocol violation: file bytes beyond the offered 6");
    expectError<ReceiveError>([&] { landing.append(asBytes("9")); }, ReceiveErrorCase::protocolViolation,
                              "protocol violation: file bytes beyond the offered 6");
    EXPECT_EQ(readText(at("small.bin.partial")), "123456");

    // A partial file that an earlier run let grow past the offer is cut back to it.
    leavePartial("grown.bin", 5000, metaOf(transferId, phoneKey, 1000));
    // The 5000-byte partial is truncated to the offered 1000, so it resumes at 1000 and finishes
    // with no append at all.
    FileLanding resumed = FileLanding::begin(folder, offerOf("grown.bin", 1000), phoneKey);
    EXPECT_EQ(resumed.resumeOffset(), 1000);
    EXPECT_EQ(fs::file_size(at("grown.bin.partial")), 1000u);
    EXPECT_EQ(resumed.finish("ep", 0).bytesWritten, 1000);
}

// discardIfEmpty removes the partial and sidecar of a landing that never received a byte, and
// keeps those of one that did.
TEST_F(FileLandingTests, ALandingThatEndsBeforeItsFirstByteLeavesNothing) {
    FileLanding empty = FileLanding::begin(folder, offerOf("never.bin", 10), phoneKey);
    FileLanding started = FileLanding::begin(folder, offerOf("begun.bin", 10, "T-2"), phoneKey);
    started.append(asBytes("1"));
    empty.discardIfEmpty();
    started.discardIfEmpty();
    EXPECT_EQ(entriesOf(folder), (std::set<std::string>{"begun.bin.partial", "begun.bin.partial.meta.json"}));

    // A zero-size offer finishes with no append. discardIfEmpty after finish leaves the final file
    // in place.
    FileLanding nothingOffered = FileLanding::begin(folder, offerOf("zero.bin", 0, "T-3"), phoneKey);
    nothingOffered.finish("ep", 0);
    nothingOffered.discardIfEmpty();  // finished: the file stays
    EXPECT_TRUE(fs::exists(at("zero.bin")));
}

// finish with 4 of 10 bytes throws and keeps both the partial and its sidecar. A new begin for the
// same offer resumes at 4, and the remaining 6 bytes complete it.
TEST_F(FileLandingTests, ADoneBeforeTheAnnouncedSizeKeepsThePartialForAResume) {
    FileLanding landing = FileLanding::begin(folder, offerOf("photo.jpg", 10), phoneKey);
    landing.append(asBytes("1234"));
    expectError<ReceiveError>([&] { landing.finish("ep", 1); }, ReceiveErrorCase::fileWriteFailed,
                              "file write failed: incomplete: 4 of 10 bytes");
    EXPECT_EQ(entriesOf(folder), (std::set<std::string>{"photo.jpg.partial", "photo.jpg.partial.meta.json"}));

    FileLanding resumed = FileLanding::begin(folder, offerOf("photo.jpg", 10), phoneKey);
    EXPECT_EQ(resumed.resumeOffset(), 4);
    resumed.append(asBytes("567890"));
    ReceivedFile file = resumed.finish("ep", 1);
    EXPECT_EQ(file.bytesWritten, 10);
    EXPECT_EQ(readText(file.savedAt), "1234567890");
}

TEST_F(FileLandingTests, LandingStepFailuresNameTheStep) {
    // The sidecar's path is taken by a folder: the new partial file goes again, as it would stay
    // without a sidecar.
    fs::create_directory(at("photo.jpg.partial.meta.json"));
    // The message names the failing step and path. Afterwards only the blocking directory remains,
    // so the partial that begin created was removed again.
    expectError<ReceiveError>([&] { FileLanding::begin(folder, offerOf("photo.jpg", 1), phoneKey); },
                              ReceiveErrorCase::fileWriteFailed,
                              "file write failed: meta write: cannot write " +
                                  at("photo.jpg.partial.meta.json").string() + ": Is a directory");
    EXPECT_EQ(entriesOf(folder), std::set<std::string>{"photo.jpg.partial.meta.json"});
    fs::remove(at("photo.jpg.partial.meta.json"));

    // The partial file vanished before Done: the sidecar stays.
    FileLanding landing = FileLanding::begin(folder, offerOf("gone.bin", 1), phoneKey);
    landing.append(asBytes("x"));
    // Deleting the partial after the append makes the final rename fail. The sidecar is left
    // behind.
    fs::remove(at("gone.bin.partial"));
    expectError<ReceiveError>([&] { landing.finish("ep", 0); }, ReceiveErrorCase::fileWriteFailed,
                              "file write failed: rename: No such file or directory");
    EXPECT_TRUE(fs::exists(at("gone.bin.partial.meta.json")));

    // The receive folder is gone.
    expectError<ReceiveError>([&] { FileLanding::begin(folder / "missing", offerOf("a.txt", 1), phoneKey); },
                              ReceiveErrorCase::fileWriteFailed, "file write failed: No such file or directory");
}

// Concatenates text the given number of times, to build long names byte by byte.
std::string repeated(std::string_view text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

// A name holds 255 bytes, and a final name needs 18 more for its sidecar ("<final>.partial.meta.json"):
// a longer name is cut to fit, keeping its extension, and so are its numbered and fallback names.
TEST_F(FileLandingTests, LongNamesAreCutToFitWithTheirSuffixesAndKeepTheirExtension) {
    struct Case {
        const char* name;
        std::string offered;
        std::string landsAs;    // the first transfer's name
        std::string extension;  // kept by every name made from it
    };
    const Case cases[] = {
        {"fits", repeated("n", 233) + ".bin", repeated("n", 233) + ".bin", ".bin"},
        {"one byte over", repeated("n", 234) + ".bin", repeated("n", 233) + ".bin", ".bin"},
        {"name limit", repeated("n", 251) + ".bin", repeated("n", 233) + ".bin", ".bin"},
        {"over the name limit", repeated("n", 400) + ".jpeg", repeated("n", 232) + ".jpeg", ".jpeg"},
        {"no extension", repeated("n", 300), repeated("n", 237), ""},
        {"characters kept whole", "x" + repeated("\u00E9", 150) + ".bin", "x" + repeated("\u00E9", 116) + ".bin",
         ".bin"},
        {"extension too long to keep", "a." + repeated("x", 300), "a." + repeated("x", 235), ""},
        {"cut in white space", repeated("n", 230) + repeated(" ", 20) + "z", repeated("n", 230), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case lands three times under different ids. The first takes the cut name, and the
        // second must fit " 2" before the same extension.
        const ReceivedFile first = land(offerOf(c.offered, 3, "first"), "abc");
        EXPECT_EQ(first.savedAt, at(c.landsAs));
        EXPECT_EQ(readText(first.savedAt), "abc");

        const std::string second = land(offerOf(c.offered, 3, "second"), "def").savedAt.filename().string();
        EXPECT_LE(second.size(), CollisionResolver::maxFinalNameBytes);
        EXPECT_TRUE(second.ends_with(" 2" + c.extension)) << second;

        // A third transfer, interrupted, keeps its partial file and sidecar beside the two.
        const FileLanding third = FileLanding::begin(folder, offerOf(c.offered, 3, "third"), phoneKey);
        EXPECT_TRUE(fs::exists(PartialMetaIO::metaPath(third.target().partialPath)));

        // The UUID fallback for the cut name must also stay within the limit and keep the
        // extension.
        const std::string fallback = CollisionResolver::fallbackName(c.landsAs);
        EXPECT_LE(fallback.size(), CollisionResolver::maxFinalNameBytes);
        EXPECT_TRUE(fallback.ends_with(c.extension)) << fallback;
        // The folder is emptied so the next case starts with its plain name free.
        for (const auto& entry : entriesOf(folder)) fs::remove(at(entry));
    }
}

// A phone's file never takes a name the program keeps for its own files, so a planted sidecar cannot make
// the start-up sweep take the user's own "thesis.partial" (or the phone's file) for an abandoned partial.
TEST_F(FileLandingTests, NoLandingTakesANameKeptForOurOwnFiles) {
    using namespace std::chrono_literals;
    const auto now = std::chrono::system_clock::now();
    writeText(at("thesis.partial"), "chapter 1");
    // Genuine sidecar content, so every landed file looks exactly like one of ours to the sweep.
    const std::string sidecar = PartialMetaIO::encode(metaOf(transferId, phoneKey));
    struct Case {
        std::string offered;
        std::string landsAs;
    };
    const std::vector<Case> cases = {
        {"thesis.partial.meta.json", "thesis.partial.meta.json 2"},
        {"thesis.partial", "thesis.partial 2"},
        {"holiday.mov.partial", "holiday.mov.partial 2"},
        {"holiday.mov.partial.meta.json", "holiday.mov.partial.meta.json 2"},
        {".photo.jpg.partial.meta.json.Ab3xYz", ".photo.jpg.partial.meta.json.Ab3xYz 2"},
        {".IMG_20240101_123456.jpg.partial..Zz9zZz", ".IMG_20240101_123456.jpg.partial..Zz9zZz 2"},
    };
    std::set<std::string> landed = {"thesis.partial"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offered);
        // The offered name doubles as the transfer id, so no case resumes another, and the size
        // equals the content length. Each reserved-looking name gets " 2" even when nothing of
        // that name exists.
        const ReceivedFile file =
            land(offerOf(c.offered, static_cast<std::int64_t>(sidecar.size()), c.offered), sidecar);
        EXPECT_EQ(file.savedAt, at(c.landsAs));
        landed.insert(c.landsAs);
    }
    EXPECT_EQ(entriesOf(folder), landed);

    for (const std::string& name : landed) {
        // Every file is aged a day past AbandonedPartials::age, so only a name the sweep treats as
        // ours could go.
        fs::last_write_time(at(name), std::chrono::file_clock::from_sys(now - AbandonedPartials::age - 24h));
    }
    // An empty list means the sweep removed nothing, including the user's "thesis.partial".
    EXPECT_EQ(AbandonedPartials::remove(folder, now), std::vector<std::string>{});
    EXPECT_EQ(entriesOf(folder), landed);
    EXPECT_EQ(readText(at("thesis.partial")), "chapter 1");
}

// Partial files and sidecars of ours last written more than thirty days ago, the temporaries of our sidecar
// writes cut short, and the empty partial files a landing left that never wrote its sidecar (a quit while
// the disk hung) go when the program starts; everything else in the folder is the user's.
TEST_F(FileLandingTests, OnlyOurAbandonedPartialsAndSidecarTemporariesGo) {
    using namespace std::chrono_literals;
    const auto now = std::chrono::system_clock::now();
    const std::string sidecar = PartialMetaIO::encode(metaOf(transferId, phoneKey));
    struct Case {
        std::string name;
        std::string content;
        std::chrono::hours age;
        bool removed;
    };
    // Thirty days, the age the comment above names. Cases sit a day either side of it.
    constexpr std::chrono::hours days30{30 * 24};
    const std::vector<Case> cases = {
        {"old.mov.partial", "p", days30 + 24h, true},
        {"old.mov.partial.meta.json", sidecar, days30 + 24h, true},
        {"fresh.mov.partial", "p", days30 - 24h, false},
        {"fresh.mov.partial.meta.json", sidecar, days30 + 24h, false},  // its partial file is still resumable
        {"orphan.jpg.partial.meta.json", sidecar, days30 + 240h, true},
        {"young.jpg.partial.meta.json", sidecar, 1h, false},
        // Empty partial files: without a sidecar once a minute old, with one as any partial file.
        {"frozen.jpg.partial", "", 2h, true},
        {"opening.jpg.partial", "", 0h, false},
        {"held.jpg.partial", "", 2h, false},
        {"held.jpg.partial.meta.json", sidecar, 2h, false},
        // The user's own files, however old: no sidecar of ours, or a sidecar that is not ours.
        {"thesis.partial", "chapter 1", 400 * 24h, false},
        {"draft.doc.partial", "text", 400 * 24h, false},
        {"draft.doc.partial.meta.json", "{\"mine\": true}", 400 * 24h, false},
        {"notes.meta.json", "{}", 400 * 24h, false},
        {"photo.jpg", "j", 400 * 24h, false},
        // Hidden temporaries: of our sidecar writes (a long name is cut in the temporary's name, and then
        // only a sidecar's content tells), of other writes, or too young.
        {".photo.jpg.partial.meta.json.Ab3xYz", "", 2h, true},
        {".IMG_20240101_123456.jpg.partial..Zz9zZz", sidecar, 2h, true},
        {".IMG_20240101_123456.jpg.partial..Qq9qQq", "", 2h, false},
        {".photo.jpg.partial.meta.json.Cd4xYz", "", 0h, false},
        {".thesis.docx.Ab3xYz", "", 400 * 24h, false},
    };
    // Writes each file, then sets its modification time to its case's age before now.
    for (const Case& c : cases) {
        writeText(at(c.name), c.content);
        fs::last_write_time(at(c.name), std::chrono::file_clock::from_sys(now - c.age));
    }
    std::vector<std::string> expected;
    std::set<std::string> kept;
    // Splits the cases into names expected removed and names expected kept. The expected list is
    // sorted, since remove is compared against a sorted list.
    for (const Case& c : cases) c.removed ? expected.push_back(c.name) : void(kept.insert(c.name));
    std::ranges::sort(expected);
    EXPECT_EQ(AbandonedPartials::remove(folder, now), expected);
    EXPECT_EQ(entriesOf(folder), kept);
    // A folder that does not exist yields an empty list rather than an error.
    EXPECT_TRUE(AbandonedPartials::remove(home.root() / "nowhere", now).empty());
}

// encode sorts keys alphabetically, indents by two spaces and ends without a newline. decode
// ignores unknown keys, accepts an integral float, and treats a non-string key as empty. It
// rejects a wrong-typed id, a string or fractional size, an out-of-range integer, a missing field,
// a non-object and broken JSON.
TEST(PartialMetaIOTests, EncodesSortedAndPrettyAndDecodesLeniently) {
    PartialMeta meta{"id/with/slashes", 123456789012, 1'765'000'000'123, std::string(phoneKey)};
    EXPECT_EQ(PartialMetaIO::encode(meta),
              "{\n"
              "  \"advertised_size\": 123456789012,\n"
              "  \"peer_pubkey\": \"" +
                  std::string(phoneKey) +
                  "\",\n"
                  "  \"started_at_epoch_ms\": 1765000000123,\n"
                  "  \"transfer_id\": \"id/with/slashes\"\n"
                  "}");
    // A round trip returns the original value, including slashes in the id.
    EXPECT_EQ(PartialMetaIO::decode(PartialMetaIO::encode(meta)), meta);

    struct Case {
        std::string text;
        std::optional<PartialMeta> expected;
    };
    const std::vector<Case> cases = {
        {R"({"transfer_id":"t","advertised_size":1,"started_at_epoch_ms":2,"extra":[1]})", PartialMeta{"t", 1, 2, ""}},
        {R"({"transfer_id":"t","advertised_size":1.0,"started_at_epoch_ms":2,"peer_pubkey":"k"})",
         PartialMeta{"t", 1, 2, "k"}},
        {R"({"transfer_id":"t","advertised_size":1,"started_at_epoch_ms":2,"peer_pubkey":7})",
         PartialMeta{"t", 1, 2, ""}},
        {R"({"transfer_id":7,"advertised_size":1,"started_at_epoch_ms":2})", std::nullopt},
        {R"({"transfer_id":"t","advertised_size":"1","started_at_epoch_ms":2})", std::nullopt},
        {R"({"transfer_id":"t","advertised_size":1.5,"started_at_epoch_ms":2})", std::nullopt},
        {R"({"transfer_id":"t","advertised_size":1,"started_at_epoch_ms":99999999999999999999999})", std::nullopt},
        {R"({"transfer_id":"t","advertised_size":1})", std::nullopt},
        {R"(["t",1,2])", std::nullopt},
        {"{", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(PartialMetaIO::decode(c.text), c.expected) << c.text;
}

// The sidecar path is the partial path plus ".meta.json". load gives nullopt when no sidecar
// exists, save creates it with mode 0600, and remove on an absent sidecar does nothing.
TEST(PartialMetaIOTests, SavesPrivatelyAndLoadsBackWithTheKey) {
    testing::TempHome home;
    fs::path partial = home.root() / "photo.jpg.partial";
    EXPECT_EQ(PartialMetaIO::metaPath(partial), home.root() / "photo.jpg.partial.meta.json");
    EXPECT_EQ(PartialMetaIO::load(partial), std::nullopt);

    PartialMeta meta = metaOf(transferId, phoneKey);
    PartialMetaIO::save(meta, partial);
    EXPECT_EQ(modeOf(PartialMetaIO::metaPath(partial)), 0600u);
    EXPECT_EQ(PartialMetaIO::load(partial), meta);

    PartialMetaIO::remove(partial);
    EXPECT_FALSE(fs::exists(PartialMetaIO::metaPath(partial)));
    PartialMetaIO::remove(partial);  // absent: nothing happens
}

}  // namespace
}  // namespace fernlatch
