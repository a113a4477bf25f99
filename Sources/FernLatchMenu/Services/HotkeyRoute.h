// How the program's two global keys (the popover key and the send-clipboard key) reach it on this desktop,
// for the tray shell that sets them up and for what the user is told of them (the Shortcuts page, the
// notice of a desktop without a tray); both see it as its KeyRoute.
//
//     HotkeyRoute route(&portal, clipboard.followsSelection());
//     route.useOwnKeys(popoverCombo, popoverRegistered);                      // X11: the program grabs them
//     route.useDesktop(popoverCombo, clipCombo, togglePopover, sendClipboard);   // no X key grabs here
//     route.state().value().popoverTrigger;   // the key that opens the popover, nullopt: none registered
//
// The route starts `unset`. useOwnKeys() is for a desktop where the program grabs its keys itself (an X11
// session): the route is `grabs`, with the popover key when the grab succeeded, and the send-clipboard key is
// the setting the page records. useDesktop() is for a desktop where it cannot: the desktop's shortcuts
// portal is asked to bind both shortcuts, suggesting the two combinations as triggers (`asking`); once it
// has a session the route is `portal`, with the trigger the desktop chose for each shortcut it registered
// ("" for none) and nullopt for one it did not (it answered with none or only some, or lists them later,
// once the user confirmed), and each press the desktop reports runs its action; change() then lets the
// user pick other triggers through the desktop. The route follows the portal: while it binds again after
// it left the bus or closed the session the route is `asking` again. Without a portal, or when it refuses,
// the route is `commands`: no key could be registered. For every shortcut not registered the desktop's
// own shortcut settings can run its command (`fernlatch --popover`, `fernlatch --send-clipboard`, KeyCommands.h),
// which reaches the running copy with the same id as the shortcut. `readsSelection` is false where the
// send-clipboard key cannot read another program's selection and so sends the clipboard as it is. Main
// thread only; the portal must outlive the route.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include "FernLatchMenu/Services/KeyRoute.h"

namespace fernlatch::platform {
class GlobalShortcutsPortal;
}

namespace fernlatch::menu {

class HotkeyRoute : public QObject, public KeyRoute {
public:
    // `portal` null: there is none to ask.
    HotkeyRoute(platform::GlobalShortcutsPortal* portal, bool readsSelection);

    void useOwnKeys(const HotkeyCombo& popover, bool popoverRegistered) override;
    void useDesktop(const HotkeyCombo& popover, const HotkeyCombo& clip,
                    std::function<void(const QString& activationToken)> onPopover,
                    std::function<void()> onClip) override;
    void change() override;

    bool readsSelection() const override { return readsSelection_; }

private:
    void follow();

    platform::GlobalShortcutsPortal* portal_;
    bool readsSelection_;
    std::function<void(const QString& activationToken)> onPopover_;
    std::function<void()> onClip_;
};

}  // namespace fernlatch::menu
