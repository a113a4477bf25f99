/*
 * Unit tests of the GlobalHotkey registry, driven through FakeGrabber, which writes every grab and
 * release into a Desktop owned by the fixture. The registry hands out numeric identifiers, asks
 * its grabber for each combination, installs one press handler through which presses reach the
 * right callback, and releases combinations on unregister, unregisterAll and destruction. The
 * fixture keeps the registry in an optional, so a test can destroy it and still inspect what the
 * desktop recorded.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "DesktopPlatform/GlobalHotkey.h"

namespace fernlatch::platform {
namespace {

constexpr std::uint32_t controlOption = KeyModifiers::control | KeyModifiers::option;
constexpr HotkeyCombination popoverKey{0, controlOption};  // ⌃⌥A
constexpr HotkeyCombination clipKey{8, controlOption};     // ⌃⌥C
// FakeGrabber::grab refuses this one combination, which is how a refusal by the desktop is
// simulated.
constexpr HotkeyCombination takenKey{9, controlOption};    // ⌃⌥V, held by another program

// A desktop on which one combination is taken; it reports presses of grabbed combinations only. What it
// saw outlives the grabber, which the registry owns.
struct Desktop {
    void press(HotkeyCombination combination) const {
        // Only held combinations reach the handler, as a desktop delivers only keys that were
        // grabbed; a test that calls onPress directly skips this check.
        if (held.contains(combination) && onPress) onPress(combination);
    }

    std::vector<HotkeyCombination> grabs;
    std::vector<HotkeyCombination> releases;
    std::set<HotkeyCombination> held;
    // Installed by the registry through setPressHandler and cleared when it is destroyed.
    HotkeyGrabber::PressHandler onPress;
};

class FakeGrabber : public HotkeyGrabber {
public:
    explicit FakeGrabber(Desktop& desktop) : desktop_(desktop) {}

    bool grab(HotkeyCombination combination) override {
        // A refused grab records nothing and holds nothing.
        if (combination == takenKey) return false;
        desktop_.grabs.push_back(combination);
        desktop_.held.insert(combination);
        return true;
    }
    bool available() const override { return true; }
    void release(HotkeyCombination combination) override {
        desktop_.releases.push_back(combination);
        desktop_.held.erase(combination);
    }
    void setPressHandler(PressHandler handler) override { desktop_.onPress = std::move(handler); }

private:
    Desktop& desktop_;
};

class GlobalHotkeyTests : public ::testing::Test {
protected:
    GlobalHotkeyTests() { hotkeys.emplace(std::make_unique<FakeGrabber>(desktop)); }

    // The callback captures the counter by reference, so the caller's int must outlive the
    // registration.
    std::optional<std::uint32_t> registerCounting(HotkeyCombination combination, int& presses) {
        return hotkeys->registerHotkey(combination.keyCode, combination.modifiers, [&presses] { ++presses; });
    }

    // Declared before the registry, so it is destroyed after it and the grabber's reference stays
    // valid while the registry releases its combinations.
    Desktop desktop;
    std::optional<GlobalHotkey> hotkeys;
};

TEST_F(GlobalHotkeyTests, IdentifiersStartAtOneAndEveryRegistrationUsesOneUp) {
    int presses = 0;
    EXPECT_EQ(registerCounting(popoverKey, presses), 1u);
    // A refused registration still uses up an identifier: 2 goes to the taken key, so the next
    // success gets 3.
    EXPECT_EQ(registerCounting(takenKey, presses), std::nullopt);
    EXPECT_EQ(registerCounting(clipKey, presses), 3u) << "two greater than the last success";
    hotkeys->unregister(1);
    // The combination was released, so registering it again grabs it anew, hence popover twice in
    // the grab list.
    EXPECT_EQ(registerCounting(popoverKey, presses), 4u) << "an identifier is never given again";
    EXPECT_EQ(desktop.grabs, (std::vector{popoverKey, clipKey, popoverKey}));
}

TEST_F(GlobalHotkeyTests, APressRunsItsOwnCallbackOnceAndNothingAfterUnregistering) {
    int popoverPresses = 0;
    int clipPresses = 0;
    const auto popover = registerCounting(popoverKey, popoverPresses);
    const auto clip = registerCounting(clipKey, clipPresses);
    ASSERT_TRUE(popover && clip);

    desktop.press(clipKey);
    EXPECT_EQ(clipPresses, 1);
    EXPECT_EQ(popoverPresses, 0);

    hotkeys->unregister(*clip);
    hotkeys->unregister(*clip);  // harmless
    hotkeys->unregister(99);     // never registered
    EXPECT_EQ(desktop.releases, std::vector{clipKey}) << "released once";
    // Calling the handler directly, past the held check, shows that the registry itself forgets
    // the identifier.
    desktop.onPress(clipKey);  // even a press the desktop still reports runs nothing
    EXPECT_EQ(clipPresses, 1);
    desktop.press(popoverKey);
    EXPECT_EQ(popoverPresses, 1);
}

TEST_F(GlobalHotkeyTests, ACombinationHeldByTheRegistryIsRefusedAndOtherMaskBitsAreIgnored) {
    int first = 0;
    int second = 0;
    // The extra 0x0400 bit is dropped before the grab, so the grabber sees exactly clipKey, and
    // the same combination registered again counts as a duplicate.
    const auto id = hotkeys->registerHotkey(clipKey.keyCode, clipKey.modifiers | 0x0400, [&] { ++first; });
    ASSERT_EQ(id, 1u);
    EXPECT_EQ(desktop.grabs, std::vector{clipKey}) << "Caps Lock's bit is not part of the combination";
    // The duplicate is refused by the registry before any grab, which the unchanged grab count
    // confirms.
    EXPECT_EQ(registerCounting(clipKey, second), std::nullopt);
    EXPECT_EQ(desktop.grabs.size(), 1u);

    desktop.press(clipKey);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

TEST_F(GlobalHotkeyTests, UnregisterAllAndTheDestructorReleaseEveryCombination) {
    int presses = 0;
    registerCounting(popoverKey, presses);
    registerCounting(clipKey, presses);
    hotkeys->unregisterAll();
    EXPECT_EQ(desktop.releases, (std::vector{popoverKey, clipKey}));
    desktop.onPress(clipKey);
    EXPECT_EQ(presses, 0);

    // unregisterAll does not reset the counter: after identifiers 1 and 2, the next is 3.
    EXPECT_EQ(registerCounting(clipKey, presses), 3u);
    // Destroying the registry releases the one combination it still holds and clears the grabber's
    // handler.
    hotkeys.reset();
    EXPECT_EQ(desktop.releases, (std::vector{popoverKey, clipKey, clipKey}));
    EXPECT_FALSE(desktop.onPress) << "the grabber is left without a handler into the gone registry";
}

TEST_F(GlobalHotkeyTests, ACallbackMayUnregisterItselfAndRegisterAnother) {
    std::optional<std::uint32_t> clip;
    int replacementPresses = 0;
    // The callback runs during press dispatch, unregisters its own identifier and registers a
    // replacement, which gets identifier 2; the second clip press then reaches nothing, because
    // clipKey is no longer held.
    clip = hotkeys->registerHotkey(clipKey.keyCode, clipKey.modifiers, [&] {
        hotkeys->unregister(*clip);
        clip = registerCounting(popoverKey, replacementPresses);
    });
    desktop.press(clipKey);
    EXPECT_EQ(clip, 2u);
    desktop.press(clipKey);
    desktop.press(popoverKey);
    EXPECT_EQ(replacementPresses, 1);
}

}  // namespace
}  // namespace fernlatch::platform
