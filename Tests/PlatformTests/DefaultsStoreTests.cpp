/*
 * Exercises DefaultsStore, a key-value store kept as a JSON object in a file under the temporary
 * config home that home_ sets up. Each test builds a store on file() and writes through the typed
 * setters. It then checks the typed reads, the file's JSON through fileContent(), and sometimes
 * the log. Reads gathers all six typed reads of one key, so a single equality shows that exactly
 * one type answers. Tests that construct a second store on the same path rely on a setter's write
 * reaching the file before it returns.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/SecureFile.h"
#include "Support/FileChecks.h"
#include "Support/LogCapture.h"
#include "Support/TempHome.h"

namespace fernlatch::platform {
namespace {

using fernlatch::testing::modeOf;
using fernlatch::testing::TempHome;
using nlohmann::json;

// What each typed read gives, so that one comparison shows every read at once.
struct Reads {
    std::optional<bool> boolean = std::nullopt;
    std::optional<std::int64_t> integer = std::nullopt;
    std::optional<std::string> text = std::nullopt;
    std::optional<Bytes> bytes = std::nullopt;
    std::optional<DefaultsStore::StringMap> stringMap = std::nullopt;
    std::optional<DefaultsStore::BytesMap> bytesMap = std::nullopt;

    // The defaulted equality compares all six optionals, so every read an expectation leaves as
    // nullopt must really come back missing.
    bool operator==(const Reads&) const = default;
};

// The braced values follow the field order of Reads, so each read lands in its own member.
Reads readAll(const DefaultsStore& store, std::string_view key) {
    return {store.boolValue(key), store.integer(key),   store.string(key),
            store.bytes(key),     store.stringMap(key), store.bytesMap(key)};
}

// GoogleTest finds this through argument-dependent lookup when printing a failed comparison; it
// shows only which reads had a value, not what they held.
void PrintTo(const Reads& reads, std::ostream* out) {
    *out << "{bool " << reads.boolean.has_value() << ", integer " << reads.integer.has_value() << ", text "
         << reads.text.has_value() << ", bytes " << reads.bytes.has_value() << ", stringMap "
         << reads.stringMap.has_value() << ", bytesMap " << reads.bytesMap.has_value() << "}";
}

class DefaultsStoreTests : public ::testing::Test {
protected:
    // The path DefaultsStore::standardFile() must equal, built from the config home that home_
    // provides.
    std::filesystem::path file() const { return home_.configHome() / "FernLatch" / "defaults.json"; }

    json fileContent() const {
        auto text = SecureFile::readAll(file());
        return json::parse(asText(text));
    }

    // Writes raw text straight to the file without the store, so tests can plant hand-written or
    // damaged content.
    void writeFile(const std::string& text) const { SecureFile::writeAtomically(file(), asBytes(text)); }

    TempHome home_;
};

TEST_F(DefaultsStoreTests, StandardFileFollowsTheConfigHome) {
    EXPECT_EQ(DefaultsStore::standardFile(), file());
}

// Each value reads back as its own type and as missing through every other typed read, in the store that
// wrote it and in a store that loads the file afresh.
TEST_F(DefaultsStoreTests, TypedReadsGiveOnlyTheStoredType) {
    const Bytes someBytes{0x00, 0xff, 0x10};
    struct Case {
        const char* name;
        std::function<void(DefaultsStore&)> write;
        Reads expected;
    };
    // The integer is one below -2^53, which a double cannot hold exactly, so it checks that all 64
    // bits survive the JSON file.
    const std::vector<Case> cases = {
        {"bool", [](DefaultsStore& s) { s.setBool("k", false); }, {.boolean = false}},
        {"integer",
         [](DefaultsStore& s) { s.setInteger("k", -9'007'199'254'740'993); },
         {.integer = -9'007'199'254'740'993}},
        {"text", [](DefaultsStore& s) { s.setString("k", "files/clips"); }, {.text = "files/clips"}},
        {"empty text", [](DefaultsStore& s) { s.setString("k", ""); }, {.text = ""}},
        {"bytes", [&](DefaultsStore& s) { s.setBytes("k", someBytes); }, {.bytes = someBytes}},
        {"empty bytes", [](DefaultsStore& s) { s.setBytes("k", Bytes{}); }, {.bytes = Bytes{}}},
        {"string map",
         [](DefaultsStore& s) {
             s.setStringMap("k", {{"a", "1"}, {"b", "Pixel"}});
         },
         {.stringMap = DefaultsStore::StringMap{{"a", "1"}, {"b", "Pixel"}}}},
        {"bytes map",
         [&](DefaultsStore& s) {
             s.setBytesMap("k", {{"key", someBytes}});
         },
         {.bytesMap = DefaultsStore::BytesMap{{"key", someBytes}}}},
        // An empty object is an empty map of either kind.
        {"empty map",
         [](DefaultsStore& s) { s.setStringMap("k", {}); },
         {.stringMap = DefaultsStore::StringMap{}, .bytesMap = DefaultsStore::BytesMap{}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Deleting the file first means the fresh store on the last line of the loop loads only
        // what this case wrote.
        std::filesystem::remove(file());
        DefaultsStore store(file());
        testCase.write(store);
        EXPECT_TRUE(store.contains("k"));
        EXPECT_EQ(readAll(store, "k"), testCase.expected);
        // A temporary store that reloads the file, checking that the written form reads back as
        // the same type.
        EXPECT_EQ(readAll(DefaultsStore(file()), "k"), testCase.expected);
    }
}

TEST_F(DefaultsStoreTests, FileIsPrivateAndKeepsBytesAsTaggedBase64) {
    DefaultsStore store(file());
    store.setBytes("fernlatch.key", Bytes{1, 2, 3});
    store.setBytesMap("fernlatch.pendingUnpairs", {{"QUJD", toBytes("{}")}});
    store.setBool("fernlatch.playSound", true);

    // 0600 is read and write for the owner only, and 0700 on the folder keeps others from listing
    // it.
    EXPECT_EQ(modeOf(file()), 0600);
    EXPECT_EQ(modeOf(file().parent_path()), 0700);
    // Bytes are written as an object whose only key is "$bytes", holding base64 text. Bytes inside
    // a bytes map take the same form.
    EXPECT_EQ(fileContent(), json::parse(R"({
        "fernlatch.key": {"$bytes": "AQID"},
        "fernlatch.pendingUnpairs": {"QUJD": {"$bytes": "e30="}},
        "fernlatch.playSound": true
    })"));
}

// Values written by hand, or by another version, in forms this store does not write read as missing.
TEST_F(DefaultsStoreTests, ForeignFormsReadAsMissing) {
    // Each entry is valid JSON in a form the store never writes, so the reads must refuse it
    // rather than convert it.
    writeFile(R"({
        "number as text": "1",
        "number as bool": 1,
        "fraction": 1.5,
        "too large": 9223372036854775808,
        "bad base64": {"$bytes": "AQI"},
        "tag with more keys": {"$bytes": "AQID", "x": "y"},
        "map with a number": {"a": "x", "b": 2},
        "bytes map with text": {"a": {"$bytes": "AQID"}, "b": "AQID"},
        "list": ["a"],
        "null": null
    })");
    DefaultsStore store(file());
    // "tag with more keys" is left out of this loop because it does read as a string map; that is
    // checked below.
    for (const auto* key : {"number as text", "number as bool", "fraction", "too large", "bad base64",
                            "map with a number", "bytes map with text", "list", "null"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(store.contains(key));
        Reads expected;
        // The two exceptions: "1" is still a valid text, and a JSON 1 is an integer, so only the
        // bool read refuses it.
        if (std::string(key) == "number as text") expected.text = "1";
        if (std::string(key) == "number as bool") expected.integer = 1;
        EXPECT_EQ(readAll(store, key), expected);
    }
    // Not the tag: an ordinary map of texts.
    EXPECT_EQ(store.stringMap("tag with more keys"), (DefaultsStore::StringMap{{"$bytes", "AQID"}, {"x", "y"}}));
    EXPECT_EQ(store.bytes("tag with more keys"), std::nullopt);
}

TEST_F(DefaultsStoreTests, DamagedFileIsKeptAsideAndTheStoreStartsEmpty) {
    const std::filesystem::path damaged = file().string() + ".damaged";
    // Truncated JSON, an array, a bare string and an empty file: none is an object, so each logs
    // the same line.
    for (const std::string text : {R"({"fernlatch.displayNames": {"k": "Pix)", "[1, 2]", "\"text\"", ""}) {
        SCOPED_TRACE(text);
        writeFile(text);
        // An optional lets the store be built inside the LogCapture scope and still be used after
        // that scope closes.
        std::optional<DefaultsStore> store;
        {
            testing::LogCapture log;
            store.emplace(file());
            EXPECT_EQ(log.lines(), std::vector<std::string>{"defaults not read: " + file().string() +
                                                            " is not a JSON object; kept as " + damaged.string()});
        }
        EXPECT_FALSE(store->contains("a"));
        // The first write replaces the file with only the new key, while the .damaged copy keeps
        // the original text byte for byte.
        store->setInteger("a", 7);
        EXPECT_EQ(fileContent(), json::parse(R"({"a": 7})"));
        EXPECT_EQ(asText(SecureFile::readAll(damaged)), text);
    }
}

TEST_F(DefaultsStoreTests, RemoveAndReplace) {
    DefaultsStore store(file());
    store.setString("a", "one");
    // Setting another type under "a" drops the string, and removing a key that was never stored
    // changes nothing.
    store.setInteger("a", 2);
    store.setBool("b", true);
    store.remove("b");
    store.remove("never stored");
    EXPECT_EQ(store.string("a"), std::nullopt);
    EXPECT_EQ(store.integer("a"), 2);
    EXPECT_FALSE(store.contains("b"));
    EXPECT_EQ(fileContent(), json::parse(R"({"a": 2})"));
}

TEST_F(DefaultsStoreTests, RefusedValuesLeaveTheStoreAsItWas) {
    std::vector<std::string> errors;
    // Only error-level messages are collected, so any informational log lines do not disturb the
    // comparison.
    setLogSink([&](LogLevel level, std::string_view, std::string_view message) {
        if (level == LogLevel::error) errors.emplace_back(message);
    });
    DefaultsStore store(file());
    store.setString("a", "kept");
    // A value that is not valid UTF-8, then a key made of a lone lead byte; each is refused and
    // "a" keeps "kept".
    store.setString("a", "\xff\xfe");
    store.setString("\xc3", "x");
    // A map whose only key is "$bytes" would reload as tagged bytes, so the store refuses it
    // instead of changing its type.
    store.setStringMap("m", {{"$bytes", "AQID"}});
    // Reset before errors goes out of scope, since the sink holds a reference to it.
    setLogSink({});

    EXPECT_EQ(store.string("a"), "kept");
    EXPECT_FALSE(store.contains("m"));
    EXPECT_EQ(fileContent(), json::parse(R"({"a": "kept"})"));
    EXPECT_EQ(errors, (std::vector<std::string>{"not stored: a key or text is not valid UTF-8",
                                                "not stored: a key or text is not valid UTF-8",
                                                "not stored: m would read back as bytes"}));
}

TEST_F(DefaultsStoreTests, WriteFailureKeepsTheValueInMemory) {
    setLogSink([](LogLevel, std::string_view, std::string_view) {});
    // With a folder at the file's path the atomic write cannot replace it; the silent sink hides
    // the logged failure.
    std::filesystem::create_directories(file());  // a folder where the file should be: every write fails
    DefaultsStore store(file());
    store.setBool("a", true);
    setLogSink({});
    EXPECT_EQ(store.boolValue("a"), true);
}

// Each thread writes 25 keys of its own, plus one "last" key rewritten 25 times, all racing on one
// store and one file.
TEST_F(DefaultsStoreTests, ConcurrentWritersLoseNothing) {
    constexpr int perThread = 25;
    DefaultsStore store(file());
    auto writer = [&store](const std::string& prefix) {
        for (int i = 0; i < perThread; ++i) {
            store.setInteger(prefix + std::to_string(i), i);
            store.setInteger(prefix + "last", i);
        }
    };
    std::thread first(writer, "first.");
    std::thread second(writer, "second.");
    first.join();
    second.join();

    DefaultsStore reloaded(file());
    for (const auto* prefix : {"first.", "second."}) {
        for (int i = 0; i < perThread; ++i) EXPECT_EQ(reloaded.integer(prefix + std::to_string(i)), i);
        // The last value each thread writes is perThread - 1, so 24.
        EXPECT_EQ(reloaded.integer(std::string(prefix) + "last"), perThread - 1);
    }
    // 2 × (25 + 1) = 52 keys, so no thread's save dropped a key the other had written.
    EXPECT_EQ(fileContent().size(), 2u * (perThread + 1));
}

}  // namespace
}  // namespace fernlatch::platform
