/*
 * Exercises PeerStore, which keeps paired phones as a JSON book of PeerRecord entries in one file
 * under a temporary home, made fresh for each test by the fixture. Tests write books through
 * writeBook or raw text through putFile. They then check the exact file text and permissions, what
 * loadBook returns, and how upsert, upsertReplacingStale, removeFirst, mostRecent, resolve and
 * wipe change the list. A file that cannot be read or decoded makes each listed operation, writers
 * included, throw the same PeerStoreError and leaves the file as it was. Separate PeerStore values
 * on many threads share only the file, and no update may be lost.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FernLatchCore/PeerRecord.h"
#include "Platform/Base64.h"
#include "Platform/SecureFile.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"
#include "Support/Throws.h"

namespace fernlatch {
namespace {

using testing::modeOf;

namespace fs = std::filesystem;
using testing::thrownBy;

// The Base64 text of a 32-byte key made of one repeated byte: 0x01 gives "AQEB…", 0x02 "AgIC…".
std::string keyOf(std::uint8_t fill) {
    return platform::base64Encode(Bytes(32, fill));
}

// Only the key byte, host name and IP vary; peer_mac and peer_fcm_token start empty. Designated
// initializers must follow member declaration order, so this list follows PeerRecord's field
// order.
PeerRecord phone(std::uint8_t key, std::string hostname, std::string ip = "192.168.1.20") {
    return {
        .peer_pubkey = keyOf(key),
        .peer_ip = std::move(ip),
        .peer_port = 47819,
        .peer_subnet = "192.168.1.0/24",
        .peer_hostname = std::move(hostname),
        .peer_mac = "",
        .paired_at_epoch_ms = 1'700'000'000'000,
        .self_pubkey = keyOf(0xEE),
        .peer_fcm_token = "",
        .peer_android = "14",
    };
}

// Reduces a book to its host names in order, for tests that check order rather than whole records.
std::vector<std::string> hostnamesOf(const PeerBook& book) {
    std::vector<std::string> names;
    for (const PeerRecord& record : book.peers) names.push_back(record.peer_hostname);
    return names;
}

// lstat does not follow a symlink, so this is the inode of the entry at path itself; comparing two
// readings tells whether the file there is still the same one.
ino_t inodeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

class PeerStoreTests : public ::testing::Test {
protected:
    // Writes text as-is, bypassing PeerStore, so tests can plant legacy, malformed or hand-written
    // files; the directory is made first because a fresh home has none.
    void putFile(const std::string& text) {
        fs::create_directories(store.storeDir());
        std::ofstream(store.filePath(), std::ios::binary) << text;
    }

    // Reads the raw bytes, so checks see exactly what is on disk, not what loadBook makes of it.
    std::string fileText() const { return std::string(asText(platform::SecureFile::readAll(store.filePath()))); }

    // Declared before store, so it is constructed first and destroyed last; store's default paths
    // are checked to lie under its data home.
    testing::TempHome home;
    PeerStore store;
};

TEST_F(PeerStoreTests, LivesBesideTheStaticKeyUnderApplicationSupport) {
    EXPECT_EQ(store.storeDir(), home.dataHome() / PeerStore::defaultDirectoryName);
    EXPECT_EQ(store.filePath(), home.dataHome() / "FernLatch" / "peer.json");
    // The two-argument constructor takes a directory and a file name in place of the defaults.
    EXPECT_EQ(PeerStore(home.root() / "elsewhere", "other.json").filePath(), home.root() / "elsewhere" / "other.json");
}

TEST_F(PeerStoreTests, WritesAPrivateSortedPrettyFileWithBareSlashesAndReadsItBack) {
    PeerRecord first = phone(0x01, "Pixel 8");
    first.peer_fcm_token = "fcm:token/1";
    PeerRecord second = phone(0x02, "Zoë's tablet", "10.0.0.7");
    second.self_pubkey = "";
    second.peer_android = "";
    second.peer_subnet = "10.0.0.0/8";

    // Double braces: the outer builds the PeerBook, the inner its peers vector.
    store.writeBook({{first, second}});

    // Pretty-printed with two-space indents, sorted keys and a trailing newline; "/" in the token
    // stays bare, "Zoë" is raw UTF-8, and empty strings are written, not omitted.
    EXPECT_EQ(fileText(), R"({
  "peers": [
    {
      "paired_at_epoch_ms": 1700000000000,
      "peer_android": "14",
      "peer_fcm_token": "fcm:token/1",
      "peer_hostname": "Pixel 8",
      "peer_ip": "192.168.1.20",
      "peer_mac": "",
      "peer_port": 47819,
      "peer_pubkey": "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=",
      "peer_subnet": "192.168.1.0/24",
      "self_pubkey": "7u7u7u7u7u7u7u7u7u7u7u7u7u7u7u7u7u7u7u7u7u4="
    },
    {
      "paired_at_epoch_ms": 1700000000000,
      "peer_android": "",
      "peer_fcm_token": "",
      "peer_hostname": "Zoë's tablet",
      "peer_ip": "10.0.0.7",
      "peer_mac": "",
      "peer_port": 47819,
      "peer_pubkey": "AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=",
      "peer_subnet": "10.0.0.0/8",
      "self_pubkey": ""
    }
  ]
}
)");
    // The file is readable only by its owner (0600), and its directory is accessible only by its
    // owner (0700).
    EXPECT_EQ(modeOf(store.filePath()), 0600u);
    EXPECT_EQ(modeOf(store.storeDir()), 0700u);
    EXPECT_EQ(store.loadBook(), (PeerBook{{first, second}}));

    // An empty book still writes the peers key with an empty array.
    store.writeBook({});
    EXPECT_EQ(fileText(), "{\n  \"peers\": []\n}\n");
    EXPECT_EQ(store.loadBook(), PeerBook{});
}

TEST_F(PeerStoreTests, NoFileIsAnEmptyBookAndNothingIsCreated) {
    EXPECT_EQ(store.loadBook(), PeerBook{});
    // With no file, lookups return nullopt instead of throwing.
    EXPECT_EQ(store.removeFirst([](const PeerRecord&) { return true; }), std::nullopt);
    EXPECT_EQ(store.mostRecent(), std::nullopt);
    EXPECT_EQ(store.resolve("pixel"), std::nullopt);
    // wipe with nothing stored must not create the directory as a side effect.
    store.wipe();
    EXPECT_FALSE(fs::exists(store.storeDir()));
}

TEST_F(PeerStoreTests, ABareRecordReadsAsABookOfOneUntilTheNextWrite) {
    // A single record object with no peers wrapper, as toJson produces it.
    const std::string bare = phone(0x01, "Pixel 8").toJson().dump();
    putFile(bare);

    EXPECT_EQ(store.loadBook(), (PeerBook{{phone(0x01, "Pixel 8")}}));
    // Reading alone does not convert the file; the bare text stays until a write.
    EXPECT_EQ(fileText(), bare);

    // upsert appends after the record read from the bare file and writes the whole book in the
    // wrapped form.
    store.upsert(phone(0x02, "Tablet"));
    EXPECT_EQ(hostnamesOf(store.loadBook()), (std::vector<std::string>{"Pixel 8", "Tablet"}));
    EXPECT_TRUE(fileText().starts_with("{\n  \"peers\": ["));
}

TEST_F(PeerStoreTests, OptionalKeysMayBeMissingOrNullAndAreWrittenBackAsEmptyStrings) {
    // The first record omits the three optional keys; the second sets them to null and adds an
    // unknown nickname. Its port 2.0 is read as the integer 2, unlike the 1.5 refused in the
    // failure cases.
    putFile(R"({"peers": [
        {"peer_pubkey": "K1", "peer_ip": "10.0.0.2", "peer_port": 1, "peer_subnet": "10.0.0.0/24",
         "peer_hostname": "a", "peer_mac": "", "paired_at_epoch_ms": 5},
        {"peer_pubkey": "K2", "peer_ip": "10.0.0.3", "peer_port": 2.0, "peer_subnet": "10.0.0.0/24",
         "peer_hostname": "b", "peer_mac": "02:00:00:00:00:01", "paired_at_epoch_ms": 6,
         "self_pubkey": null, "peer_fcm_token": null, "peer_android": null, "nickname": "ignored"}
    ]})");

    PeerBook book = store.loadBook();
    ASSERT_EQ(book.peers.size(), 2u);
    for (const PeerRecord& record : book.peers) {
        EXPECT_EQ(record.self_pubkey, "");
        EXPECT_EQ(record.peer_fcm_token, "");
        EXPECT_EQ(record.peer_android, "");
    }
    EXPECT_EQ(book.peers[1].peer_port, 2);

    store.writeBook(book);
    const nlohmann::json written = nlohmann::json::parse(fileText());
    for (const auto& record : written["peers"]) {
        // Ten keys per record: the nickname is not carried over, and every optional key reappears
        // as "".
        EXPECT_EQ(record.size(), 10u);
        EXPECT_EQ(record["self_pubkey"], "");
        EXPECT_EQ(record["peer_fcm_token"], "");
        EXPECT_EQ(record["peer_android"], "");
        EXPECT_TRUE(record["peer_port"].is_number_integer());
    }
}

// Every reader failure: each operation fails the same way, and nothing rewrites the file.
TEST_F(PeerStoreTests, UnreadableOrUndecodableFilesFailEveryOperationWithTheirPrefix) {
    const std::string good = phone(0x01, "Pixel 8").toJson().dump();
    // Each helper starts from a valid bare record and changes one key, so the reported fault is
    // the only one in the file.
    auto withKey = [&](const char* key, nlohmann::json value) {
        auto record = phone(0x01, "Pixel 8").toJson();
        record[key] = std::move(value);
        return record.dump();
    };
    auto withoutKey = [&](const char* key) {
        auto record = phone(0x01, "Pixel 8").toJson();
        record.erase(key);
        return record.dump();
    };
    const std::string path = (home.dataHome() / "FernLatch" / "peer.json").string();

    struct Case {
        const char* name;
        std::string content;  // empty with isFolder: the path is a folder
        bool isFolder;
        PeerStoreErrorCase errorCase;
        std::string text;
        bool wholeText = true;  // false: the parser's own wording follows the text
    };
    // Parse columns point one past the last good character: the 20-character cut stops at column
    // 21, and the 0xff byte is the 13th character of its text. A peers value that is an object
    // falls back to bare-record reading, where the outer object lacks peer_pubkey.
    const Case cases[] = {
        {"folder", "", true, PeerStoreErrorCase::read,
         "PeerRecord read failed: cannot read " + path + ": Is a directory"},
        {"empty file", "", false, PeerStoreErrorCase::decode,
         "PeerRecord decode failed: invalid JSON: parse error at line 1, column 1: ", false},
        {"cut inside a key", good.substr(0, 20), false, PeerStoreErrorCase::decode,
         "PeerRecord decode failed: invalid JSON: parse error at line 1, column 21: ", false},
        {"not UTF-8", "{\"peers\": [\"\xff\"]}", false, PeerStoreErrorCase::decode,
         "PeerRecord decode failed: invalid JSON: parse error at line 1, column 13: ", false},
        {"number too large", "{\"peers\": 1e999}", false, PeerStoreErrorCase::decode,
         "PeerRecord decode failed: invalid JSON: number overflow parsing '1e999'"},
        {"array", "[" + good + "]", false, PeerStoreErrorCase::decode,
         "PeerRecord decode failed: expected a JSON object, found array"},
        {"no peer_mac", withoutKey("peer_mac"), false, PeerStoreErrorCase::decode,
         "PeerRecord decode failed: key \"peer_mac\" missing"},
        {"null peer_ip", withKey("peer_ip", nullptr), false, PeerStoreErrorCase::decode,
         "PeerRecord decode failed: key \"peer_ip\" is not a string"},
        {"port as text", withKey("peer_port", "47819"), false, PeerStoreErrorCase::decode,
         "PeerRecord decode failed: key \"peer_port\" is not a signed 64-bit integer"},
        {"fractional time", withKey("paired_at_epoch_ms", 1.5), false, PeerStoreErrorCase::decode,
         "PeerRecord decode failed: key \"paired_at_epoch_ms\" is not a signed 64-bit integer"},
        {"numeric token", withKey("peer_fcm_token", 7), false, PeerStoreErrorCase::decode,
         "PeerRecord decode failed: key \"peer_fcm_token\" is neither a string nor null"},
        // A book with one bad record is not a book; read as a bare record it lacks every key, and that
        // second attempt's fault is the one reported.
        {"bad record in a book", "{\"peers\": [" + good + ", " + withoutKey("peer_mac") + "]}", false,
         PeerStoreErrorCase::decode, "PeerRecord decode failed: key \"peer_pubkey\" missing"},
        {"peers not a list", "{\"peers\": " + good + "}", false, PeerStoreErrorCase::decode,
         "PeerRecord decode failed: key \"peer_pubkey\" missing"},
    };

    // Writers are listed too: they must fail on the bad file instead of replacing it.
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"loadBook", [&] { store.loadBook(); }},
        {"upsert", [&] { store.upsert(phone(0x02, "Tablet")); }},
        {"upsertReplacingStale", [&] { store.upsertReplacingStale(phone(0x02, "Tablet")); }},
        {"removeFirst", [&] { store.removeFirst([](const PeerRecord&) { return true; }); }},
        {"mostRecent", [&] { store.mostRecent(); }},
        {"resolve", [&] { store.resolve("pixel"); }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the directory keeps one case's folder or file from affecting the next.
        fs::remove_all(store.storeDir());
        if (c.isFolder) {
            // The file path itself becomes a directory, so every operation fails at the read step,
            // not the decode step.
            fs::create_directories(store.filePath());
        } else {
            putFile(c.content);
        }
        for (const auto& [operation, run] : operations) {
            SCOPED_TRACE(operation);
            auto error = thrownBy<PeerStoreError>(run);
            const std::string text = error.what();
            EXPECT_EQ(error.errorCase(), c.errorCase);
            // When wholeText is false, only the first c.text.size() characters are compared, since
            // the parser's wording follows.
            EXPECT_EQ(c.wholeText ? text : text.substr(0, c.text.size()), c.text);
            // The parser's quote of what it stopped at (file bytes: key text, invalid UTF-8) is left out.
            EXPECT_EQ(text.find("last read"), std::string::npos) << text;
        }
        // After all six operations the path must hold exactly what was planted.
        if (c.isFolder) {
            EXPECT_TRUE(fs::is_directory(store.filePath()));
        } else {
            EXPECT_EQ(fileText(), c.content);
        }
    }
}

TEST_F(PeerStoreTests, WriteFailuresNameTheirStepAndKeepThePreviousFile) {
    fs::create_directories(home.root() / "blocked");
    std::ofstream(home.root() / "blocked" / "file") << "x";
    // Its directory would sit beneath a regular file, so creating it fails before any write.
    PeerStore underAFile(home.root() / "blocked" / "file" / "FernLatch");
    auto folderError = thrownBy<PeerStoreError>([&] { underAFile.writeBook({{phone(0x01, "Pixel")}}); });
    EXPECT_EQ(folderError.errorCase(), PeerStoreErrorCase::directoryCreate);
    EXPECT_EQ(std::string(folderError.what()), "could not create storage directory: cannot create folder " +
                                                   (home.root() / "blocked" / "file" / "FernLatch").string() +
                                                   ": Not a directory");

    store.upsert(phone(0x01, "Pixel"));
    const std::string before = fileText();
    // In "bad \xff name", b, a, d and the space take indexes 0 to 3, so the bad byte is at index
    // 4.
    auto encodeError = thrownBy<PeerStoreError>([&] { store.upsert(phone(0x02, "bad \xff name")); });
    EXPECT_EQ(encodeError.errorCase(), PeerStoreErrorCase::write);
    EXPECT_EQ(std::string(encodeError.what()), "PeerRecord write failed: invalid UTF-8 byte at index 4: 0xFF");
    EXPECT_EQ(fileText(), before);

    // The file path root/taken is an existing directory, so directory creation succeeds and only
    // the write fails.
    PeerStore overAFolder(home.root(), "taken");
    fs::create_directories(home.root() / "taken");
    auto writeError = thrownBy<PeerStoreError>([&] { overAFolder.writeBook({{phone(0x01, "Pixel")}}); });
    EXPECT_EQ(writeError.errorCase(), PeerStoreErrorCase::write);
    EXPECT_EQ(std::string(writeError.what()),
              "PeerRecord write failed: cannot write " + (home.root() / "taken").string() + ": Is a directory");
}

TEST_F(PeerStoreTests, UpsertKeepsOneRecordPerKeyAtTheEnd) {
    PeerRecord older = phone(0x01, "Pixel");
    // withHostname copies the record with only the host name changed, so key 0x01 appears twice
    // here.
    store.writeBook({{older, phone(0x02, "Tablet"), older.withHostname("Pixel (copy)")}});

    PeerRecord renamed = phone(0x01, "Pixel 8", "192.168.1.30");
    // upsert drops every record with the same peer_pubkey, both 0x01 entries here, and appends the
    // new one last.
    store.upsert(renamed);
    EXPECT_EQ(store.loadBook(), (PeerBook{{phone(0x02, "Tablet"), renamed}}));

    // Upserting an existing key moves it to the end even when nothing changed.
    store.upsert(phone(0x02, "Tablet"));
    EXPECT_EQ(store.loadBook(), (PeerBook{{renamed, phone(0x02, "Tablet")}}));
}

TEST_F(PeerStoreTests, TokenUpdateChangesOnlyTheTokenAndMovesTheRecordLast) {
    store.writeBook({{phone(0x01, "Pixel"), phone(0x02, "Tablet")}});

    // A whole key text resolves as a key prefix.
    PeerRecord record = *store.resolve(keyOf(0x01));
    store.upsert(record.withFcmToken("fresh-token"));

    PeerRecord expected = phone(0x01, "Pixel");
    expected.peer_fcm_token = "fresh-token";
    EXPECT_EQ(store.loadBook(), (PeerBook{{phone(0x02, "Tablet"), expected}}));

    // Clearing the token gives back a record equal to the original, so withFcmToken changes no
    // other field.
    store.upsert(store.loadBook().peers.back().withFcmToken(""));
    EXPECT_EQ(store.loadBook().peers.back(), phone(0x01, "Pixel"));
}

TEST_F(PeerStoreTests, PairingAgainUnderANewKeyDropsAndReturnsTheStaleRecords) {
    PeerRecord oldKey = phone(0x01, "Pixel");
    PeerRecord oldKeyOtherPort = phone(0x02, "Pixel");
    oldKeyOtherPort.peer_port = 1234;
    oldKeyOtherPort.peer_subnet = "10.0.0.0/8";
    PeerRecord otherAddress = phone(0x03, "Pixel", "192.168.1.21");
    PeerRecord otherCase = phone(0x04, "pixel");
    PeerRecord earlierOfNewKey = phone(0x05, "Old name", "192.168.1.99");
    PeerRecord unrelated = phone(0x06, "Tablet");
    // Stale means another key with the same host name and IP; port and subnet are ignored, host
    // name case is not. oldKey (twice) and oldKeyOtherPort qualify. otherAddress differs in IP and
    // otherCase in case. earlierOfNewKey shares the new key, so it is replaced as by upsert and
    // not returned.
    store.writeBook({{oldKey, otherAddress, earlierOfNewKey, oldKeyOtherPort, otherCase, unrelated, oldKey}});

    PeerRecord repaired = phone(0x05, "Pixel");
    repaired.paired_at_epoch_ms += 1;
    // Stale records come back in book order with duplicates kept; survivors keep their order, with
    // the new record last.
    EXPECT_EQ(store.upsertReplacingStale(repaired), (std::vector<PeerRecord>{oldKey, oldKeyOtherPort, oldKey}));
    EXPECT_EQ(store.loadBook(), (PeerBook{{otherAddress, otherCase, unrelated, repaired}}));

    // The same key again, with nothing else at its name and address: a plain replacement.
    PeerRecord again = repaired.withFcmToken("t");
    EXPECT_EQ(store.upsertReplacingStale(again), std::vector<PeerRecord>{});
    EXPECT_EQ(store.loadBook(), (PeerBook{{otherAddress, otherCase, unrelated, again}}));
}

TEST_F(PeerStoreTests, HostNamesThatDifferOnlyInNormalisationAreTheSamePhone) {
    const std::string precomposed = "Zo\u00eb";
    const std::string decomposed = "Zoe\u0308";
    store.writeBook({{phone(0x01, precomposed)}});

    // Precomposed ë and e plus combining U+0308 count as the same host name, so the old record is
    // stale.
    EXPECT_EQ(store.upsertReplacingStale(phone(0x02, decomposed)), std::vector<PeerRecord>{phone(0x01, precomposed)});
    // PeerRecord equality applies the same rule to host names, while a plain "Zoe" stays
    // different.
    EXPECT_EQ(phone(0x02, precomposed), phone(0x02, decomposed));
    EXPECT_NE(phone(0x02, precomposed), phone(0x02, "Zoe"));
}

TEST_F(PeerStoreTests, RemoveFirstTakesOnlyTheFirstMatchAndWritesNothingWithoutOne) {
    store.writeBook({{phone(0x01, "Pixel"), phone(0x02, "Tablet"), phone(0x03, "Tablet")}});
    const ino_t before = inodeOf(store.filePath());

    // No match means no write: the inode is unchanged, so the file was not replaced.
    EXPECT_EQ(store.removeFirst([](const PeerRecord& r) { return r.peer_hostname == "Watch"; }), std::nullopt);
    EXPECT_EQ(inodeOf(store.filePath()), before);

    // Only the first Tablet record, key 0x02, is removed and returned.
    EXPECT_EQ(store.removeFirst([](const PeerRecord& r) { return r.peer_hostname == "Tablet"; }),
              phone(0x02, "Tablet"));
    EXPECT_EQ(store.loadBook(), (PeerBook{{phone(0x01, "Pixel"), phone(0x03, "Tablet")}}));
}

TEST_F(PeerStoreTests, MostRecentTakesTheLatestPairingAndTheFirstOfEqualTimes) {
    PeerRecord early = phone(0x01, "early");
    early.paired_at_epoch_ms = 100;
    PeerRecord firstLate = phone(0x02, "first late");
    firstLate.paired_at_epoch_ms = 300;
    PeerRecord secondLate = phone(0x03, "second late");
    secondLate.paired_at_epoch_ms = 300;
    store.writeBook({{early, firstLate, secondLate}});
    // Both late records have time 300; the earlier one in book order wins.
    EXPECT_EQ(store.mostRecent(), firstLate);

    PeerRecord latest = phone(0x04, "latest");
    latest.paired_at_epoch_ms = 301;
    store.writeBook({{latest, early, firstLate}});
    // The greatest time wins wherever it sits in the book.
    EXPECT_EQ(store.mostRecent(), latest);
}

TEST_F(PeerStoreTests, ResolveNamesAPhoneByHostNameThenByKeyPrefix) {
    // Lower-cased keys begin: 01 "aqeb", 02 "agic", 03 "awmd", 04 "baqe", 05 "bquf", 06 "bgyg".
    store.writeBook({{phone(0x01, "work-phone"), phone(0x02, "Home-Phone"), phone(0x03, "home-tablet"),
                      phone(0x04, "pad"), phone(0x05, "pad-2"), phone(0x06, "\u00c9mile's Pixel")}});

    struct Case {
        const char* selector;
        std::optional<std::string> found;  // host name of the result
        std::string error;                 // when the selector is ambiguous
    };
    // Host names match case-insensitively and after Unicode normalisation: an exact match first,
    // then a single prefix. Several prefixes throw, listing names in book order. When no name
    // matches, the selector is tried as a case-insensitive key prefix, where "A" hits keys 01, 02
    // and 03.
    const Case cases[] = {
        {"Work", "work-phone", ""},
        {"WORK-PHONE", "work-phone", ""},
        {"PAD", "pad", ""},  // the exact name wins over "pad-2", which also begins with it
        {"pad-", "pad-2", ""},
        {"home", std::nullopt,
         "PeerRecord decode failed: selector 'home' is ambiguous (matches: Home-Phone, home-tablet)"},
        {"e\u0301MILE", "\u00c9mile's Pixel", ""},  // decomposed, upper case
        {"e", std::nullopt, ""},                    // "É" is one character; "e" is not a prefix of it
        {"agIC", "Home-Phone", ""},
        {"A", std::nullopt, "PeerRecord decode failed: selector 'A' is ambiguous on pubkey prefix"},
        {"watch", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        if (!c.error.empty()) {
            auto error = thrownBy<PeerStoreError>([&] { store.resolve(c.selector); });
            EXPECT_EQ(error.errorCase(), PeerStoreErrorCase::decode);
            EXPECT_EQ(std::string(error.what()), c.error);
            continue;
        }
        auto found = store.resolve(c.selector);
        // Compares host names only; a found record is wrapped in an optional, so "not found" and
        // "wrong record" compare alike.
        EXPECT_EQ(found ? std::optional(found->peer_hostname) : std::nullopt, c.found);
    }
}

TEST_F(PeerStoreTests, WipeDeletesTheFile) {
    store.upsert(phone(0x01, "Pixel"));
    store.wipe();
    // After wipe, loading sees an empty book again.
    EXPECT_FALSE(fs::exists(store.filePath()));
    EXPECT_EQ(store.loadBook(), PeerBook{});
}

// Writers share no store value, as the receive service and the menu application do not; every change
// must survive the others.
TEST_F(PeerStoreTests, ConcurrentWritersInOneProcessLoseNothing) {
    // 8 threads of 12 records give 96 distinct keys; each record is upserted twice, first plain,
    // then with its token.
    constexpr int threadCount = 8;
    constexpr int recordsPerThread = 12;
    auto keyFor = [](int thread, int index) { return "key-" + std::to_string(thread) + "-" + std::to_string(index); };

    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            // Each thread has its own PeerStore sharing only the file, so nothing in the test
            // itself orders one thread's read-modify-write against another's.
            PeerStore own;
            std::vector<PeerRecord> mine;
            for (int i = 0; i < recordsPerThread; ++i) {
                mine.push_back(phone(0x01, "host-" + std::to_string(t)));
                // The key becomes plain text; the store does not check key format, as the K1
                // records loaded earlier show.
                mine.back().peer_pubkey = keyFor(t, i);
                own.upsert(mine.back());
            }
            for (const PeerRecord& record : mine) own.upsert(record.withFcmToken("token-" + record.peer_pubkey));
        });
    }
    for (auto& thread : threads) thread.join();

    PeerBook book = store.loadBook();
    // A lost update would show as a missing key or a record still without its token.
    EXPECT_EQ(book.peers.size(), std::size_t{threadCount * recordsPerThread});
    for (int t = 0; t < threadCount; ++t) {
        for (int i = 0; i < recordsPerThread; ++i) {
            // The projection compares each record's peer_pubkey with the key text.
            auto found = std::ranges::find(book.peers, keyFor(t, i), &PeerRecord::peer_pubkey);
            ASSERT_NE(found, book.peers.end()) << keyFor(t, i);
            EXPECT_EQ(found->peer_fcm_token, "token-" + keyFor(t, i));
        }
    }
}

}  // namespace
}  // namespace fernlatch
