// How a share ends when it does not end with a staged batch, and the exit status that tells the caller.
//
//     try { stageBatch(files, std::nullopt); }
//     catch (const ShareError& failure) { std::cerr << failure.what() << '\n'; return failure.exitStatus(); }
//
// what() is the sentence the user sees (on standard error, and in the log for every case but cancelled).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "Platform/Error.h"

namespace fernlatch::share {

enum class ShareErrorCase {
    nothingShareable,     // no argument names a file
    unknownOption,        // an option the helper does not take
    noContainer,          // no shared container to stage into
    createBatchFailed,    // the batch folder could not be made
    nothingRead,          // not one of the files could be copied
    tooManyFiles,         // more files than one batch holds
    writeManifestFailed,  // the manifest could not be written, or the batch not put in place
    cancelled,            // the user closed the picker without sending
    noDisplay,            // there is no display to show the window on
};

class ShareError : public CaseError<ShareErrorCase> {
public:
    using CaseError::CaseError;

    static ShareError nothingShareable();
    static ShareError unknownOption(std::string_view option);
    static ShareError noContainer();
    static ShareError createBatchFailed(std::string_view reason);
    // `failures`: why each file could not be copied, as leftOut says it; failures() gives them back.
    static ShareError nothingRead(const std::vector<std::string>& failures);
    // "FernLatch shares up to 10,000 files at once, and these are 12,345. Share them in smaller groups."
    static ShareError tooManyFiles(std::size_t count, std::size_t most);
    static ShareError writeManifestFailed(std::string_view reason);
    static ShareError cancelled();
    static ShareError noDisplay();

    // 2 when cancelled, 1 for every failure.
    int exitStatus() const;

    // Why each file was left out, for nothingRead; empty for the other cases.
    const std::vector<std::string>& failures() const { return failures_; }

private:
    ShareError(Case errorCase, const std::string& text, std::vector<std::string> failures);

    std::vector<std::string> failures_;
};

// What the share window says when a batch was staged without some of the `shared` files: "Left out 1 of 3
// files: a.pdf couldn't be read: Permission denied", the failures joined by "; ".
std::string filesLeftOut(const std::vector<std::string>& failures, std::size_t shared);

// Why one entry of a share is left out, as the share window says it: by its name, in the words of someone
// who shares files rather than of the file system.
namespace leftOut {
// "pipe isn't a file FernLatch can send": a device, a pipe, a socket, or a folder where a file was due.
std::string notAFile(const std::filesystem::path& entry);
// "latest.jpg is a link inside a folder, which FernLatch leaves out"
std::string linkInFolder(const std::filesystem::path& entry);
// "a.pdf is no longer there", else "a.pdf couldn't be read: Permission denied"
std::string unreadable(const std::filesystem::path& entry, std::error_code reason);
// "a.pdf couldn't be copied: No space left on device"
std::string notCopied(const std::filesystem::path& entry, std::error_code reason);
// "Empty has no files in it"
std::string emptyFolder(const std::filesystem::path& folder);
// "Home has more than 10,000 files and folders in it"
std::string tooManyEntries(const std::filesystem::path& folder, std::size_t limit);
}  // namespace leftOut

}  // namespace fernlatch::share
