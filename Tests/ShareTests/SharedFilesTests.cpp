/*
 * Checks how sharedFiles turns share arguments into paths and how filesToSend expands those paths
 * into the files to send. sharedFiles is expected to take file URIs with an empty or localhost
 * host, and existing paths resolved against the working folder, and to drop anything else while
 * keeping order and duplicates. filesToSend runs over a prepared folder of regular files, hidden
 * entries, links, a FIFO and an empty folder. The tests check the files it lists and the failure
 * texts it gives for what it leaves out. The fixture builds that folder afresh in a temporary home
 * for each test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stop_token>
#include <string>
#include <vector>

#include "Share/SharedFiles.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"

namespace fernlatch::share {
namespace {

namespace fs = std::filesystem;

// Each case passes one argument alone, so an accepted argument yields exactly one path and a
// rejected one an empty vector.
TEST(SharedFilesTests, FileUrisAndExistingPathsAreFilesAndEverythingElseIsNot) {
    testing::TempHome home;
    fs::create_directories(home.root() / "a");
    std::ofstream(home.root() / "a" / "report.pdf") << "pdf";
    // The target never exists, yet the "dangling" case expects the link to be accepted as an
    // existing path.
    fs::create_symlink("/nonexistent/target", home.root() / "dangling");
    // The relative arguments below resolve against this folder; the scope puts the previous
    // working folder back when the test ends.
    testing::WorkingFolderScope inside(home.root());

    // The cases set the URI rules. The scheme and localhost match in any letter case, and one
    // slash after "file:" is enough. Escapes decode to raw bytes whether or not those bytes form
    // valid text. An encoded "?" stays in the path while a literal "?" or "#" ends it. Another
    // host, a relative path, a broken escape or an encoded NUL rejects the argument.
    const struct {
        std::string argument;
        std::vector<fs::path> expected;
    } cases[] = {
        {"file:///home/ada/report%202.pdf", {"/home/ada/report 2.pdf"}},
        {"FILE://localhost/srv/x", {"/srv/x"}},
        {"file://LocalHost/srv/x", {"/srv/x"}},
        {"file:/srv/single-slash", {"/srv/single-slash"}},
        {"file:///srv/caf%C3%A9%e9", {"/srv/caf\xC3\xA9\xE9"}},
        {"file:///srv/a%3Fb?query#part", {"/srv/a?b"}},
        {"file://otherhost/srv/x", {}},
        {"file://localhost.example/srv/x", {}},
        {"file:relative/path", {}},
        {"file:///srv/bad%2", {}},
        {"file:///srv/bad%zz", {}},
        {"file:///srv/nul%00byte", {}},
        {"a/report.pdf", {home.root() / "a" / "report.pdf"}},
        {home.root().string() + "/a", {home.root() / "a"}},
        {"dangling", {home.root() / "dangling"}},
        {"a/missing.pdf", {}},
        {"Hello, this is some shared text", {}},
        {"https://example.com/report.pdf", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(sharedFiles({c.argument}), c.expected);
    }
}

TEST(SharedFilesTests, KeepsTheOrderOfTheArguments) {
    // The text argument drops out, the others keep their order, and the repeated URI yields a
    // repeated path rather than being merged.
    EXPECT_EQ(sharedFiles({"file:///b", "text", "file:///a", "file:///b"}), (std::vector<fs::path>{"/b", "/a", "/b"}));
}

// A folder as a camera or a person leaves it, with what the share must not send.
class FilesToSendTests : public ::testing::Test {
protected:
    // Under Trip: two top-level files written out of name order, two day folders, a hidden file, a
    // hidden folder, an empty folder, a relative link to a.jpg, a link to the temporary home and a
    // FIFO.
    FilesToSendTests() {
        for (const char* name : {"b.jpg", "a.jpg", "Day 2/c.jpg", "Day 1/d.jpg", ".hidden.jpg", ".thumbnails/t.png"}) {
            write(trip_ / name);
        }
        fs::create_directories(trip_ / "empty");
        fs::create_symlink("a.jpg", trip_ / "latest.jpg");
        fs::create_symlink(home_.root(), trip_ / "home");
        // A FIFO is neither a regular file nor a link, so it drives the "isn't a file" failure.
        EXPECT_EQ(::mkfifo((trip_ / "pipe").c_str(), 0600), 0);
    }

    // Creates parent folders as needed and gives each file its own name as content, so no file is
    // empty.
    static void write(const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << file.filename().string();
    }

    testing::TempHome home_;
    // Declared after home_, so home_ is already built when this initializer calls root().
    const fs::path trip_ = home_.root() / "Trip";
};

// Its regular files, by name, folder by folder; hidden ones passed over; links and a FIFO left out and
// said to be. A link to the folder, shared, is followed as any link shared is; files pass as they are.
TEST_F(FilesToSendTests, AFolderSendsItsFilesAndSaysWhatItLeftOut) {
    // Entries sort by name in byte order, so the capitalised day folders, walked in place, come
    // before a.jpg and b.jpg; the hidden entries and the empty folder add nothing.
    const std::vector<fs::path> files = {trip_ / "Day 1/d.jpg", trip_ / "Day 2/c.jpg", trip_ / "a.jpg",
                                         trip_ / "b.jpg"};
    // Failures also come in name order, and each names the entry by its file name alone.
    const std::vector<std::string> failures = {"home is a link inside a folder, which FernLatch leaves out",
                                               "latest.jpg is a link inside a folder, which FernLatch leaves out",
                                               "pipe isn't a file FernLatch can send"};
    const FilesToSend sent = filesToSend({trip_});
    EXPECT_EQ(sent.files, files);
    EXPECT_EQ(sent.failures, failures);

    // This time a link naming the folder is itself shared, so it is followed and its files are
    // listed under the link's path.
    fs::create_symlink(trip_, home_.root() / "Trip link");
    const fs::path note = home_.root() / "note.txt";
    const fs::path missing = home_.root() / "missing.txt";
    // Neither note.txt nor missing.txt is created; both are still expected to pass through as
    // given, at either end of the folder's files.
    const FilesToSend throughLink = filesToSend({note, home_.root() / "Trip link", missing});
    ASSERT_EQ(throughLink.files.size(), files.size() + 2);
    EXPECT_EQ(throughLink.files.front(), note);
    EXPECT_EQ(throughLink.files[1], home_.root() / "Trip link" / "Day 1" / "d.jpg");
    EXPECT_EQ(throughLink.files.back(), missing) << "the staging says why it cannot be read";
    // The walk through the link gives the same three failures.
    EXPECT_EQ(throughLink.failures.size(), failures.size());
}

// A folder with nothing to send, and one too big to walk, are left out whole and said to be; a stop ends
// the walk.
TEST_F(FilesToSendTests, AnEmptyFolderOrOneOfTooManyEntriesIsLeftOutWhole) {
    const fs::path empty = trip_ / "empty";
    // A folder that holds only a hidden file counts as empty.
    write(empty / ".only-hidden");
    EXPECT_EQ(filesToSend({empty}).failures, std::vector<std::string>{"empty has no files in it"});
    EXPECT_TRUE(filesToSend({empty}).files.empty());

    const fs::path big = home_.root() / "Big";
    fs::create_directories(big / "sub");
    // sub plus folderEntryLimit - 1 files make folderEntryLimit entries below Big, which still
    // passes; the file added below tips it over.
    for (std::size_t i = 1; i < folderEntryLimit; ++i) std::ofstream(big / "sub" / std::to_string(i));
    EXPECT_EQ(filesToSend({big}).files.size(), folderEntryLimit - 1) << "the limit counts the folder too";
    std::ofstream(big / "one too many");
    // Only the over-limit folder is dropped: a.jpg after it is still sent, and none of Big's files
    // leak in.
    const FilesToSend tooMany = filesToSend({big, trip_ / "a.jpg"});
    EXPECT_EQ(tooMany.files, std::vector<fs::path>{trip_ / "a.jpg"});
    EXPECT_EQ(tooMany.failures, std::vector<std::string>{"Big has more than 10,000 files and folders in it"});

    std::stop_source stop;
    // A stop requested before the call yields no files at all, even for Trip, whose files would
    // otherwise be listed.
    stop.request_stop();
    EXPECT_TRUE(filesToSend({trip_, big}, stop.get_token()).files.empty());
}

}  // namespace
}  // namespace fernlatch::share
