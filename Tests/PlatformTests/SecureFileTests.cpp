/*
 * Checks SecureFile's writing, appending, reading and folder creation. New files come out 0600 and
 * new folders 0700 whatever the umask. A replacement is written to a temporary name and renamed
 * into place, and a failed write leaves the old file and no temporary file. Errors name the path,
 * in the form "cannot write|read|create folder <path>: <reason>". The fixture gives each test a
 * fresh TempHome whose "files" folder does not exist yet. TemporaryNames replaces the source of
 * temporary suffixes so that a test can make the temporary names collide.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include "Platform/SecureFile.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"
#include "Support/Throws.h"

namespace fernlatch::platform {
namespace {

using testing::entriesOf;
using testing::modeOf;
using testing::readText;
using testing::UmaskScope;

namespace fs = std::filesystem;

// Members are initialised in declaration order, and folder is built from home, so home must stay
// declared first.
class SecureFileTests : public ::testing::Test {
protected:
    testing::TempHome home;
    fs::path folder = home.root() / "files";
    fs::path file = folder / "peers.json";

    // Writes "old content" to `file`, then expects the next write to fail with `reason` and to leave the
    // old content and no temporary file behind.
    void expectFailedWriteKeepsOldFile(const std::string& reason, ByteView newContent = asBytes("new content")) {
        testing::expectError<FileError>([&] { SecureFile::writeAtomically(file, newContent); }, FileErrorCase::io,
                                        "cannot write " + file.string() + ": " + reason);
        EXPECT_EQ(readText(file), "old content");
        // Only the target is left in its folder, so the temporary file of the failed write was
        // removed.
        EXPECT_EQ(entriesOf(file.parent_path()), std::set<std::string>{file.filename().string()});
    }
};

TEST_F(SecureFileTests, NewFilesAndFoldersArePrivateWhateverTheUmask) {
    // Even 0277, which denies the owner write access, must still give 0700 folders and a 0600
    // file. Each mask gets its own top folder, so every pass creates the whole chain of folders
    // afresh.
    for (mode_t mask : {0000, 0022, 0077, 0277}) {
        SCOPED_TRACE(mask);
        fs::path top = home.root() / ("umask" + std::to_string(mask));
        fs::path target = top / "a" / "b" / "key";
        {
            // The scope ends before the checks, so the process umask is restored even if a check
            // fails.
            UmaskScope scope(mask);
            SecureFile::writeAtomically(target, asBytes("secret"));
        }
        // Every folder the call created, top included, is private, not only the last one.
        EXPECT_EQ(modeOf(top), 0700u);
        EXPECT_EQ(modeOf(top / "a"), 0700u);
        EXPECT_EQ(modeOf(top / "a" / "b"), 0700u);
        EXPECT_EQ(modeOf(target), 0600u);
        EXPECT_EQ(readText(target), "secret");
    }
}

TEST_F(SecureFileTests, ExistingFoldersKeepTheirMode) {
    fs::path shared = home.root() / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    // The second call on a folder that already exists must succeed and change nothing.
    SecureFile::ensurePrivateDirectory(shared / "mine");
    SecureFile::ensurePrivateDirectory(shared / "mine");
    // A folder that already existed is not made private.
    EXPECT_EQ(modeOf(shared), 0755u);
    EXPECT_EQ(modeOf(shared / "mine"), 0700u);
}

TEST_F(SecureFileTests, FolderFailuresNameTheFolder) {
    // Puts a file where the later calls expect a folder.
    SecureFile::writeAtomically(file, asBytes("x"));
    testing::expectError<FileError>([&] { SecureFile::ensurePrivateDirectory(file); }, FileErrorCase::io,
                                    "cannot create folder " + file.string() + ": Not a directory");
    // The error names the first path component that could not be made a folder, file/inner, not
    // the target.
    testing::expectError<FileError>([&] { SecureFile::writeAtomically(file / "inner" / "name", asBytes("x")); },
                                    FileErrorCase::io,
                                    "cannot create folder " + (file / "inner").string() + ": Not a directory");
}

TEST_F(SecureFileTests, ReplacementWritesANewFileAndRenamesItIntoPlace) {
    SecureFile::writeAtomically(file, asBytes("old content"));
    // A second name for the old file: writing in place would change what it shows.
    fs::create_hard_link(file, folder / "old-link");
    SecureFile::writeAtomically(file, asBytes("new content"));
    EXPECT_EQ(readText(file), "new content");
    EXPECT_EQ(readText(folder / "old-link"), "old content");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(entriesOf(folder), (std::set<std::string>{"old-link", "peers.json"}));
}

TEST_F(SecureFileTests, FailedRenameRemovesTheTemporaryFile) {
    // Makes folder/dir a directory, so renaming a file over it fails with EISDIR.
    SecureFile::writeAtomically(folder / "dir" / "inside", asBytes("kept"));
    testing::expectError<FileError>([&] { SecureFile::writeAtomically(folder / "dir", asBytes("new")); },
                                    FileErrorCase::io,
                                    "cannot write " + (folder / "dir").string() + ": Is a directory");
    EXPECT_EQ(readText(folder / "dir" / "inside"), "kept");
    // The failed rename left no temporary file beside the directory.
    EXPECT_EQ(entriesOf(folder), std::set<std::string>{"dir"});
}

TEST_F(SecureFileTests, TheLongestNameAFolderTakesIsWrittenThroughAShortTemporaryName) {
    // 255 bytes is the longest name a common Linux file system allows. A temporary name made by
    // adding characters to it could not be created, so these two writes succeeding shows a shorter
    // temporary name is used.
    file = folder / std::string(255, 'n');
    SecureFile::writeAtomically(file, asBytes("first"));
    SecureFile::writeAtomically(file, asBytes("second"));
    EXPECT_EQ(readText(file), "second");
    EXPECT_EQ(entriesOf(folder), std::set<std::string>{file.filename().string()});
}

TEST_F(SecureFileTests, WriteFailingMidwayKeepsTheOldFile) {
    SecureFile::writeAtomically(file, asBytes("old content"));
    // Past the size limit write() first writes short, then fails with EFBIG instead of raising SIGXFSZ.
    struct sigaction ignore {
    }, previousAction{};
    // SIGXFSZ is ignored so that going past RLIMIT_FSIZE gives EFBIG instead of ending the test
    // process.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previousAction), 0);
    rlimit previousLimit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
    rlimit small = previousLimit;
    // The limit is 4096 bytes: the 100000-byte write stops short there, and the next write fails.
    // The 11-byte old file stays under the limit.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    Bytes large(100000, 0x5a);
    // "File too large" is the system text for EFBIG.
    expectFailedWriteKeepsOldFile("File too large", large);

    ::setrlimit(RLIMIT_FSIZE, &previousLimit);
    ::sigaction(SIGXFSZ, &previousAction, nullptr);
}

TEST_F(SecureFileTests, FailedWriteIntoAReadOnlyFolderKeepsTheOldFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "folder permissions do not stop root";
    SecureFile::writeAtomically(file, asBytes("old content"));
    // With the folder read-only for its owner, no temporary file can be made, so the write fails
    // before the old file is touched.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    testing::expectError<FileError>([&] { SecureFile::writeAtomically(file, asBytes("new content")); },
                                    FileErrorCase::io, "cannot write " + file.string() + ": Permission denied");
    // Write permission is given back so that entries in the folder can be removed again.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(readText(file), "old content");
    EXPECT_EQ(entriesOf(folder), std::set<std::string>{"peers.json"});
}

// Installs a suffix source for temporary names for the lifetime of this object. The source returns
// the given suffixes in order and then repeats the last one; the destructor puts the default back
// by passing an empty function.
class TemporaryNames {
public:
    explicit TemporaryNames(std::vector<std::string> suffixes) {
        detail::setTemporarySuffixSourceForTesting([suffixes = std::move(suffixes), next = std::size_t{0}]() mutable {
            // For {"A", "B", "C"} the calls return A, B, C, C, C… For a single suffix, every call
            // returns it.
            return suffixes[std::min(next++, suffixes.size() - 1)];
        });
    }
    ~TemporaryNames() { detail::setTemporarySuffixSourceForTesting({}); }
};

// Temporary names take the form ".<name>.<suffix>". The first two candidates are symbolic links,
// one to an existing file and one to a file that does not exist. The write must follow neither:
// the victim keeps its content, "created" never appears, and the write succeeds under the third
// suffix.
TEST_F(SecureFileTests, SymbolicLinksAtTheTemporaryNameAreNotFollowed) {
    fs::path outside = home.root() / "outside";
    SecureFile::writeAtomically(outside / "victim", asBytes("victim"));
    // The folder must exist before links can be made in it.
    SecureFile::ensurePrivateDirectory(folder);
    fs::create_symlink(outside / "victim", folder / ".peers.json.AAAAAA");
    fs::create_symlink(outside / "created", folder / ".peers.json.BBBBBB");

    // Installed after the setup writes, so those writes use the default suffixes.
    TemporaryNames names({"AAAAAA", "BBBBBB", "CCCCCC"});
    SecureFile::writeAtomically(file, asBytes("new content"));

    EXPECT_EQ(readText(file), "new content");
    EXPECT_EQ(readText(outside / "victim"), "victim");
    EXPECT_EQ(entriesOf(outside), std::set<std::string>{"victim"});
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / ".peers.json.AAAAAA")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / ".peers.json.BBBBBB")));
    EXPECT_EQ(entriesOf(folder), (std::set<std::string>{".peers.json.AAAAAA", ".peers.json.BBBBBB", "peers.json"}));
}

// Every attempt returns the suffix that is already taken, so the write must give up with EEXIST
// instead of retrying without end.
TEST_F(SecureFileTests, GivesUpWhenEveryTemporaryNameIsTaken) {
    SecureFile::writeAtomically(file, asBytes("old content"));
    SecureFile::writeAtomically(folder / ".peers.json.AAAAAA", asBytes("taken"));
    // Installed only after the taken file is written, since that file's own write would otherwise
    // collide with itself.
    TemporaryNames names({"AAAAAA"});
    testing::expectError<FileError>([&] { SecureFile::writeAtomically(file, asBytes("new")); }, FileErrorCase::io,
                                    "cannot write " + file.string() + ": File exists");
    EXPECT_EQ(readText(file), "old content");
    EXPECT_EQ(readText(folder / ".peers.json.AAAAAA"), "taken");
}

TEST_F(SecureFileTests, AppendingCreatesAPrivateFileAddsAtItsEndAndNeverFollowsALink) {
    {
        // The umask applies only to the call that creates the file, which must still come out 0600
        // in a 0700 folder.
        UmaskScope scope(0022);
        SecureFile::append(file, asBytes("one\n"));
    }
    SecureFile::append(file, asBytes("two\n"));
    EXPECT_EQ(readText(file), "one\ntwo\n");
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);

    const fs::path victim = home.root() / "victim";
    SecureFile::writeAtomically(victim, asBytes("victim"));
    const fs::path link = folder / "journal";
    fs::create_symlink(victim, link);
    // Append refuses a link at its path with ELOOP and leaves the file the link points to
    // unchanged.
    testing::expectError<FileError>([&] { SecureFile::append(link, asBytes("more")); }, FileErrorCase::io,
                                    "cannot write " + link.string() + ": Too many levels of symbolic links");
    EXPECT_EQ(readText(victim), "victim");
}

TEST_F(SecureFileTests, ReadAllReadsWholeFilesThroughLinks) {
    Bytes large(3 * 65536 + 17);
    // The value changes with the index, so a block read twice, skipped or out of order would
    // change the result.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
    SecureFile::writeAtomically(file, large);
    EXPECT_EQ(SecureFile::readAll(file), large);

    // Unlike append, readAll follows a symbolic link.
    fs::create_symlink(file, home.root() / "link");
    EXPECT_EQ(SecureFile::readAll(home.root() / "link"), large);

    // An empty file reads as empty Bytes rather than failing.
    SecureFile::writeAtomically(folder / "empty", {});
    EXPECT_EQ(SecureFile::readAll(folder / "empty"), Bytes{});
}

TEST_F(SecureFileTests, ReadFailuresNameThePath) {
    fs::path missing = folder / "missing.json";
    // A missing file is notFound.
    testing::expectError<FileError>([&] { SecureFile::readAll(missing); }, FileErrorCase::notFound,
                                    "cannot read " + missing.string() + ": No such file or directory");
    // The first readAll created nothing, so the folder must be made before a file can go in it.
    SecureFile::ensurePrivateDirectory(folder);
    SecureFile::writeAtomically(folder / "plain", asBytes("a file"));
    const fs::path through = folder / "plain" / "missing.json";
    // A path through a regular file, which gives ENOTDIR, also counts as notFound, while reading a
    // directory is an io error.
    testing::expectError<FileError>([&] { SecureFile::readAll(through); }, FileErrorCase::notFound,
                                    "cannot read " + through.string() + ": Not a directory");
    testing::expectError<FileError>([&] { SecureFile::readAll(folder); }, FileErrorCase::io,
                                    "cannot read " + folder.string() + ": Is a directory");
}

// A pipe where a file of ours should be, with nobody at its other end, would block a reader or writer for
// good; it is refused at once, as is a device.
TEST_F(SecureFileTests, PipesAndDevicesAreRefusedWithoutWaiting) {
    SecureFile::ensurePrivateDirectory(folder);
    const fs::path pipe = folder / "clips.journal";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string notRegular = ": not a regular file";
    // /dev/zero stands for devices: reading it would never end, so it must be refused like the
    // pipe.
    for (const fs::path& path : {pipe, fs::path("/dev/zero")}) {
        testing::expectError<FileError>([&] { SecureFile::readAll(path); }, FileErrorCase::io,
                                        "cannot read " + path.string() + notRegular);
        testing::expectError<FileError>([&] { SecureFile::readPrefix(path, 10); }, FileErrorCase::io,
                                        "cannot read " + path.string() + notRegular);
    }
    // Append gets the system's ENXIO text, which opening a FIFO for writing without blocking gives
    // when nothing reads it, rather than "not a regular file".
    testing::expectError<FileError>([&] { SecureFile::append(pipe, asBytes("line\n")); }, FileErrorCase::io,
                                    "cannot write " + pipe.string() + ": No such device or address");
}

}  // namespace
}  // namespace fernlatch::platform
