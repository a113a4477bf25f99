/*
 * Tests JsonLinesFile, which keeps one JSON value per line. A read decodes each whole line with
 * the given decoder until the first line that fails, and reports the decoded values, the count of
 * whole lines, the fault's text, whether the last line has no line break, and whether the stop
 * flag cut the read short. An append encodes a list of values and adds them as compact lines. Each
 * test uses one file under a fresh temporary data home, and its bytes are written or read back
 * through SecureFile so the tests see exactly what is on disk.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchMenu/Models/JsonLinesFile.h"
#include "Platform/SecureFile.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"
#include "Support/Throws.h"

namespace fernlatch::menu {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::FileError;
using platform::FileErrorCase;
using platform::SecureFile;
using testing::modeOf;
using testing::thrownBy;

// The decoder for int reads. A quoted line such as "two" makes get<int> throw type_error 302, and
// that text is what the refused cases expect.
int number(const json& value) {
    return value.get<int>();  // throws for anything but a number, as a decoder refuses a value
}

// The encoder for the int append that follows a failed append.
json numberJson(int value) {
    return value;
}

// Each test gets its own TempHome, so the journal starts out absent. noStop_ stays false so that
// reads run to the end.
class JsonLinesFileTests : public ::testing::Test {
protected:
    fs::path file() const { return home_.dataHome() / "FernLatch" / "values.journal"; }

    // Reads the journal as ints with the number decoder and no stop.
    JsonLinesFile::Contents<int> read() const { return JsonLinesFile::read<int>(file(), number, noStop_); }

    testing::TempHome home_;
    const std::atomic<bool> noStop_{false};
};

// lines counts every whole line, even after a fault. For "\"one\"\n2\n3", the first line is
// refused, so values stays empty, lines is 2 and the unfinished "3" is set apart.
TEST_F(JsonLinesFileTests, ReadsTheWholeLinesUpToAFaultyOneAndSetsAnUnfinishedLastLineApart) {
    struct Case {
        std::string name;
        std::string text;
        std::vector<int> values;
        std::size_t lines;
        std::string fault;  // how the fault's text starts; empty: none
        bool unfinished;
    };
    // Only the start of each fault is compared, because the rest of the parser's message is not
    // pinned here.
    const std::string notJson = "[json.exception.parse_error.101]";
    const std::string refused = "[json.exception.type_error.302] type must be number, but is string";
    const Case cases[] = {
        {"empty", "", {}, 0, "", false},
        {"whole lines", "1\n2\n3\n", {1, 2, 3}, 3, "", false},
        {"an append cut short", "1\n2\n{\"a\"", {1, 2}, 2, "", true},
        {"no whole line", "1", {}, 0, "", true},
        {"not JSON before the last line", "1\nnot json\n3\n", {1}, 3, notJson, false},
        {"an empty line", "1\n\n3\n", {1}, 3, notJson, false},
        {"a value the decoder refuses", "1\n\"two\"\n", {1}, 2, refused, false},
        {"a faulty line and an unfinished one", "\"one\"\n2\n3", {}, 2, refused, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is removed first because append adds to its end, and each case must start from
        // exactly its own text. Removing a missing file just returns false.
        fs::remove(file());
        SecureFile::append(file(), asBytes(c.text));
        const JsonLinesFile::Contents<int> contents = read();
        EXPECT_EQ(contents.values, c.values);
        EXPECT_EQ(contents.lines, c.lines);
        // Prefixes are compared to check the text, and the next line checks presence. With no
        // expected fault, the prefix test alone would pass even if a fault were present.
        EXPECT_EQ(contents.fault.value_or("").substr(0, c.fault.size()), c.fault);
        EXPECT_EQ(contents.fault.has_value(), !c.fault.empty());
        EXPECT_EQ(contents.unfinished, c.unfinished);
        EXPECT_FALSE(contents.stopped);
        // The read leaves the file as it was, including a cut-short last line.
        EXPECT_EQ(asText(SecureFile::readAll(file())), c.text) << "reading changed the file";
    }
}

// The first read fails with notFound because the fixture made no file yet. A FIFO with no writer
// could block an open for reading, so this test returning at all, with an io error, shows the read
// turns the pipe away.
TEST_F(JsonLinesFileTests, AFileThatCannotBeReadThrowsAndAPipeDoesNotBlock) {
    EXPECT_EQ(thrownBy<FileError>([&] { read(); }).errorCase(), FileErrorCase::notFound);
    fs::create_directories(file().parent_path());
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    const FileError error = thrownBy<FileError>([&] { read(); });
    EXPECT_EQ(error.errorCase(), FileErrorCase::io);
    EXPECT_EQ(std::string(error.what()), "cannot read " + file().string() + ": not a regular file");
}

// The stop flag is already set, so the read gives back nothing, not even the fault and the
// unfinished tail that the file holds.
TEST_F(JsonLinesFileTests, AReadStoppedBeforeItEndsGivesNothing) {
    SecureFile::append(file(), asBytes("1\nnot json\n3"));
    const std::atomic<bool> stop{true};
    const JsonLinesFile::Contents<int> contents = JsonLinesFile::read<int>(file(), number, stop);
    EXPECT_TRUE(contents.stopped);
    EXPECT_TRUE(contents.values.empty());
    EXPECT_EQ(contents.lines, 0u);
    EXPECT_FALSE(contents.fault);
    EXPECT_FALSE(contents.unfinished);
}

// The appended file gets mode 0600 and its new folder gets 0700. An empty list leaves the file as
// it was. Reading the file back gives the original strings, including the one with a line break.
TEST_F(JsonLinesFileTests, AppendsAddCompactLinesToAPrivateFileThatReadsBack) {
    const auto text = [](const std::string& value) { return json(value); };
    const auto fromJson = [](const json& value) { return value.get<std::string>(); };
    JsonLinesFile::append<std::string>(file(), {"first", "two\nlines"}, text);
    JsonLinesFile::append<std::string>(file(), {}, text);
    JsonLinesFile::append<std::string>(file(), {"{\"braces\": 1}"}, text);
    EXPECT_EQ(modeOf(file()), 0600);
    EXPECT_EQ(modeOf(file().parent_path()), 0700);
    EXPECT_EQ(asText(SecureFile::readAll(file())), "\"first\"\n\"two\\nlines\"\n\"{\\\"braces\\\": 1}\"\n")
        << "a line break inside a value is escaped, so every value is one line";
    const auto contents = JsonLinesFile::read<std::string>(file(), fromJson, noStop_);
    EXPECT_EQ(contents.values, (std::vector<std::string>{"first", "two\nlines", "{\"braces\": 1}"}));
    EXPECT_EQ(contents.lines, 3u);

    // Values that cannot be written add nothing, not even those before them.
    EXPECT_THROW(JsonLinesFile::append<std::string>(file(), {"fine", "bad \xFF"}, text), json::type_error);
    // "\xFF" is not valid UTF-8, so encoding it throws before anything is written. The later int
    // append then follows the braces line directly, which shows that "fine" was not written
    // either.
    JsonLinesFile::append<int>(file(), {4, 5}, numberJson);
    EXPECT_TRUE(asText(SecureFile::readAll(file())).ends_with("\"{\\\"braces\\\": 1}\"\n4\n5\n"));
}

}  // namespace
}  // namespace fernlatch::menu
