/*
 * Exercises the rules ShareOutbox applies to files. It covers where its container lives according
 * to FERNLATCH_APP_GROUP_DIR, how peer lists and batch manifests are encoded and decoded, and
 * which outbox entries count as batches and which names as files. It also covers how an open batch
 * hands files over, how the sent record yields what each phone still needs, and when abandoned
 * batches are removed. Tests build outbox contents by hand from plain writes, links and FIFOs.
 * They open batch folders with Folder::open and pass the held folder to the function being
 * checked.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FernLatchCore/ShareOutbox.h"
#include "Platform/Bytes.h"
#include "Platform/Folder.h"
#include "Platform/SecureFile.h"
#include "Platform/StagingFolder.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"

namespace fernlatch {
namespace {

using testing::modeOf;
using testing::readText;

namespace fs = std::filesystem;
using Manifest = ShareOutbox::Manifest;
using SharePeer = ShareOutbox::SharePeer;

// Creates the parent folders, so a file deep inside a batch takes one call. Binary mode keeps the
// text byte for byte.
void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// ASSERT in a void helper returns only from this helper, not from the calling test, which goes on.
void makeFifo(const fs::path& path) {
    fs::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// One home per test; the container is a folder of the test's own unless a test says otherwise (TempHome
// restores FERNLATCH_APP_GROUP_DIR afterwards).
class ShareOutboxTests : public ::testing::Test {
protected:
    // Every fixture test starts with the container pointing at a folder that does not exist yet.
    ShareOutboxTests() { useContainerVariable(container.string()); }

    // nullopt unsets the variable, which is not the same as setting it empty: unset falls back
    // under the data folder, and empty means there is no container.
    static void useContainerVariable(const std::optional<std::string>& value) {
        if (value) {
            ::setenv("FERNLATCH_APP_GROUP_DIR", value->c_str(), 1);
        } else {
            ::unsetenv("FERNLATCH_APP_GROUP_DIR");
        }
    }

    testing::TempHome home;
    // outbox and peersFile are where ShareOutbox is expected to place these inside the container,
    // and they are used to inspect the disk directly.
    fs::path container = home.root() / "container";
    fs::path outbox = container / "Outbox";
    fs::path peersFile = container / "peers.json";
};

TEST_F(ShareOutboxTests, ContainerComesFromTheEnvironmentAndLookingItUpCreatesNothing) {
    struct Case {
        const char* label;
        std::optional<std::string> variable;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"unset: under the data folder", std::nullopt, home.dataHome() / ShareOutbox::appGroupID},
        {"set: that folder", container.string(), container},
        {"empty: no container", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        useContainerVariable(c.variable);
        // Joins a name onto the expected container, or stays empty when no container is expected.
        auto expectedIn = [&](const char* name) {
            return c.expected ? std::optional(*c.expected / name) : std::nullopt;
        };
        EXPECT_EQ(ShareOutbox::outboxRoot(), expectedIn("Outbox"));
        EXPECT_EQ(ShareOutbox::peersFilePath(), expectedIn("peers.json"));
        // Listing batches is one more lookup that must not create anything, checked in every case
        // including the fallback.
        EXPECT_TRUE(ShareOutbox::readyBatches().empty());
    }
    // Checked after all three cases, so no lookup in any of them created the data folder or the
    // container.
    EXPECT_FALSE(fs::exists(home.dataHome()));
    EXPECT_FALSE(fs::exists(container));
}

TEST_F(ShareOutboxTests, WithoutContainerNothingIsReadOrWritten) {
    // A valid list sits exactly where an unset variable would lead. An empty variable must not
    // fall back to it for reading, and must not overwrite it.
    writeText(home.dataHome() / ShareOutbox::appGroupID / "peers.json", R"([{"hostname":"A","pubkey":"k"}])");
    useContainerVariable("");
    ShareOutbox::writePeers({{"Pixel", "key", ""}});
    EXPECT_TRUE(ShareOutbox::readPeers().empty());
    // Unchanged byte for byte: with no container, writePeers touched nothing.
    EXPECT_EQ(readText(home.dataHome() / ShareOutbox::appGroupID / "peers.json"), R"([{"hostname":"A","pubkey":"k"}])");
    EXPECT_FALSE(fs::exists(container));
}

TEST_F(ShareOutboxTests, PeersAreWrittenCompactWithEscapedSlashesIntoAPrivateContainerAndReadBack) {
    // The slashes in the hostname and key show the escaped \/ form on writing. The empty subtitle
    // is still written as a key.
    const std::vector<SharePeer> peers = {
        {"Pixel 8 / work", "q/8+AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "Android 14"},
        {"Tablet", "AAAA", ""},
    };
    ShareOutbox::writePeers(peers);
    EXPECT_EQ(readText(peersFile),
              R"([{"hostname":"Pixel 8 \/ work","pubkey":"q\/8+AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",)"
              R"("subtitle":"Android 14"},{"hostname":"Tablet","pubkey":"AAAA","subtitle":""}])");
    EXPECT_EQ(ShareOutbox::readPeers(), peers);
    EXPECT_EQ(modeOf(container), 0700u);
    EXPECT_EQ(modeOf(peersFile), 0600u);
    EXPECT_FALSE(fs::exists(outbox)) << "the outbox is the share helper's to create";

    // An empty list is written as [] rather than removing the file.
    ShareOutbox::writePeers({});
    EXPECT_EQ(readText(peersFile), "[]");
    EXPECT_TRUE(ShareOutbox::readPeers().empty());
}

TEST_F(ShareOutboxTests, PeersFileTexts) {
    struct Case {
        const char* label;
        std::optional<std::string> text;  // nullopt: no file
        std::vector<SharePeer> expected;
    };
    // One malformed element rejects the whole list rather than keeping the good ones. Only the
    // subtitle may be missing or null, and either reads as an empty string.
    const Case cases[] = {
        {"missing", std::nullopt, {}},
        {"empty", "", {}},
        {"not JSON", "Pixel", {}},
        {"trailing garbage", "[]]", {}},
        {"one object, not a list", R"({"hostname":"A","pubkey":"k"})", {}},
        {"empty list", "[]", {}},
        {"any key order, both slash forms",
         R"([{"subtitle":"10.0.0.7","pubkey":"a\/b/c","hostname":"A"}])",
         {{"A", "a/b/c", "10.0.0.7"}}},
        {"subtitle missing", R"([{"hostname":"A","pubkey":"k"}])", {{"A", "k", ""}}},
        {"subtitle null", R"([{"hostname":"A","pubkey":"k","subtitle":null}])", {{"A", "k", ""}}},
        {"unknown key", R"([{"hostname":"A","pubkey":"k","subtitle":"s","paired":true}])", {{"A", "k", "s"}}},
        {"order kept",
         R"([{"hostname":"B","pubkey":"2"},{"hostname":"A","pubkey":"1"}])",
         {{"B", "2", ""}, {"A", "1", ""}}},
        {"one element without pubkey", R"([{"hostname":"A","pubkey":"k"},{"hostname":"B"}])", {}},
        {"hostname null", R"([{"hostname":null,"pubkey":"k"}])", {}},
        {"pubkey not text", R"([{"hostname":"A","pubkey":7}])", {}},
        {"subtitle not text", R"([{"hostname":"A","pubkey":"k","subtitle":["s"]}])", {}},
        {"element not an object", R"([{"hostname":"A","pubkey":"k"},"B"])", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // fs::remove on a missing file returns false instead of throwing, so the first case needs
        // no guard.
        fs::remove(peersFile);
        if (c.text) writeText(peersFile, *c.text);
        EXPECT_EQ(ShareOutbox::readPeers(), c.expected);
    }
}

TEST_F(ShareOutboxTests, PeersFileThatIsNotARegularFileReadsAsEmpty) {
    // The same valid text can be reached through the link, which shows the refusal rests on the
    // file's type, not its content.
    const std::string valid = R"([{"hostname":"A","pubkey":"k"}])";
    writeText(home.root() / "elsewhere.json", valid);
    struct Case {
        const char* label;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"symbolic link to a valid list", [&] { fs::create_symlink(home.root() / "elsewhere.json", peersFile); }},
        {"FIFO (opening it would wait for a writer)", [&] { makeFifo(peersFile); }},
        {"folder", [&] { fs::create_directories(peersFile); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The container is rebuilt for each case, so the previous case's link, FIFO or folder is
        // gone.
        fs::remove_all(container);
        fs::create_directories(container);
        c.make();
        EXPECT_TRUE(ShareOutbox::readPeers().empty());
    }
}

TEST_F(ShareOutboxTests, WritePeersSwallowsFailuresAndKeepsTheOldList) {
    ShareOutbox::writePeers({{"Pixel", "k", ""}});
    const std::string written = readText(peersFile);

    EXPECT_NO_THROW(ShareOutbox::writePeers({{"caf\xE9", "k", ""}}));  // not UTF-8: cannot be encoded
    EXPECT_EQ(readText(peersFile), written);

    // A regular file where the container should be makes writing impossible. writePeers still
    // returns, and reading finds nothing.
    fs::remove_all(container);
    writeText(container, "a file where the container should be");
    EXPECT_NO_THROW(ShareOutbox::writePeers({{"Tablet", "k2", ""}}));
    EXPECT_TRUE(ShareOutbox::readPeers().empty());
}

TEST(ShareOutboxManifestTests, EncodingIsCompactWithEscapedSlashesAndLeavesOutAbsentTargets) {
    struct Case {
        const char* label;
        Manifest manifest;
        std::string text;
    };
    // Expected texts list keys alphabetically, as nlohmann::json's default object keeps them.
    // Targets left as nullopt are omitted, while an empty list is written as [], and decoding
    // brings back which one it was.
    const Case cases[] = {
        {"targets chosen",
         {"3F2504E0-4F89-41D3-9A0C-0305E82C3301", 1718000000123, {"a b.txt", "photo.jpg"}, {{"q/8=", "AAAA"}}},
         R"({"createdAtMs":1718000000123,"files":["a b.txt","photo.jpg"],"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301",)"
         R"("targetPubkeys":["q\/8=","AAAA"]})"},
        {"not asked", {"B", -5, {}, std::nullopt}, R"({"createdAtMs":-5,"files":[],"id":"B"})"},
        {"asked, none chosen",
         {"C", 0, {"x"}, std::vector<std::string>{}},
         R"({"createdAtMs":0,"files":["x"],"id":"C","targetPubkeys":[]})"},
        {"sources named",
         {"D", 1, {"a.txt", "b.txt"}, std::nullopt, {{"/home/ada/a.txt", ""}}},
         R"({"createdAtMs":1,"files":["a.txt","b.txt"],"id":"D","sources":["\/home\/ada\/a.txt",""]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ShareOutbox::encodeManifest(c.manifest), c.text);
        EXPECT_EQ(ShareOutbox::decodeManifest(c.text), c.manifest);
    }
    // A name the JSON library cannot encode makes encodeManifest throw its type_error to the
    // caller, whereas writePeers swallows the same failure.
    EXPECT_THROW(ShareOutbox::encodeManifest({"D", 0, {"caf\xE9.txt"}, std::nullopt}), nlohmann::json::type_error);
}

TEST(ShareOutboxManifestTests, DecodingTakesAnyWellFormedSpellingAndRefusesWrongShapes) {
    struct Case {
        const char* label;
        std::string text;
        std::optional<Manifest> expected;
    };
    // Two expected results shared by most cases: plain has no targets and targeted has one key.
    const Manifest plain{"A", 1718000000123, {"a/b", "c"}, std::nullopt};
    const Manifest targeted{"A", 1718000000123, {"a/b", "c"}, {{"k/1"}}};
    // Time may be any spelling of a whole number that fits in 64 signed bits, such as
    // 1718000000123.0 or 1.718000000123e12. 1.5 and 9223372036854775808, one past the largest such
    // value, are refused. Bad sources drop only the sources, but bad targets, ids or files refuse
    // the manifest.
    const Case cases[] = {
        {"any key order, both slash forms",
         R"({"targetPubkeys":["k\/1"],"files":["a\/b","c"],"createdAtMs":1718000000123,"id":"A"})", targeted},
        {"targets missing", R"({"id":"A","createdAtMs":1718000000123,"files":["a/b","c"]})", plain},
        {"targets null", R"({"id":"A","createdAtMs":1718000000123,"files":["a/b","c"],"targetPubkeys":null})", plain},
        {"unknown key", R"({"id":"A","createdAtMs":1718000000123,"files":["a/b","c"],"v":2})", plain},
        {"whitespace", "{ \"id\" : \"A\",\n \"createdAtMs\" : 1718000000123, \"files\" : [ \"a/b\", \"c\" ] }\n",
         plain},
        {"whole number written as a fraction", R"({"id":"A","createdAtMs":1718000000123.0,"files":["a/b","c"]})",
         plain},
        {"whole number with an exponent", R"({"id":"A","createdAtMs":1.718000000123e12,"files":["a/b","c"]})", plain},
        {"negative time", R"({"id":"B","createdAtMs":-1,"files":[]})", Manifest{"B", -1, {}, std::nullopt}},
        {"fractional time", R"({"id":"A","createdAtMs":1.5,"files":[]})", std::nullopt},
        {"time beyond 64 bits", R"({"id":"A","createdAtMs":9223372036854775808,"files":[]})", std::nullopt},
        {"time as text", R"({"id":"A","createdAtMs":"1718000000123","files":[]})", std::nullopt},
        {"time null", R"({"id":"A","createdAtMs":null,"files":[]})", std::nullopt},
        {"id missing", R"({"createdAtMs":1,"files":[]})", std::nullopt},
        {"id not text", R"({"id":7,"createdAtMs":1,"files":[]})", std::nullopt},
        {"files missing", R"({"id":"A","createdAtMs":1})", std::nullopt},
        {"files null", R"({"id":"A","createdAtMs":1,"files":null})", std::nullopt},
        {"file name not text", R"({"id":"A","createdAtMs":1,"files":["a",2]})", std::nullopt},
        {"sources, one a file", R"({"id":"A","createdAtMs":1718000000123,"files":["a/b","c"],"sources":["\/x","y"]})",
         Manifest{"A", 1718000000123, {"a/b", "c"}, std::nullopt, {{"/x", "y"}}}},
        // Sources only name what a file is listed as: a list of the wrong shape is not read, the batch still is.
        {"sources null", R"({"id":"A","createdAtMs":1718000000123,"files":["a/b","c"],"sources":null})", plain},
        {"sources fewer than files", R"({"id":"A","createdAtMs":1718000000123,"files":["a/b","c"],"sources":["\/x"]})",
         plain},
        {"source not text", R"({"id":"A","createdAtMs":1718000000123,"files":["a/b","c"],"sources":["\/x",null]})",
         plain},
        {"sources not a list", R"({"id":"A","createdAtMs":1718000000123,"files":["a/b","c"],"sources":"\/x"})", plain},
        {"targets not a list", R"({"id":"A","createdAtMs":1,"files":[],"targetPubkeys":"k"})", std::nullopt},
        {"target not text", R"({"id":"A","createdAtMs":1,"files":[],"targetPubkeys":[null]})", std::nullopt},
        {"list, not an object", R"([{"id":"A","createdAtMs":1,"files":[]}])", std::nullopt},
        {"not JSON", "manifest", std::nullopt},
        {"cut short", R"({"id":"A","createdAtMs":1,"files":[)", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ShareOutbox::decodeManifest(c.text), c.expected);
    }
}

TEST(ShareOutboxNameTests, PlainNamesNameOneEntryInsideTheFolder) {
    struct Case {
        std::string name;
        bool plain;
    };
    // Only names of exactly one or two dots are refused, so "..." and "..x" are plain. A slash
    // anywhere, the empty name and an embedded NUL (the three-byte string) are not.
    const Case cases[] = {
        {"photo.jpg", true},
        {".hidden", true},
        {"..x", true},
        {"a b", true},
        {"...", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"/etc", false},
        {"../secret", false},
        {"x/", false},
        {std::string("a\0b", 3), false},
    };
    // The name is printed inside quotes so that the empty case is visible in a failure message.
    for (const auto& c : cases) EXPECT_EQ(ShareOutbox::isPlainName(c.name), c.plain) << '"' << c.name << '"';
}

TEST_F(ShareOutboxTests, ReadyBatchesAreRealVisibleFoldersHoldingARegularManifest) {
    const std::string manifestText = R"({"id":"ready","createdAtMs":1,"files":[]})";
    // Makes a batch folder holding one file but no manifest.
    auto stage = [&](const std::string& name) {
        writeText(outbox / name / "photo.jpg", "jpeg");
        return outbox / name;
    };
    // Only this folder meets every rule. Each entry after it breaks one: no manifest, a name with
    // a leading dot, a linked folder, a manifest that is a link, a folder or a FIFO, or a plain
    // file instead of a folder.
    writeText(stage("ready") / "manifest.json", manifestText);
    stage("still-staging");
    writeText(stage(".staging-temp") / "manifest.json", manifestText);
    writeText(home.root() / "outside" / "manifest.json", manifestText);
    fs::create_directory_symlink(home.root() / "outside", outbox / "linked-folder");
    fs::create_symlink(outbox / "ready" / "manifest.json", stage("linked-manifest") / "manifest.json");
    fs::create_directories(stage("folder-manifest") / "manifest.json");
    makeFifo(stage("fifo-manifest") / "manifest.json");
    writeText(outbox / "stray-file", manifestText);

    // Only the real, visible folder holding a regular manifest is listed.
    EXPECT_EQ(ShareOutbox::readyBatches(), std::vector<fs::path>{outbox / "ready"});
    EXPECT_EQ(ShareOutbox::readManifest(*platform::Folder::open(outbox / "ready")),
              (Manifest{"ready", 1, {}, std::nullopt}));
    // Asked directly, the manifest reader applies the same rules rather than trusting the caller.
    for (const char* batch : {"still-staging", "linked-manifest", "folder-manifest", "fifo-manifest"}) {
        EXPECT_EQ(ShareOutbox::readManifest(*platform::Folder::open(outbox / batch)), std::nullopt) << batch;
    }
    // A manifest file that exists but lacks required keys also reads as none.
    writeText(stage("undecodable") / "manifest.json", R"({"id":"undecodable"})");
    EXPECT_EQ(ShareOutbox::readManifest(*platform::Folder::open(outbox / "undecodable")), std::nullopt);
}

TEST_F(ShareOutboxTests, StagedFilesAreRegularFilesUnderPlainNamesInManifestOrder) {
    const fs::path batch = outbox / "batch";
    writeText(batch / "b.txt", "b");
    writeText(batch / "a.txt", "a");
    writeText(batch / ".hidden", "h");
    writeText(home.root() / "secret", "s");
    writeText(outbox / "neighbour.txt", "n");
    fs::create_symlink(home.root() / "secret", batch / "link.txt");
    makeFifo(batch / "fifo");
    fs::create_directories(batch / "folder");
    // Missing, non-plain, link, FIFO, folder and absolute-path names are dropped, and so are the
    // batch's own manifest, record and staging names. A name listed twice keeps both places, so
    // the result is b, a, .hidden, b in manifest order.
    const Manifest manifest{
        "batch",
        1,
        {"b.txt", "missing.txt", "../neighbour.txt", "folder/../a.txt", ".", "..", "", "link.txt", "fifo", "folder",
         "a.txt", ".hidden", "b.txt", (home.root() / "secret").string(), "manifest.json", "sent.jsonl", "staging.json"},
        std::nullopt};
    // The batch's own entries are never among its files, whatever its manifest lists.
    writeText(batch / ShareOutbox::manifestName, ShareOutbox::encodeManifest(manifest));
    writeText(batch / ShareOutbox::sentRecordName, "");
    writeText(batch / ShareOutbox::stagingManifestName, ShareOutbox::encodeManifest(manifest));
    // Given the manifest directly, stagedFiles still skips the batch's own files written above.
    EXPECT_EQ(ShareOutbox::stagedFiles(*platform::Folder::open(batch), manifest),
              (std::vector<ShareOutbox::StagedFile>{{batch / "b.txt", std::nullopt},
                                                    {batch / "a.txt", std::nullopt},
                                                    {batch / ".hidden", std::nullopt},
                                                    {batch / "b.txt", std::nullopt}}));
}

// An open batch: the helper holds it and hands over its planned files in order. A file not there is
// still coming until a later one is there, in the batch or being copied into its incoming folder (the
// helper passed it over); something other than a regular file under a planned name is never sent. The
// batch reads as open until its manifest.
TEST_F(ShareOutboxTests, AnOpenBatchsFilesAreHandedOverInOrderOrPassedOver) {
    const fs::path batch = outbox / "open";
    // Holds the batch for the whole test, as a helper still copying would.
    const platform::StagingFolder helper(batch);
    Manifest planned{"open", 1, {"a.txt", "passed-over.txt", "c.txt", "link.txt", "e.txt", "f.txt"}, std::nullopt};
    // The planned sizes go with the plan. In the open listing below, index 3 is e.txt, and it
    // keeps its planned size of 5.
    planned.sizes = {{1, 2, 3, 4, 5, 6}};
    writeText(batch / ShareOutbox::stagingManifestName, ShareOutbox::encodeManifest(planned));
    writeText(batch / "a.txt", "a");
    writeText(batch / "c.txt", "c");
    fs::create_symlink(home.root() / "secret", batch / "link.txt");
    const std::vector<std::string>& names = planned.files;
    const auto held = platform::Folder::open(batch);

    // An open batch counts as ready before its final manifest exists.
    EXPECT_EQ(ShareOutbox::readyBatches(), (std::vector<fs::path>{batch}));
    EXPECT_EQ(ShareOutbox::readBatch(*held), (ShareOutbox::BatchManifest{planned, true}));
    // With the open flag, every planned name that is absent or a regular file is kept: a,
    // passed-over, c, e and f. Only the link is dropped.
    const auto staged = ShareOutbox::stagedFiles(*held, planned, true);
    ASSERT_EQ(staged.size(), 5u) << "the files to come count, the link among them not";
    EXPECT_EQ(staged[3].plannedSize, 5);
    EXPECT_EQ(ShareOutbox::stagedFiles(*held, planned).size(), 2u) << "the files handed over";
    // Starting at index 0: a.txt is true and passed-over.txt false, because c.txt after it is
    // there. c.txt is true and link.txt false, since it is not a regular file. The result stops
    // before e.txt, which nothing after it settles yet.
    EXPECT_EQ(ShareOutbox::handedOver(*held, names, 0), (std::vector<bool>{true, false, true, false}))
        << "e.txt is still coming";
    // Starting at index 2 gives only the answers for c.txt and link.txt.
    EXPECT_EQ(ShareOutbox::handedOver(*held, names, 2), (std::vector<bool>{true, false}));

    writeText(batch / ShareOutbox::incomingFolderName / "f.txt", "half of f");
    // f.txt appearing in the incoming folder settles e.txt as passed over. f.txt itself is
    // unsettled, so the result ends there.
    EXPECT_EQ(ShareOutbox::handedOver(*held, names, 4), std::vector<bool>{false}) << "the helper is at f.txt";
    fs::rename(batch / ShareOutbox::incomingFolderName / "f.txt", batch / "f.txt");
    // Once renamed into the batch, f.txt counts as handed over.
    EXPECT_EQ(ShareOutbox::handedOver(*held, names, 4), (std::vector<bool>{false, true}));
    // A start past the last name gives an empty result.
    EXPECT_TRUE(ShareOutbox::handedOver(*held, names, 6).empty());

    const Manifest end{"open", 1, {"a.txt", "c.txt", "f.txt"}, std::nullopt};
    // Writing the final manifest closes the batch, and readBatch then reports its content with the
    // open flag false.
    writeText(batch / ShareOutbox::manifestName, ShareOutbox::encodeManifest(end));
    EXPECT_EQ(ShareOutbox::readBatch(*held), (ShareOutbox::BatchManifest{end, false}));
}

// A manifest that lists more files than a batch holds is not read, and one of far more values is refused
// before it is decoded; a manifest or a record over the size a batch needs is not read at all.
TEST_F(ShareOutboxTests, WhatIsTooLargeForABatchIsNotRead) {
    // Exactly maxBatchFiles names still decode, and one more makes decoding fail.
    Manifest most{"most", 1, std::vector<std::string>(ShareOutbox::maxBatchFiles, "a"), std::nullopt};
    EXPECT_TRUE(ShareOutbox::decodeManifest(ShareOutbox::encodeManifest(most)));
    most.files.emplace_back("one too many");
    EXPECT_FALSE(ShareOutbox::decodeManifest(ShareOutbox::encodeManifest(most)));
    std::string flood = R"({"id":"x","createdAtMs":1,"files":[],"other":[)";
    // A million values under an unknown key, with no files at all, are still refused.
    for (int i = 0; i < 1'000'000; ++i) flood += "0,";
    flood += "0]}";
    EXPECT_FALSE(ShareOutbox::decodeManifest(flood)) << "the values are counted, wherever they are";

    const fs::path batch = outbox / "large";
    writeText(batch / ShareOutbox::manifestName, ShareOutbox::encodeManifest({"large", 1, {"a.txt"}, std::nullopt}));
    writeText(batch / "a.txt", "a");
    const auto held = platform::Folder::open(batch);
    EXPECT_TRUE(ShareOutbox::readBatch(*held));
    // Growing the manifest to one byte over maxListBytes makes readBatch return nothing.
    fs::resize_file(batch / ShareOutbox::manifestName, ShareOutbox::maxListBytes + 1);
    EXPECT_FALSE(ShareOutbox::readBatch(*held));
    ShareOutbox::recordSent(*held, "key-P", "a.txt");
    EXPECT_FALSE(ShareOutbox::sentFiles(*held).empty());
    // The same size limit makes an oversized record read as empty.
    fs::resize_file(batch / ShareOutbox::sentRecordName, ShareOutbox::maxListBytes + 1);
    EXPECT_TRUE(ShareOutbox::sentFiles(*held).empty());
}

// What a helper that ended mid-copy left goes once nobody holds it and it has been still for a while:
// a folder it was setting up, or an open batch. A batch with its manifest, whatever its age, stays.
TEST_F(ShareOutboxTests, AbandonedBatchesAreRemovedOnceNobodyHoldsThemAndTheyAreStill) {
    const auto now = std::chrono::system_clock::now();
    // Sets a folder's modification time to the given age before now. The same now goes to
    // removeAbandoned, so ages compare exactly.
    const auto aged = [&](const fs::path& folder, std::chrono::seconds old) {
        fs::last_write_time(folder, std::chrono::file_clock::from_sys(now - old));
        return folder;
    };
    const std::string planned = ShareOutbox::encodeManifest({"id", 1, {"a.txt"}, std::nullopt});
    // Makes a batch with only its staging manifest and a half-copied file in the incoming folder.
    const auto open = [&](const std::string& name) {
        writeText(outbox / name / ShareOutbox::stagingManifestName, planned);
        writeText(outbox / name / ShareOutbox::incomingFolderName / "a.txt", "half");
        return outbox / name;
    };
    const platform::StagingFolder held(outbox / "held");
    open("held");
    aged(open("abandoned"), std::chrono::hours(1));
    aged(open("young"), std::chrono::seconds(10));
    writeText(outbox / "complete" / ShareOutbox::manifestName, planned);
    aged(outbox / "complete", std::chrono::hours(1));
    // Aged only after open() has written into it, because creating entries in a folder updates its
    // modification time.
    aged(held.path(), std::chrono::hours(1));
    fs::create_directories(outbox / ".setting-up");
    aged(outbox / ".setting-up", std::chrono::hours(1));

    // Expected: abandoned and .setting-up go, being an hour old and unheld. young is too recent,
    // held is held, and complete has its manifest.
    auto removed = ShareOutbox::removeAbandoned(outbox, now);
    // Sorted because the order of removal is not part of what is checked.
    std::ranges::sort(removed);
    EXPECT_EQ(removed, (std::vector<std::string>{".setting-up", "abandoned"}));
    EXPECT_EQ(testing::entriesOf(outbox), (std::set<std::string>{"complete", "held", "young"}));
}

// A source is only a name for the copy it stands beside: an absolute path counts, anything else leaves the
// copy without one, and a copy that is not there is skipped with its source.
TEST_F(ShareOutboxTests, AStagedFilesSourceIsItsAbsolutePathInTheManifest) {
    const fs::path batch = outbox / "batch";
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) writeText(batch / name, name);
    // The missing file's source is skipped along with it. The empty, relative and NUL-containing
    // sources leave their copies with none.
    const Manifest manifest{"batch",
                            1,
                            {"a.txt", "missing.txt", "b.txt", "c.txt", "d.txt"},
                            std::nullopt,
                            {{"/home/ada/Documents/a.txt", "/home/ada/missing.txt", "", "Documents/c.txt",
                              std::string("/home/ada/d\0.txt", 16)}}};
    EXPECT_EQ(ShareOutbox::stagedFiles(*platform::Folder::open(batch), manifest),
              (std::vector<ShareOutbox::StagedFile>{{batch / "a.txt", fs::path("/home/ada/Documents/a.txt")},
                                                    {batch / "b.txt", std::nullopt},
                                                    {batch / "c.txt", std::nullopt},
                                                    {batch / "d.txt", std::nullopt}}));
}

// A batch is reached through its folder as it was opened: once a link to another folder takes its place,
// its manifest, its files and its record are still the folder's own, and nothing is read from or written in
// the folder the link leads to.
TEST_F(ShareOutboxTests, ABatchFolderSwappedForALinkLeadsNothingElsewhere) {
    const fs::path batch = outbox / "batch";
    const Manifest planned{"batch", 1, {"a.txt", "id_secret"}, std::nullopt};
    writeText(batch / ShareOutbox::stagingManifestName, ShareOutbox::encodeManifest(planned));
    writeText(batch / "a.txt", "a");
    const auto held = platform::Folder::open(batch);
    ASSERT_TRUE(held);
    const fs::path secrets = home.root() / "secrets";
    writeText(secrets / "id_secret", "key");
    writeText(secrets / "a.txt", "not the copy");
    writeText(secrets / ShareOutbox::manifestName, ShareOutbox::encodeManifest(planned));
    // The folder is moved and a link to secrets takes its name, after the batch was opened.
    fs::rename(batch, outbox / "moved");
    fs::create_directory_symlink(secrets, batch);

    EXPECT_FALSE(platform::Folder::open(batch)) << "a link is no batch folder";
    // Readers go through the held folder, so they still see the moved folder's staging manifest.
    EXPECT_EQ(ShareOutbox::readBatch(*held), (ShareOutbox::BatchManifest{planned, true}));
    // id_secret exists only where the link leads, so seen through the held folder it is still
    // coming.
    EXPECT_EQ(ShareOutbox::handedOver(*held, planned.files, 0), std::vector<bool>{true}) << "id_secret is still coming";
    // The path reported is still the batch's original path joined with the name, even though the
    // folder now sits under moved.
    EXPECT_EQ(ShareOutbox::stagedFiles(*held, planned),
              (std::vector<ShareOutbox::StagedFile>{{batch / "a.txt", std::nullopt}}));
    ShareOutbox::recordSent(*held, "key-P", "a.txt");
    EXPECT_EQ(ShareOutbox::sentFiles(*held), (std::map<std::string, std::vector<std::string>>{{"key-P", {"a.txt"}}}));
    // The record lands in the moved folder, and secrets still holds exactly its three files.
    EXPECT_TRUE(fs::exists(outbox / "moved" / ShareOutbox::sentRecordName));
    EXPECT_EQ(testing::entriesOf(secrets), (std::set<std::string>{"a.txt", "id_secret", "manifest.json"}));
}

// What reached a phone is noted per phone and file, a file listed twice as often as it was sent, and the
// rest of the send is what each phone is still to get, phones that miss the same files together; a line cut
// short by the end of a run costs only itself, and a record that is not a regular file is no record.
TEST_F(ShareOutboxTests, TheSentRecordLeavesEachPhoneTheFilesItHasNotHadYet) {
    const fs::path batch = outbox / "batch";
    // a.txt is listed twice, so each phone has to receive it twice.
    const std::vector<std::string> names{"a.txt", "b.txt", "a.txt", "c.txt"};
    fs::create_directories(batch);
    // Opened before any record exists, so sentFiles starts empty.
    const auto held = platform::Folder::open(batch);
    EXPECT_TRUE(ShareOutbox::sentFiles(*held).empty()) << "a batch no run has sent yet";

    ShareOutbox::recordSent(*held, "key-P", "a.txt");
    ShareOutbox::recordSent(*held, "key-T", "a.txt");
    ShareOutbox::recordSent(*held, "key-P", "b.txt");
    // The end of a run that stopped mid-line, then a later run's line.
    platform::SecureFile::append(batch / ShareOutbox::sentRecordName, asBytes(std::string_view("\n[\"key-P\",\"a.t")));
    // When the record is read, the cut-short line is skipped, while this later line still counts
    // and gives key-P its second a.txt.
    ShareOutbox::recordSent(*held, "key-P", "a.txt");
    EXPECT_EQ(modeOf(batch / ShareOutbox::sentRecordName), 0600u);

    const auto sent = ShareOutbox::sentFiles(*held);
    EXPECT_EQ(sent, (std::map<std::string, std::vector<std::string>>{{"key-P", {"a.txt", "b.txt", "a.txt"}},
                                                                     {"key-T", {"a.txt"}}}));
    struct Case {
        std::string phone;
        std::vector<std::size_t> rest;
    };
    // unsent returns indices into names. key-P has had a.txt twice and b.txt, which leaves 3.
    // key-T had one a.txt, which covers the first listing and leaves 1, 2 and 3. An unknown phone
    // needs all four.
    for (const Case& c : {Case{"key-P", {3}}, Case{"key-T", {1, 2, 3}}, Case{"key-other", {0, 1, 2, 3}}}) {
        const auto found = sent.find(c.phone);
        EXPECT_EQ(ShareOutbox::unsent(names, found == sent.end() ? std::vector<std::string>{} : found->second), c.rest)
            << c.phone;
    }
    const std::vector<std::string> phones{"key-T", "key-P", "key-other", "key-U"};
    std::map<std::string, std::vector<std::string>> all = sent;
    all["key-U"] = {"a.txt", "b.txt", "a.txt", "c.txt"};
    // key-T needs {1,2,3}, key-P {3} and key-other everything, while key-U had everything. Jobs
    // follow the order of the phones list, and phone indices refer to it, so key-T is 0 and
    // key-other is 2.
    const auto rests = ShareOutbox::restToSend(names, phones, all);
    ASSERT_EQ(rests.size(), 3u) << "one job for each different rest; a phone that had everything gets none";
    EXPECT_EQ(rests[0].files, (std::vector<std::size_t>{1, 2, 3}));
    EXPECT_EQ(rests[0].phones, std::vector<std::size_t>{0});
    EXPECT_EQ(rests[1].files, std::vector<std::size_t>{3});
    EXPECT_EQ(rests[2].phones, std::vector<std::size_t>{2});
    // With nothing recorded, both phones share the full rest, which makes one job.
    EXPECT_EQ(ShareOutbox::restToSend(names, {"key-a", "key-b"}, {}).size(), 1u) << "an unsent batch is one job";

    fs::remove(batch / ShareOutbox::sentRecordName);
    // A FIFO in the record's place reads as no record.
    makeFifo(batch / ShareOutbox::sentRecordName);
    EXPECT_TRUE(ShareOutbox::sentFiles(*held).empty());
    ShareOutbox::recordSent(*held, "key-P", "a.txt");  // neither blocks nor throws
    // A manifest that lists a file named exactly like the record makes keepsSentRecord false,
    // while a similar name leaves it true.
    EXPECT_TRUE(ShareOutbox::keepsSentRecord({"batch", 1, {"a.txt", "sent 2.jsonl"}, std::nullopt}));
    EXPECT_FALSE(ShareOutbox::keepsSentRecord({"batch", 1, {"a.txt", "sent.jsonl"}, std::nullopt}));
}

}  // namespace
}  // namespace fernlatch
