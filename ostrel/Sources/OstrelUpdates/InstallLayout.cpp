/*
 * Implements the per-user install swap with POSIX calls. checkUsable checks where the running
 * program lives and whether the folders are writable. makeSessionFolder makes a private folder
 * under a prefix that removeLeftoverSessions later sweeps. install checks the tree, places it with
 * a no-replace rename, and swaps each bin link through a temporary link and a rename. It then
 * prunes old version folders. Steps that must succeed throw UpdateError with the strerror text.
 * Cleanup steps use error_code and go on past failures.
 */
#include "OstrelUpdates/InstallLayout.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "OstrelUpdates/UpdateError.h"

namespace ostrel::updates {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view sessionPrefix = ".update-";
// Between a version and the suffix of a second folder for it; versions never hold it.
constexpr std::string_view freshSeparator = "@";

[[noreturn]] void failInstall(const std::string& what) {
    // errno is read here, which is why callers restore it after their own cleanup calls.
    throw UpdateError::install(what + ": " + std::strerror(errno));
}

bool isWritableFolder(const fs::path& folder) {
    struct stat info {};
    // Write permission is needed to add entries and execute permission to reach them.
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

InstallLayout::InstallLayout(fs::path root, fs::path binDir, std::vector<std::string> programs)
    : root_(std::move(root)), binDir_(std::move(binDir)), programs_(std::move(programs)) {}

void InstallLayout::checkUsable(const fs::path& executable) const {
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(executable, error);
    const fs::path root = fs::weakly_canonical(root_, error);
    const bool inVersionFolder =
        !error && resolved.parent_path().parent_path() == root &&
        std::find(programs_.begin(), programs_.end(), resolved.filename().string()) != programs_.end();
    if (!inVersionFolder) throw UpdateError::notPerUserInstall(executable.string(), root_.string());
    for (const fs::path& folder : {root_, binDir_}) {
        if (!isWritableFolder(folder)) throw UpdateError::notWritable(folder.string());
    }
}

void InstallLayout::removeLeftoverSessions() const {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root_, error)) {
        // Removal errors are ignored and the loop goes on; a folder that resists stays where it
        // is.
        if (entry.path().filename().string().starts_with(sessionPrefix)) fs::remove_all(entry.path(), error);
    }
}

fs::path InstallLayout::makeSessionFolder() const {
    // mkdtemp replaces the six X's and creates the folder with mode 0700.
    std::string pattern = (root_ / (std::string(sessionPrefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) failInstall("cannot make a folder in " + root_.string());
    return pattern;
}

void InstallLayout::install(const fs::path& tree, const std::string& version, const fs::path& running) const {
    for (const std::string& program : programs_) {
        struct stat info {};
        const fs::path path = tree / program;
        // lstat does not follow links, so a symlink named like a program fails S_ISREG. Only a
        // regular file with the owner's execute bit passes.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0) {
            throw UpdateError::archive("it has no program \"" + program + "\"");
        }
    }

    std::error_code error;
    const fs::path folder = placeTree(tree, version);
    const fs::path runningFolder = fs::weakly_canonical(running, error).parent_path();

    // Reverse order makes the first program, the one relaunched, change last.
    for (auto program = programs_.rbegin(); program != programs_.rend(); ++program) swapLink(*program, folder);

    for (const auto& entry : fs::directory_iterator(root_, error)) {
        const std::string name = entry.path().filename().string();
        // Dot entries such as session folders are skipped, as are the new folder and the folder
        // the running program resolves to. Other version folders, @-suffixed ones included, are
        // removed.
        if (name.starts_with('.') || entry.path() == folder ||
            fs::weakly_canonical(entry.path(), error) == runningFolder) {
            continue;
        }
        fs::remove_all(entry.path(), error);
    }
}

fs::path InstallLayout::placeTree(const fs::path& tree, const std::string& version) const {
    fs::path folder = root_ / version;
    // RENAME_NOREPLACE fails with EEXIST instead of replacing, so a folder that links may lead to
    // is never overwritten.
    if (::renameat2(AT_FDCWD, tree.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE) == 0) return folder;
    if (errno != EEXIST) failInstall("cannot move the new version to " + folder.string());
    // The version's folder exists (the links may lead there): the tree goes in place of a fresh empty
    // folder beside it, which a rename may replace.
    std::string pattern = (root_ / (version + std::string(freshSeparator) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) failInstall("cannot make a folder in " + root_.string());
    folder = pattern;
    // A plain rename may replace an empty directory, which the freshly made folder is.
    if (::rename(tree.c_str(), folder.c_str()) != 0) {
        // rmdir may change errno, so the rename's cause is saved for the message.
        const int saved = errno;
        ::rmdir(folder.c_str());
        errno = saved;
        failInstall("cannot move the new version to " + folder.string());
    }
    return folder;
}

void InstallLayout::swapLink(const std::string& program, const fs::path& folder) const {
    const fs::path link = binDir_ / program;
    const fs::path fresh = binDir_ / ("." + program + ".new-link");
    ::unlink(fresh.c_str());  // left by an install that stopped between the two steps
    // symlink fails if the name exists, which is why the leftover is unlinked first.
    if (::symlink((folder / program).c_str(), fresh.c_str()) != 0)
        failInstall("cannot make the link " + fresh.string());
    // The rename replaces the old link in one step, so the link path exists at every moment.
    if (::rename(fresh.c_str(), link.c_str()) != 0) {
        const int saved = errno;
        ::unlink(fresh.c_str());
        errno = saved;
        failInstall("cannot replace the link " + link.string());
    }
}

}  // namespace ostrel::updates
