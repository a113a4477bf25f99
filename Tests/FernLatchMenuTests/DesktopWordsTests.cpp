// The words a shown text may not carry on this desktop, as the window and notification tests look for them:
// the design's words for this computer, its file manager, its settings and its key glyphs are found, and the
// phone app's own words that a text quotes are not.
#include <gtest/gtest.h>

#include "FernLatchCore/ShareMenus.h"
#include "FernLatchMenu/Models/DesktopWords.h"
#include "FernLatchMenu/Models/HotkeyCombo.h"
#include "FernLatchMenuTests/FalseWords.h"

namespace fernlatch::menu {
namespace {

TEST(DesktopWordsTests, TheDesignsWordsAreFoundAndThePhoneAppsQuotedWordsAreNot) {
    struct Case {
        const char* text;
        QStringList found;
    };
    const Case cases[] = {
        {"Keeps your Mac ready to receive.", {"Mac"}},
        {"THIS MAC", {}},  // upper case only by the font; the text itself is checked
        {"It's removed from this Mac, and this Mac from the phone.", {"Mac"}},
        {"FernLatch puts your Android phone in the Mac's Share menu", {"Mac"}},
        {"With a Show in Finder button.", {"Finder"}},
        {"Press \u2318V to paste it anywhere", {"\u2318"}},
        {"\u2303\u2325C sends from any app", {"\u2303", "\u2325"}},
        {"\u21E7\u2318\u21A9 is used by another app.", {"\u2318", "\u21E7"}},
        {"Turn it on in System Settings", {"System Settings"}},
        {"macOS didn't allow this.", {"macOS"}},
        {"Works in Photos and Safari too.", {"Safari", "Photos"}},
        {"Phones in the menu bar window wrap onto a new line.", {"menu bar"}},
        {"Open With, Copy, AirDrop", {"AirDrop"}},
        {"Open FernLatch on your phone, tap Pair with a Mac, then use either one.", {}},
        {"Tap Pair with a Mac on the phone; this Mac shows the code.", {"Mac"}},
        {"MacBook, Machine, Macro", {}},
        {"Keeps your computer ready to receive.", {}},
        {"Ctrl+Alt+C sends from any app", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(testing::falseWordsIn(QString::fromUtf8(c.text)), c.found) << c.text;
}

TEST(DesktopWordsTests, EveryShortcutIsNamedInTheDesktopsWords) {
    for (std::uint32_t modifiers = 0; modifiers <= platform::KeyModifiers::all; modifiers += 0x0100) {
        for (const auto& [keyCode, name] : words::keyNames) {
            testing::expectNoFalseWords(HotkeyCombo{keyCode, modifiers}.text(), name.data());
        }
    }
}

// The texts tell the user to choose the item by the name the program gives it in the file managers' menus.
TEST(DesktopWordsTests, TheShareItemIsCalledAsTheMenusCallIt) {
    EXPECT_EQ(words::shareItem, ShareMenus::itemName);
}

}  // namespace
}  // namespace fernlatch::menu
