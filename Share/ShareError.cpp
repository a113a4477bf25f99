#include "Share/ShareError.h"

#include <string>
#include <utility>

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
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

std::string joined(const std::vector<std::string>& failures) {
    std::string text;
    for (const std::string& failure : failures) text += (text.empty() ? "" : "; ") + failure;
    return text;
}

}  // namespace

ShareError::ShareError(Case errorCase, const std::string& text, std::vector<std::string> failures)
    : CaseError(errorCase, text), failures_(std::move(failures)) {}

ShareError ShareError::nothingRead(const std::vector<std::string>& failures) {
    return {Case::nothingRead, "Could not read the shared file(s): " + joined(failures), failures};
}

ShareError ShareError::tooManyFiles(std::size_t count, std::size_t most) {
    return {Case::tooManyFiles, "FernLatch shares up to " + grouped(most) + " files at once, and these are " +
                                    grouped(count) + ". Share them in smaller groups."};
}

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

int ShareError::exitStatus() const {
    return errorCase() == Case::cancelled ? 2 : 1;
}

}  // namespace fernlatch::share
