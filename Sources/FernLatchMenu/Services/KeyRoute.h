// The hot-key route as the tray shell and the Shortcuts page see it: how the program's two global keys
// reach it on this desktop. HotkeyRoute.h is the one implementation and says what each kind of route means.
//
//     route.useOwnKeys(popoverCombo, popoverRegistered);                      // X11: the program grabs them
//     route.useDesktop(popoverCombo, clipCombo, togglePopover, sendClipboard);   // no X key grabs here
//     route.state().value().popoverTrigger;   // the key that opens the popover, nullopt: none registered
//
// Its holders read the state and cannot assign it; the implementation writes it. Main thread only.
#pragma once

#include <QString>

#include <functional>
#include <optional>

#include "FernLatchMenu/Models/HotkeyCombo.h"
#include "FernLatchMenu/Models/Observable.h"

namespace fernlatch::menu {

class KeyRoute {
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

    virtual ~KeyRoute() = default;

    virtual void useOwnKeys(const HotkeyCombo& popover, bool popoverRegistered) = 0;
    // `onPopover` gets the desktop's activation token of the press (empty: none).
    virtual void useDesktop(const HotkeyCombo& popover, const HotkeyCombo& clip,
                            std::function<void(const QString& activationToken)> onPopover,
                            std::function<void()> onClip) = 0;
    virtual void change() = 0;
    virtual bool readsSelection() const = 0;

    const Published<State>& state() const { return state_; }

protected:
    Published<State> state_;
};

}  // namespace fernlatch::menu
