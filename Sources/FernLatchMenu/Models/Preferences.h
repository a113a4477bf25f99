// The user's settings for the tray program, each written to the defaults store the moment it is assigned.
//
//     Preferences preferences(DefaultsStore::standard());
//     if (preferences.notifyOnReceive.value()) ...
//     preferences.playSound = false;                                  // observers, then "fernlatch.playSound"
//     Subscription s = preferences.clipHotkey.subscribeToChanges(reRegister);
//     preferences.setDisplayName("  Pixel 8 ", phoneKey);             // stored as "Pixel 8"
//
// Every field is read from the store when the object is made: a key that holds nothing, or a value of
// another type than the field's, reads as the field's default (the hot key also when either of its
// numbers lies outside 0…4294967295, the receive folder also when the stored path is not absolute). Those
// first values are not written back, so the store holds only keys that were assigned. An assignment, equal
// or not, tells `objectWillChange` and the field's observers (see Observable.h) and then writes the key.
// The names for phones change only through setDisplayName() and removeDisplayName().
//
// Main thread only. The defaults store must outlive the object.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "FernLatchMenu/Models/HotkeyCombo.h"
#include "FernLatchMenu/Models/Observable.h"
#include "Platform/DefaultsStore.h"

namespace fernlatch::menu {

class Preferences {
public:
    using StringMap = platform::DefaultsStore::StringMap;
    using BytesMap = platform::DefaultsStore::BytesMap;

    // The defaults keys of the tray program's settings, and of the two lists kept beside them.
    struct Keys {
        static constexpr std::string_view copyReceivedText = "fernlatch.copyReceivedText";
        static constexpr std::string_view notifyOnReceive = "fernlatch.notifyOnReceive";
        static constexpr std::string_view playSound = "fernlatch.playSound";
        static constexpr std::string_view saveFolderPath = "fernlatch.saveFolderPath";
        static constexpr std::string_view displayNames = "fernlatch.displayNames";
        static constexpr std::string_view popoverTab = "fernlatch.popoverTab";
        static constexpr std::string_view clipHotkeyKeyCode = "fernlatch.clipHotkey.keyCode";
        static constexpr std::string_view clipHotkeyModifiers = "fernlatch.clipHotkey.modifiers";
        static constexpr std::string_view welcomeCompleted = "fernlatch.welcomeCompleted";
        static constexpr std::string_view askBeforeReceiving = "fernlatch.askBeforeReceiving";
        static constexpr std::string_view deviceName = "fernlatch.deviceName";
        // Phones removed here whose removal they have not been told yet: key → the phone's record as JSON.
        static constexpr std::string_view pendingUnpairs = "fernlatch.pendingUnpairs";
        // The phone last chosen in the popover (kept by the application state).
        static constexpr std::string_view lastSelectedPeerPubkey = "fernlatch.lastSelectedPeerPubkey";
    };

    // While askBeforeReceiving is on, how long a phone whose file the user accepted sends without asking.
    static constexpr std::chrono::seconds trustAfterAccepting{120};

    // The most characters, and bytes, a name given to a phone keeps.
    static constexpr std::size_t displayNameLimit = 40;
    static constexpr std::size_t displayNameByteLimit = 4 * displayNameLimit;

private:
    platform::DefaultsStore& defaults_;
    const std::filesystem::path defaultSaveFolder_;

public:
    explicit Preferences(platform::DefaultsStore& defaults);
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    platform::DefaultsStore& defaults() const { return defaults_; }

    Observers<> objectWillChange;

    // Received clipboard text also goes onto this computer's clipboard. Default on.
    Published<bool> copyReceivedText;
    // Received files and text are announced by notifications. Default on.
    Published<bool> notifyOnReceive;
    // Notifications play the sound of their kind. Default on.
    Published<bool> playSound;
    // Where received files land. Default defaultSaveFolder().
    Published<std::filesystem::path> saveFolder;
    // "files" or "clips": the popover's last tab. Default "files".
    Published<std::string> popoverTab;
    // The send-clipboard shortcut. Default HotkeyCombo::clipboardDefault().
    Published<HotkeyCombo> clipHotkey;
    // The welcome window was finished or closed once. Default off.
    Published<bool> welcomeCompleted;
    // Each incoming file waits for the user's consent. Default off.
    Published<bool> askBeforeReceiving;
    // The user's name for this computer; empty: the host name. Default empty.
    Published<std::string> deviceName;

    // The user's names for phones, by the phone's Base64 public key.
    const Published<StringMap>& displayNames() const { return displayNames_; }

    // Trims white space and line breaks from both ends of `name` and keeps its first displayNameLimit
    // characters (grapheme clusters) within displayNameByteLimit bytes as the name of the phone with key `pubkey`; an
    // empty result removes the phone's name. Inner runs of white space stay.
    void setDisplayName(std::string_view name, const std::string& pubkey);
    void removeDisplayName(const std::string& pubkey);

    // <downloads>/FernLatch, where <downloads> is $XDG_DOWNLOAD_DIR when that is an absolute path, else the
    // desktop's Downloads folder (xdg-user-dirs), else ~/Downloads. Read once, when the object is made;
    // not created here.
    const std::filesystem::path& defaultSaveFolder() const { return defaultSaveFolder_; }

    // deviceName when it is not empty (as it is, spaces and all), else this computer's host name: the
    // name a pairing announces.
    std::string effectiveDeviceName() const;

    // The phones still to be told of their removal (Keys::pendingUnpairs); empty when nothing is stored or
    // the stored value is not a map of bytes.
    BytesMap pendingUnpairs() const;

private:
    Published<StringMap> displayNames_;
};

}  // namespace fernlatch::menu
