// The program's presence in the desktop's tray: the tray icon and its menu, the popover it opens around the
// popover's view and model, the editing keys and the global hot keys. The tray shell fills it; the
// composition root makes it at launch through the factory in its parts and calls it at the steps of the
// launch, and for the router and notifications afterwards. Main thread only.
#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "FernLatchMenu/Environment/AppEnvironment.h"
#include "FernLatchMenu/Models/HotkeyCombo.h"

namespace fernlatch::menu {

class TrayShell {
public:
    virtual ~TrayShell() = default;

    // The tray icon, then the popover around its view, which makes the popover's model.
    virtual void build() = 0;
    // The popover's editing keys, the application's menu and the two global hot keys.
    virtual void installMenusAndHotkeys() = 0;
    // Replaces the send-clipboard hot key with `combo`, telling the user when another program holds it.
    virtual void registerClipHotkey(const HotkeyCombo& combo) = 0;

    // Brings the popover up on its Clips tab (a click on a received-text notification).
    virtual void showClips() = 0;
    // Closes the popover when it is shown.
    virtual void closePopover() = 0;
    // What the two global keys do, for the command line's commands: opens or closes the popover (with the
    // desktop's activation token for it, empty when none was given); sends the clipboard to the selected
    // phone.
    virtual void togglePopover(const QString& activationToken) = 0;
    virtual void sendClipboard() = 0;
};

using TrayShellFactory = std::function<std::unique_ptr<TrayShell>(const AppEnvironment& environment)>;

}  // namespace fernlatch::menu
