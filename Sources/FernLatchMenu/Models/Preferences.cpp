/*
 * Builds the settings from the defaults store and keeps the store up to date. Each Published field
 * starts from its key's stored value or its default, gets objectWillChange as its owner, and gets
 * an after-store step that writes the key, so an assignment notifies first and persists last. The
 * helpers below find the downloads folder and screen the stored save folder and hot key. The map
 * of phone names is only ever replaced whole: it is copied, edited and assigned.
 */
#include "FernLatchMenu/Models/Preferences.h"

#include <QStandardPaths>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>

#include "Platform/HostName.h"
#include "Platform/Paths.h"
#include "Platform/UnicodeText.h"

namespace fernlatch::menu {

namespace fs = std::filesystem;
using platform::DefaultsStore;

namespace {

// Tries $XDG_DOWNLOAD_DIR first, but only if it is absolute, then Qt's download location, then
// ~/Downloads.
fs::path downloadsFolder() {
    if (const char* variable = std::getenv("XDG_DOWNLOAD_DIR"); variable != nullptr) {
        const fs::path path(variable);
        if (path.is_absolute()) return path;
    }
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!desktop.isEmpty()) return fs::path(desktop.toStdString());
    return platform::homeDir() / "Downloads";
}

// A missing or relative stored path gives `fallback`: "Music/in" falls back, while "/data/in" is
// used.
fs::path readSaveFolder(const DefaultsStore& defaults, const fs::path& fallback) {
    const auto stored = defaults.string(Preferences::Keys::saveFolderPath);
    if (!stored || !fs::path(*stored).is_absolute()) return fallback;
    return fs::path(*stored);
}

// For example, -1 and 4294967296 give none, and 65 gives 65.
std::optional<std::uint32_t> asUnsigned32(std::int64_t value) {
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// With no key code stored, the default is used even if modifiers are stored. Missing modifiers
// read as 0, so a stored key code of 65 alone gives {65, 0}.
HotkeyCombo readClipHotkey(const DefaultsStore& defaults) {
    const auto keyCode = defaults.integer(Preferences::Keys::clipHotkeyKeyCode);
    if (!keyCode) return HotkeyCombo::clipboardDefault();
    const auto code = asUnsigned32(*keyCode);
    const auto modifiers = asUnsigned32(defaults.integer(Preferences::Keys::clipHotkeyModifiers).value_or(0));
    if (!code || !modifiers) return HotkeyCombo::clipboardDefault();
    return HotkeyCombo{*code, *modifiers};
}

// Writes a truth value under `name` after each assignment.
Published<bool>::AfterStore writesBool(DefaultsStore& defaults, std::string_view name) {
    // Captures the store by reference, which is why the store must outlive the object.
    return [&defaults, name](bool value) { defaults.setBool(name, value); };
}

Published<std::string>::AfterStore writesString(DefaultsStore& defaults, std::string_view name) {
    return [&defaults, name](const std::string& value) { defaults.setString(name, value); };
}

}  // namespace

// defaultSaveFolder_ is declared before saveFolder, so it is already set when saveFolder's
// fallback reads it.
Preferences::Preferences(DefaultsStore& defaults)
    : defaults_(defaults), defaultSaveFolder_(downloadsFolder() / "FernLatch"),
      copyReceivedText(defaults.boolValue(Keys::copyReceivedText).value_or(true), &objectWillChange,
                       writesBool(defaults, Keys::copyReceivedText)),
      notifyOnReceive(defaults.boolValue(Keys::notifyOnReceive).value_or(true), &objectWillChange,
                      writesBool(defaults, Keys::notifyOnReceive)),
      playSound(defaults.boolValue(Keys::playSound).value_or(true), &objectWillChange,
                writesBool(defaults, Keys::playSound)),
      saveFolder(readSaveFolder(defaults, defaultSaveFolder_), &objectWillChange,
                 [&defaults](const fs::path& folder) { defaults.setString(Keys::saveFolderPath, folder.string()); }),
      popoverTab(defaults.string(Keys::popoverTab).value_or("files"), &objectWillChange,
                 writesString(defaults, Keys::popoverTab)),
      clipHotkey(readClipHotkey(defaults), &objectWillChange,
                 [&defaults](const HotkeyCombo& combo) {
                     // Two keys are written one after the other, and readClipHotkey reads them
                     // back as a pair.
                     defaults.setInteger(Keys::clipHotkeyKeyCode, combo.keyCode);
                     defaults.setInteger(Keys::clipHotkeyModifiers, combo.modifiers);
                 }),
      welcomeCompleted(defaults.boolValue(Keys::welcomeCompleted).value_or(false), &objectWillChange,
                       writesBool(defaults, Keys::welcomeCompleted)),
      askBeforeReceiving(defaults.boolValue(Keys::askBeforeReceiving).value_or(false), &objectWillChange,
                         writesBool(defaults, Keys::askBeforeReceiving)),
      deviceName(defaults.string(Keys::deviceName).value_or(""), &objectWillChange,
                 writesString(defaults, Keys::deviceName)),
      displayNames_(defaults.stringMap(Keys::displayNames).value_or(StringMap()), &objectWillChange,
                    [&defaults](const StringMap& names) { defaults.setStringMap(Keys::displayNames, names); }) {}

void Preferences::setDisplayName(std::string_view name, const std::string& pubkey) {
    const std::string trimmed =
        QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).trimmed().toStdString();
    // The map is copied and assigned whole, so observers get the new map while displayNames()
    // still returns the old one.
    StringMap names = displayNames_.value();
    if (trimmed.empty()) {
        names.erase(pubkey);
    } else {
        // Cuts the name to 40 characters within 160 bytes.
        names[pubkey] = platform::characterPrefix(trimmed, displayNameLimit, displayNameByteLimit);
    }
    displayNames_.set(std::move(names));
}

void Preferences::removeDisplayName(const std::string& pubkey) {
    StringMap names = displayNames_.value();
    // Erasing an absent key still assigns, so observers run and the key is rewritten.
    names.erase(pubkey);
    displayNames_.set(std::move(names));
}

std::string Preferences::effectiveDeviceName() const {
    // A name made only of spaces is not empty, so it is returned as is.
    return deviceName.value().empty() ? platform::hostName() : deviceName.value();
}

Preferences::BytesMap Preferences::pendingUnpairs() const {
    // Reads from the store on each call; nothing is cached.
    return defaults_.bytesMap(Keys::pendingUnpairs).value_or(BytesMap());
}

}  // namespace fernlatch::menu
