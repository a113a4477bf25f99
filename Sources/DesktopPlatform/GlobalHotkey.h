// The program's registry of system-wide hot keys.
//
//     GlobalHotkey hotkeys;   // on the X display of the session
//     std::optional<std::uint32_t> id = hotkeys.registerHotkey(0, KeyModifiers::control | KeyModifiers::option,
//                                                              [this] { togglePopover(); });
//     if (!id) log.info("the popover key is taken");
//     hotkeys.unregister(*id);
//
// registerHotkey takes a key code and a modifier mask (KeyCodes.h) and returns the hot key's identifier,
// or nullopt when the desktop refused the combination (another program holds it, no key types it, no X
// display) or this registry holds it already. Identifiers start at 1 and are never reused: each call takes
// the next one, even one that fails, so the next success after a failure is two greater than the last
// success. Unregistering an identifier that is not registered does nothing. Each press of a registered
// combination runs its callback once, on the main thread; a callback may register and unregister. The
// destructor unregisters everything. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "DesktopPlatform/HotkeyGrabber.h"
#include "DesktopPlatform/KeyCodes.h"
#include "DesktopPlatform/X11HotkeyGrabber.h"

namespace fernlatch::platform {

class GlobalHotkey {
public:
    explicit GlobalHotkey(std::unique_ptr<HotkeyGrabber> grabber = std::make_unique<X11HotkeyGrabber>());
    ~GlobalHotkey();
    GlobalHotkey(const GlobalHotkey&) = delete;
    GlobalHotkey& operator=(const GlobalHotkey&) = delete;

    std::optional<std::uint32_t> registerHotkey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                std::function<void()> onPress);
    void unregister(std::uint32_t id);
    // False when there is no desktop to register with (no X display); registrations then fail.
    bool available() const { return grabber_->available(); }
    void unregisterAll();

private:
    struct Entry {
        HotkeyCombination combination;
        std::function<void()> onPress;
    };

    void pressed(HotkeyCombination combination);

    std::unique_ptr<HotkeyGrabber> grabber_;
    std::map<std::uint32_t, Entry> entries_;
    std::uint32_t nextId_ = 1;
};

}  // namespace fernlatch::platform
