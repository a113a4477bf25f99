// How the program's two global keys (the popover key and the send-clipboard key) reach it on this desktop,
// for the tray shell that sets them up and the Shortcuts page that tells the user.
//
//     HotkeyRoute route(&portal, X11KeyboardSimulator::reachesSelection());
//     route.useDesktop(popoverCombo, clipCombo, togglePopover, sendClipboard);   // no X key grabs here
//     route.state.value().kind;   // asking, then portal or commands
//
// The route starts as `grabs`: the program grabs its keys itself (an X11 session) and the page records the
// send-clipboard key. useDesktop() is for a desktop where it cannot: the desktop's shortcuts portal is
// asked to bind both shortcuts, suggesting the two combinations as triggers (`asking`); once bound the
// route is `portal`, with the triggers the desktop chose (empty: none), and each press the desktop reports
// runs its action; change() then lets the user pick other triggers through the desktop. Without a portal,
// or when it refuses, the route is `commands`: no key could be registered, and the desktop's own shortcut
// settings can run the two commands (`fernlatch --popover`, `fernlatch --send-clipboard`), which reach the
// running copy with the same ids as the shortcuts. `readsSelection` is false where the send-clipboard key
// cannot read another program's selection and so sends the clipboard as it is. Main thread only; the
// portal must outlive the route.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string_view>

#include "FernLatchMenu/Models/HotkeyCombo.h"
#include "FernLatchMenu/Models/Observable.h"

namespace fernlatch::platform {
class GlobalShortcutsPortal;
}

namespace fernlatch::menu {

class HotkeyRoute : public QObject {
public:
    enum class Kind { grabs, asking, portal, commands };
    struct State {
        Kind kind = Kind::grabs;
        QString popoverTrigger{};
        QString clipTrigger{};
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

    // `portal` null: there is none to ask.
    HotkeyRoute(platform::GlobalShortcutsPortal* portal, bool readsSelection);

    // `onPopover` gets the desktop's activation token of the press (empty: none).
    void useDesktop(const HotkeyCombo& popover, const HotkeyCombo& clip,
                    std::function<void(const QString& activationToken)> onPopover, std::function<void()> onClip);
    void change();

    bool readsSelection() const { return readsSelection_; }

    Published<State> state;

private:
    void takeBindings();

    platform::GlobalShortcutsPortal* portal_;
    bool readsSelection_;
    std::function<void(const QString& activationToken)> onPopover_;
    std::function<void()> onClip_;
};

}  // namespace fernlatch::menu
