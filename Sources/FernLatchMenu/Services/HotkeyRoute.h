// How the program's two global keys (the popover key and the send-clipboard key) reach it on this desktop,
// for the tray shell that sets them up and for what the user is told of them (the Shortcuts page, the
// notice of a desktop without a tray).
//
//     HotkeyRoute route(&portal, X11KeyboardSimulator::reachesSelection());
//     route.useOwnKeys(popoverCombo, popoverRegistered);                      // X11: the program grabs them
//     route.useDesktop(popoverCombo, clipCombo, togglePopover, sendClipboard);   // no X key grabs here
//     route.state.value().popoverTrigger;   // the key that opens the popover, nullopt: none registered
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
// own shortcut settings can run its command (`fernlatch --popover`, `fernlatch --send-clipboard`), which
// reaches the running copy with the same id as the shortcut. `readsSelection` is false where the
// send-clipboard key cannot read another program's selection and so sends the clipboard as it is. Main
// thread only; the portal must outlive the route.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string_view>

#include "FernLatchMenu/Models/HotkeyCombo.h"
#include "FernLatchMenu/Models/Observable.h"

namespace fernlatch::platform {
class GlobalShortcutsPortal;
}

namespace fernlatch::menu {

class HotkeyRoute : public QObject {
public:
    enum class Kind { unset, grabs, asking, portal, commands };
    struct State {
        Kind kind = Kind::unset;
        // How the user triggers each shortcut, as the desktop words it ("" registered without a key);
        // nullopt: not registered, its command stands in. Under `grabs` the send-clipboard key is the
        // setting's and is not given here.
        std::optional<QString> popoverTrigger{};
        std::optional<QString> clipTrigger{};
        bool operator==(const State&) const = default;
    };

    // The shortcuts' ids at the portal, and the commands' names between two copies of the program.
    static constexpr std::string_view popoverId = "popover";
    static constexpr std::string_view clipId = "send-clipboard";
    static constexpr std::string_view popoverDescription = "Open or close the FernLatch popover";
    static constexpr std::string_view clipDescription = "Send the clipboard to the selected phone";
    // The program's options that run the two commands, and what a desktop's shortcut runs: the program
    // with one of them.
    static constexpr std::string_view popoverOption = "--popover";
    static constexpr std::string_view clipOption = "--send-clipboard";
    static constexpr std::string_view program = "fernlatch";

    // The command line of an option: "fernlatch --popover".
    static QString command(std::string_view option);

    // `portal` null: there is none to ask.
    HotkeyRoute(platform::GlobalShortcutsPortal* portal, bool readsSelection);

    void useOwnKeys(const HotkeyCombo& popover, bool popoverRegistered);
    // `onPopover` gets the desktop's activation token of the press (empty: none).
    void useDesktop(const HotkeyCombo& popover, const HotkeyCombo& clip,
                    std::function<void(const QString& activationToken)> onPopover, std::function<void()> onClip);
    void change();

    bool readsSelection() const { return readsSelection_; }

    Published<State> state;

private:
    void follow();

    platform::GlobalShortcutsPortal* portal_;
    bool readsSelection_;
    std::function<void(const QString& activationToken)> onPopover_;
    std::function<void()> onClip_;
};

}  // namespace fernlatch::menu
