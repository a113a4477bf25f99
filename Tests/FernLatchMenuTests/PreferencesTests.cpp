/*
 * Tests Preferences over a DefaultsStore that is backed by a JSON defaults file in a temporary
 * home. The tests cover defaults on a first start, the choice of receive folder, the fallback for
 * stored values of the wrong type, how the hotkey is read, the order of change notices, the form
 * values are written in, how display names are trimmed, the effective device name, and pending
 * unpairs. Each test builds a DefaultsStore on defaultsFile() and a Preferences on it. A second
 * store on the same file rereads what was written, while stored() and storeDefaults() go to the
 * file directly.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchMenu/Models/Preferences.h"
#include "Platform/HostName.h"
#include "Platform/SecureFile.h"
#include "Support/TempHome.h"
#include "SupportQt/CoreApplication.h"

namespace fernlatch::menu {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::DefaultsStore;
using Keys = Preferences::Keys;

class PreferencesTests : public ::testing::Test {
protected:
    PreferencesTests() { testing::ensureQtCore(); }

    // Every DefaultsStore in these tests opens this one path, so a fresh store rereads whatever an
    // earlier Preferences or storeDefaults left there.
    fs::path defaultsFile() const { return home_.configHome() / "FernLatch" / "defaults.json"; }

    // The defaults file as JSON; null when there is none.
    json stored() const {
        // A missing file gives null rather than an empty object, so a test can tell "never
        // written" from "written empty".
        if (!fs::exists(defaultsFile())) return nullptr;
        return json::parse(asText(platform::SecureFile::readAll(defaultsFile())));
    }

    // Writes `document` as the defaults file, as an earlier run or the user left it.
    void storeDefaults(const json& document) const {
        // This writes the file without going through DefaultsStore, so the store built afterwards
        // finds the document exactly as given, wrong types included.
        platform::SecureFile::writeAtomically(defaultsFile(), asBytes(document.dump()));
    }

    // The expected save folders are built from this home's home() and configHome().
    testing::TempHome home_;
};

TEST_F(PreferencesTests, AFirstStartReadsTheDefaultsAndWritesNothing) {
    DefaultsStore defaults(defaultsFile());
    Preferences preferences(defaults);

    EXPECT_TRUE(preferences.copyReceivedText.value());
    EXPECT_TRUE(preferences.notifyOnReceive.value());
    EXPECT_TRUE(preferences.playSound.value());
    EXPECT_FALSE(preferences.askBeforeReceiving.value());
    EXPECT_FALSE(preferences.welcomeCompleted.value());
    EXPECT_EQ(preferences.popoverTab.value(), "files");
    // With no XDG_DOWNLOAD_DIR set and no user-dirs.dirs file, the folder falls back to
    // home/Downloads/FernLatch.
    EXPECT_EQ(preferences.saveFolder.value(), home_.home() / "Downloads" / "FernLatch");
    EXPECT_EQ(preferences.defaultSaveFolder(), home_.home() / "Downloads" / "FernLatch");
    EXPECT_TRUE(preferences.displayNames().value().empty());
    EXPECT_EQ(preferences.deviceName.value(), "");
    // 0x1800 is 6144, the number the written form uses for these modifiers.
    EXPECT_EQ(preferences.clipHotkey.value(), (HotkeyCombo{8, 0x1800}));
    EXPECT_TRUE(preferences.pendingUnpairs().empty());

    // Merely reading every setting must not create the defaults file.
    EXPECT_EQ(stored(), nullptr) << "reading the settings wrote them";
    EXPECT_FALSE(fs::exists(preferences.saveFolder.value())) << "the receive folder is made when a file comes";
}

TEST_F(PreferencesTests, TheDownloadsFolderIsTheEnvironmentsTheDesktopsOrTheHomes) {
    {
        DefaultsStore defaults(defaultsFile());
        fs::create_directories(home_.configHome());
        // $HOME in this line is expanded against the temporary home, giving home/Téléchargements.
        std::ofstream(home_.configHome() / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n";
        EXPECT_EQ(Preferences(defaults).defaultSaveFolder(), home_.home() / "Téléchargements" / "FernLatch");
    }
    ::setenv("XDG_DOWNLOAD_DIR", "/srv/incoming", 1);
    // This store sits outside the block, and the user-dirs.dirs file written inside it stays on
    // disk for the relative case below.
    DefaultsStore defaults(defaultsFile());
    EXPECT_EQ(Preferences(defaults).defaultSaveFolder(), fs::path("/srv/incoming/FernLatch"));
    ::setenv("XDG_DOWNLOAD_DIR", "relative/place", 1);
    EXPECT_EQ(Preferences(defaults).defaultSaveFolder(), home_.home() / "Téléchargements" / "FernLatch");
    ::unsetenv("XDG_DOWNLOAD_DIR");
}

TEST_F(PreferencesTests, StoredValuesOfAnotherTypeReadAsTheDefaults) {
    struct Case {
        const char* what;
        json stored;
        std::function<bool(const Preferences&)> readsDefault;
    };
    const HotkeyCombo standard{8, 0x1800};
    // Each case stores one wrongly typed or out-of-range value, and readsDefault is true when the
    // default came back. Settings that default to true return the value itself; those that default
    // to false negate it. 4294967296 is 2^32, one past the 32-bit range, so it is rejected. A bad
    // key code resets the whole hotkey: "key code as text" does not keep its valid modifiers of
    // 256.
    const Case cases[] = {
        {"copy as text", {{Keys::copyReceivedText, "false"}}, [](auto& p) { return p.copyReceivedText.value(); }},
        {"notify as number", {{Keys::notifyOnReceive, 0}}, [](auto& p) { return p.notifyOnReceive.value(); }},
        {"sound as null", {{Keys::playSound, nullptr}}, [](auto& p) { return p.playSound.value(); }},
        {"welcome as text", {{Keys::welcomeCompleted, "true"}}, [](auto& p) { return !p.welcomeCompleted.value(); }},
        {"ask as number", {{Keys::askBeforeReceiving, 1}}, [](auto& p) { return !p.askBeforeReceiving.value(); }},
        {"folder as number",
         {{Keys::saveFolderPath, 5}},
         [](auto& p) { return p.saveFolder.value() == p.defaultSaveFolder(); }},
        {"folder relative",
         {{Keys::saveFolderPath, "Downloads"}},
         [](auto& p) { return p.saveFolder.value() == p.defaultSaveFolder(); }},
        {"names with a number",
         {{Keys::displayNames, {{"key-1", "Pixel"}, {"key-2", 2}}}},
         [](auto& p) { return p.displayNames().value().empty(); }},
        {"names as a list",
         {{Keys::displayNames, json::array({"Pixel"})}},
         [](auto& p) { return p.displayNames().value().empty(); }},
        {"tab as boolean", {{Keys::popoverTab, true}}, [](auto& p) { return p.popoverTab.value() == "files"; }},
        {"device name as number", {{Keys::deviceName, 3}}, [](auto& p) { return p.deviceName.value().empty(); }},
        {"key code as text",
         {{Keys::clipHotkeyKeyCode, "8"}, {Keys::clipHotkeyModifiers, 256}},
         [&](auto& p) { return p.clipHotkey.value() == standard; }},
        {"key code negative",
         {{Keys::clipHotkeyKeyCode, -1}},
         [&](auto& p) { return p.clipHotkey.value() == standard; }},
        {"key code beyond 32 bits",
         {{Keys::clipHotkeyKeyCode, 4294967296LL}},
         [&](auto& p) { return p.clipHotkey.value() == standard; }},
        {"modifiers beyond 32 bits",
         {{Keys::clipHotkeyKeyCode, 40}, {Keys::clipHotkeyModifiers, 4294967296LL}},
         [&](auto& p) { return p.clipHotkey.value() == standard; }},
        {"pending unpairs of texts",
         {{Keys::pendingUnpairs, {{"key-1", "{}"}}}},
         [](auto& p) { return p.pendingUnpairs().empty(); }},
    };
    for (const Case& c : cases) {
        // Each case replaces the whole file, so no value from an earlier case is left behind.
        storeDefaults(c.stored);
        DefaultsStore defaults(defaultsFile());
        const Preferences preferences(defaults);
        EXPECT_TRUE(c.readsDefault(preferences)) << c.what;
    }
}

TEST_F(PreferencesTests, AStoredHotKeyReadsBackAndMissingModifiersReadAsNone) {
    storeDefaults({{Keys::clipHotkeyKeyCode, 40}, {Keys::clipHotkeyModifiers, 6144}});
    DefaultsStore withBoth(defaultsFile());
    EXPECT_EQ(Preferences(withBoth).clipHotkey.value(), (HotkeyCombo{40, 6144}));

    // A null entry means the modifiers key is left out entirely. The text "6144" is the wrong
    // type. Both read as modifiers 0 while key code 36 is kept, unlike a bad key code, which
    // resets the whole combo.
    for (const json& modifiers : {json(nullptr), json("6144")}) {
        json document{{Keys::clipHotkeyKeyCode, 36}};
        if (!modifiers.is_null()) document[Keys::clipHotkeyModifiers] = modifiers;
        storeDefaults(document);
        DefaultsStore defaults(defaultsFile());
        EXPECT_EQ(Preferences(defaults).clipHotkey.value(), (HotkeyCombo{36, 0})) << modifiers.dump();
    }
}

TEST_F(PreferencesTests, EachAssignmentIsToldFirstAndThenWrittenInItsForm) {
    DefaultsStore defaults(defaultsFile());
    Preferences preferences(defaults);
    std::vector<std::string> seen;
    // objectWillChange fires once for each assignment, before the property's own subscribers run.
    Subscription whole = preferences.objectWillChange.subscribe([&] { seen.push_back("object"); });
    // The per-property subscriber records whether the key is already stored. "stored no" proves
    // the change is announced before it is written.
    Subscription sound = preferences.playSound.subscribeToChanges([&](const bool& on) {
        seen.push_back(std::string("sound ") + (on ? "on" : "off") + ", stored " +
                       (defaults.contains(Keys::playSound) ? "yes" : "no"));
    });

    preferences.playSound = false;
    // An assignment is written even when it equals the default, so the key appears in the file.
    preferences.copyReceivedText = true;  // equal to the default: written all the same
    preferences.notifyOnReceive = false;
    preferences.askBeforeReceiving = true;
    preferences.welcomeCompleted = true;
    preferences.popoverTab = "clips";
    preferences.deviceName = "Studio";
    preferences.saveFolder = fs::path("/srv/phones");
    preferences.clipHotkey = HotkeyCombo{40, 0x1800};

    // Nine assignments give nine "object" entries. Only playSound has its own subscriber, so its
    // line follows the first "object".
    EXPECT_EQ(seen, (std::vector<std::string>{"object", "sound off, stored no", "object", "object", "object", "object",
                                              "object", "object", "object", "object"}));
    // Keys carry the "fernlatch." prefix, the folder is written as a path string, and the hotkey
    // is split into two integers.
    EXPECT_EQ(stored(), (json{{"fernlatch.playSound", false},
                              {"fernlatch.copyReceivedText", true},
                              {"fernlatch.notifyOnReceive", false},
                              {"fernlatch.askBeforeReceiving", true},
                              {"fernlatch.welcomeCompleted", true},
                              {"fernlatch.popoverTab", "clips"},
                              {"fernlatch.deviceName", "Studio"},
                              {"fernlatch.saveFolderPath", "/srv/phones"},
                              {"fernlatch.clipHotkey.keyCode", 40},
                              {"fernlatch.clipHotkey.modifiers", 6144}}));

    // A fresh store on the same file proves the written values read back.
    DefaultsStore again(defaultsFile());
    const Preferences reread(again);
    EXPECT_FALSE(reread.playSound.value());
    EXPECT_EQ(reread.saveFolder.value(), fs::path("/srv/phones"));
    EXPECT_EQ(reread.clipHotkey.value(), (HotkeyCombo{40, 0x1800}));
    EXPECT_EQ(reread.deviceName.value(), "Studio");
}

TEST_F(PreferencesTests, NamesForPhonesAreTrimmedCutToFortyCharactersOrRemoved) {
    DefaultsStore defaults(defaultsFile());
    Preferences preferences(defaults);
    const std::string sixty(60, 'x');
    struct Case {
        std::string typed;
        std::optional<std::string> kept;
    };
    // The cut counts characters as the user sees them, not bytes or code points. The family emoji
    // is one character, so 39 letters plus it make 40 and the "b" is dropped. No-break and em
    // spaces count as whitespace and are trimmed. Blank input removes the name.
    const Case cases[] = {
        {"  Pixel 8 \n", "Pixel 8"},
        {"Pixel \t 8", "Pixel \t 8"},  // inner runs stay: callers that take typed names collapse them
        {sixty, std::string(40, 'x')},
        {std::string(39, 'a') + "👨‍👩‍👧‍👦" + "b",
         std::string(39, 'a') + "👨‍👩‍👧‍👦"},  // a family is one character
        {"\u00a0Ünïcödé\u2003", "Ünïcödé"},
        {"   ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        // "Old" is set first, so the removal cases prove that an existing name is deleted rather
        // than merely never set.
        preferences.setDisplayName("Old", "key-1");
        preferences.setDisplayName(c.typed, "key-1");
        const auto& names = preferences.displayNames().value();
        const auto name = names.find("key-1");
        if (c.kept) {
            ASSERT_NE(name, names.end()) << c.typed;
            EXPECT_EQ(name->second, *c.kept);
        } else {
            EXPECT_EQ(name, names.end()) << "[" << c.typed << "] kept a name";
        }
    }
    preferences.setDisplayName("Tablet", "key-2");
    preferences.removeDisplayName("key-1");
    // After the removal, only key-2's name remains in the written map.
    EXPECT_EQ(stored()["fernlatch.displayNames"], (json{{"key-2", "Tablet"}}));
}

// An empty device name falls back to the host name. A name of only whitespace is used as typed,
// not trimmed.
TEST_F(PreferencesTests, TheEffectiveNameIsTheDeviceNameAsTypedElseTheHostName) {
    DefaultsStore defaults(defaultsFile());
    Preferences preferences(defaults);
    EXPECT_EQ(preferences.effectiveDeviceName(), platform::hostName());
    preferences.deviceName = " ";
    EXPECT_EQ(preferences.effectiveDeviceName(), " ");
    preferences.deviceName = "Studio";
    EXPECT_EQ(preferences.effectiveDeviceName(), "Studio");
}

TEST_F(PreferencesTests, PendingUnpairsAreReadAsTheirRecordsBytes) {
    DefaultsStore defaults(defaultsFile());
    // The map is written as bytes through the store itself. A plain JSON map of strings, as in the
    // earlier table, reads as empty instead.
    defaults.setBytesMap(Keys::pendingUnpairs, {{"key-1", toBytes(R"({"peer_pubkey":"key-1"})")}});
    const Preferences preferences(defaults);
    const auto pending = preferences.pendingUnpairs();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(asText(pending.at("key-1")), R"({"peer_pubkey":"key-1"})");
}

}  // namespace
}  // namespace fernlatch::menu
