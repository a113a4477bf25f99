/*
 * Builds each ShareError from its case and the sentence the user sees, plus the wording for
 * entries left out of a batch. Most factories brace-initialise through the inherited CaseError
 * constructor, which leaves failures_ empty. nothingRead alone goes through the private
 * constructor, so its individual failure strings stay available from failures(). Two helpers
 * format the text: one groups thousands and one joins failures with "; ". exitStatus maps
 * cancelled to 2 and every other case to 1.
 */
#include "Share/ShareError.h"

#include <string>
#include <utility>

#include "Platform/UnicodeText.h"

namespace fernlatch::share {

ShareError ShareError::nothingShareable() {
    return {Case::nothingShareable, "Nothing shareable — FernLatch sends files only"};
}

ShareError ShareError::unknownOption(std::string_view option) {
    return {Case::unknownOption, "Unknown option " + std::string(option) + " — see fernlatch-share --help"};
}

ShareError ShareError::noContainer() {
    return {Case::noContainer, "App Group container unavailable — check entitlement"};
}

ShareError ShareError::createBatchFailed(std::string_view reason) {
    return {Case::createBatchFailed, "Could not create outbox batch: " + std::string(reason)};
}

namespace {

// A count with its thousands set apart: "12,345".
std::string grouped(std::size_t count) {
    std::string digits = std::to_string(count);
    // Commas go in from the right, so earlier positions stay valid. For 1234567: a comma at 4
    // gives "1234,567", then one at 1 gives "1,234,567". With 3 or fewer digits, nothing is
    // inserted.
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

std::string joined(const std::vector<std::string>& failures) {
    std::string text;
    // The separator goes only between entries, so ["a", "b"] gives "a; b", and an empty list gives
    // an empty string.
    for (const std::string& failure : failures) text += (text.empty() ? "" : "; ") + failure;
    return text;
}

}  // namespace

ShareError::ShareError(Case errorCase, const std::string& text, std::vector<std::string> failures)
    : CaseError(errorCase, text), failures_(std::move(failures)) {}

ShareError ShareError::nothingRead(const std::vector<std::string>& failures) {
    // The failures appear both joined into the message and kept as a list for failures().
    return {Case::nothingRead, "Could not read the shared file(s): " + joined(failures), failures};
}

ShareError ShareError::tooManyFiles(std::size_t count, std::size_t most) {
    return {Case::tooManyFiles, "FernLatch shares up to " + grouped(most) + " files at once, and these are " +
                                    grouped(count) + ". Share them in smaller groups."};
}

// Unlike tooManyFiles, these counts are not grouped. For one failure out of 3 files the text
// starts "Left out 1 of 3 files: ".
std::string filesLeftOut(const std::vector<std::string>& failures, std::size_t shared) {
    return "Left out " + std::to_string(failures.size()) + " of " + std::to_string(shared) +
           " files: " + joined(failures);
}

ShareError ShareError::writeManifestFailed(std::string_view reason) {
    return {Case::writeManifestFailed, "Could not write manifest: " + std::string(reason)};
}

ShareError ShareError::cancelled() {
    return {Case::cancelled, "cancelled"};
}

ShareError ShareError::noDisplay() {
    return {Case::noDisplay, "No display to show the share window on — run it in a desktop session"};
}

namespace leftOut {

namespace {

// The entry as the user knows it: its name, or the whole path of one without a name ("/").
std::string named(const std::filesystem::path& entry) {
    const std::filesystem::path name = entry.filename();
    // A path such as "/" or "dir/" has an empty filename, so the whole path is shown instead. The
    // result passes through utf8Lossy so any file name can be shown as text.
    return fernlatch::platform::utf8Lossy((name.empty() ? entry : name).string());
}

}  // namespace

std::string notAFile(const std::filesystem::path& entry) {
    return named(entry) + " isn't a file FernLatch can send";
}

std::string linkInFolder(const std::filesystem::path& entry) {
    return named(entry) + " is a link inside a folder, which FernLatch leaves out";
}

std::string unreadable(const std::filesystem::path& entry, std::error_code reason) {
    // Comparing with std::errc matches the generic condition, so any error code equivalent to "no
    // such file" reads as the file being gone.
    if (reason == std::errc::no_such_file_or_directory) return named(entry) + " is no longer there";
    return named(entry) + " couldn't be read: " + reason.message();
}

std::string notCopied(const std::filesystem::path& entry, std::error_code reason) {
    return named(entry) + " couldn't be copied: " + reason.message();
}

std::string emptyFolder(const std::filesystem::path& folder) {
    return named(folder) + " has no files in it";
}

std::string tooManyEntries(const std::filesystem::path& folder, std::size_t limit) {
    return named(folder) + " has more than " + grouped(limit) + " files and folders in it";
}

}  // namespace leftOut

int ShareError::exitStatus() const {
    // Lets a caller tell the user backing out apart from a real failure.
    return errorCase() == Case::cancelled ? 2 : 1;
}

}  // namespace fernlatch::share
