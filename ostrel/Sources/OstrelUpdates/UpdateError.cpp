/*
 * Builds each UpdateError with its case and its full message, joining fixed wording with the
 * caller's parts. Every notSetUp message starts with the same prefix. refusedEntry goes through
 * archive, so its case is archive and its text also begins "update archive: ".
 */
#include "OstrelUpdates/UpdateError.h"

namespace ostrel::updates {
namespace {

constexpr std::string_view notSetUpPrefix = "updates aren't set up: ";

// Joins the parts in order with no separators; the parts are views, so the returned string holds
// its own copies.
std::string text(std::initializer_list<std::string_view> parts) {
    std::string joined;
    for (std::string_view part : parts) joined += part;
    return joined;
}

}  // namespace

UpdateError UpdateError::noFeed() {
    return {Case::notSetUp, text({notSetUpPrefix, "no update feed is built in"})};
}

UpdateError UpdateError::noKey() {
    return {Case::notSetUp, text({notSetUpPrefix, "no update signing key is built in"})};
}

UpdateError UpdateError::unusableKey(std::string_view reason) {
    // For example, unusableKey("wrong length") gives "updates aren't set up: the built-in signing
    // key is unusable (wrong length)".
    return {Case::notSetUp, text({notSetUpPrefix, "the built-in signing key is unusable (", reason, ")"})};
}

UpdateError UpdateError::notPerUserInstall(std::string_view executable, std::string_view installRoot) {
    return {Case::notSetUp, text({notSetUpPrefix, "the program runs from ", executable,
                                  ", not from a version folder in ", installRoot})};
}

UpdateError UpdateError::notWritable(std::string_view folder) {
    return {Case::notSetUp, text({notSetUpPrefix, folder, " is not writable"})};
}

UpdateError UpdateError::systemPackage(std::string_view marker) {
    return {Case::systemPackage, text({"updates come from the system's package manager (", marker, ")"})};
}

UpdateError UpdateError::feed(std::string_view reason) {
    return {Case::feed, text({"update feed: ", reason})};
}

UpdateError UpdateError::download(std::string_view reason) {
    return {Case::download, text({"update download: ", reason})};
}

UpdateError UpdateError::signatureMismatch() {
    return {Case::signature, "update archive signature does not verify"};
}

UpdateError UpdateError::archive(std::string_view reason) {
    return {Case::archive, text({"update archive: ", reason})};
}

// For example, refusedEntry("bin/x", "hard link") gives: update archive: refused entry "bin/x"
// (hard link).
UpdateError UpdateError::refusedEntry(std::string_view name, std::string_view reason) {
    return archive(text({"refused entry \"", name, "\" (", reason, ")"}));
}

UpdateError UpdateError::install(std::string_view reason) {
    return {Case::install, text({"update install: ", reason})};
}

UpdateError UpdateError::relaunch(std::string_view reason) {
    return {Case::relaunch, text({"could not start the new version: ", reason})};
}

}  // namespace ostrel::updates
