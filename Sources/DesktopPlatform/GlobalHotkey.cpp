/*
 * Keeps registered combinations in a map keyed by an id that is never reused, and has the grabber
 * report presses through a handler that looks the combination up. The constructor installs that
 * handler and the destructor releases every grab and then clears it, so the grabber is left
 * without a handler pointing into the destroyed registry.
 */
#include "DesktopPlatform/GlobalHotkey.h"

#include <algorithm>
#include <utility>

namespace fernlatch::platform {

GlobalHotkey::GlobalHotkey(std::unique_ptr<HotkeyGrabber> grabber) : grabber_(std::move(grabber)) {
    grabber_->setPressHandler([this](HotkeyCombination combination) { pressed(combination); });
}

GlobalHotkey::~GlobalHotkey() {
    unregisterAll();
    grabber_->setPressHandler({});
}

std::optional<std::uint32_t> GlobalHotkey::registerHotkey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                          std::function<void()> onPress) {
    // Taken before any check, so a refused registration still uses up its id.
    const std::uint32_t id = nextId_++;
    // Modifier bits outside KeyModifiers::all are dropped, so combinations compare only on known
    // bits.
    const HotkeyCombination combination{keyCode, modifiers & KeyModifiers::all};
    // The desktop would grant a second grab of a combination to the same program, but one press can run
    // only one callback.
    const bool held =
        std::ranges::any_of(entries_, [&](const auto& entry) { return entry.second.combination == combination; });
    // A duplicate is rejected before grab is called, so the grabber is never asked twice for one
    // combination.
    if (held || !grabber_->grab(combination)) return std::nullopt;
    entries_.emplace(id, Entry{combination, std::move(onPress)});
    return id;
}

void GlobalHotkey::unregister(std::uint32_t id) {
    const auto found = entries_.find(id);
    if (found == entries_.end()) return;
    const HotkeyCombination combination = found->second.combination;
    entries_.erase(found);
    grabber_->release(combination);
}

void GlobalHotkey::unregisterAll() {
    // The map is emptied first, so a callback reached during release sees no entries.
    for (const auto& [id, entry] : std::exchange(entries_, {})) grabber_->release(entry.combination);
}

void GlobalHotkey::pressed(HotkeyCombination combination) {
    const auto found =
        std::ranges::find_if(entries_, [&](const auto& entry) { return entry.second.combination == combination; });
    if (found == entries_.end()) return;
    // A copy: the callback may unregister its own entry.
    const std::function<void()> onPress = found->second.onPress;
    if (onPress) onPress();
}

}  // namespace fernlatch::platform
