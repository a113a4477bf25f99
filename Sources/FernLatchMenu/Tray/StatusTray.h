// The tray shell of the program: the tray icon with its status menu, the popover it opens, files dropped
// on the popover, and the two global hot keys.
//
//     parts.makeTray = [&](const AppEnvironment& environment) {
//         return std::make_unique<StatusTray>(environment, StatusTray::Services{.notifier = &notifier,
//                                                                               .clipboardHotkey = &hotkey,
//                                                                               .makeContent = popover});
//     };
//
// The icon (StatusIcon.h; tool tip and title "FernLatch") shows once the desktop has a tray for it
// (TrayHostWatch.h); a desktop without one is told to the user once, with the key that opens the popover
// (or, where none could be bound, the command that does), and the icon comes as soon as a tray does. A left click opens
// or closes the popover, a control-click or a right click shows the status menu ("Settings…", "Check for Updates…"
// while the updater runs, "Report a Problem…", "Quit FernLatch"), which first closes the popover. The popover sits
// under the icon, or at the pointer when the tray does not tell where the icon is (PopoverHost.h).
// Ctrl+Alt+A opens or closes the popover from anywhere; the send-clipboard key (the setting, registered again by
// registerClipHotkey) runs the ClipboardKey, and when another program holds it the user is told
// "Shortcut unavailable" and no key sends the clipboard until another is chosen (without an X display
// there are no hot keys of the program's own: the hot-key route asks the desktop, KeyRoute.h). Key presses are
// handled on a later turn of the event loop; while the popover is open it holds the keyboard, and the
// shell then takes the two combinations from its key presses. Text fields in the popover take the usual editing keys
// (cut, copy, paste, select all, undo, redo) by themselves. Main thread only; the environment and the
// services must outlive the shell.
#pragma once

#include <QObject>
#include <QRect>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "DesktopPlatform/GlobalHotkey.h"
#include "FernLatchMenu/Environment/AppEnvironment.h"
#include "FernLatchMenu/Models/Observable.h"
#include "FernLatchMenu/Services/ClipboardKey.h"
#include "FernLatchMenu/Services/KeyRoute.h"
#include "FernLatchMenu/Services/NotificationSink.h"
#include "FernLatchMenu/Services/PopoverDropRules.h"
#include "FernLatchMenu/Tray/PopoverContent.h"
#include "FernLatchMenu/Tray/PopoverHost.h"
#include "FernLatchMenu/Tray/TrayShell.h"

class QMenu;
class QSystemTrayIcon;

namespace fernlatch::menu {

class StatusTray : public QObject, public TrayShell, private PopoverWindow {
public:
    static constexpr HotkeyCombo popoverHotkey{0, HotkeyCombo::control | HotkeyCombo::option};
    // Told once when the desktop has no tray for the icon; the body names the popover's key where one is
    // bound (nullopt: none), else the command that opens it, and on GNOME (among `currentDesktops`, the
    // colon-separated XDG_CURRENT_DESKTOP) what gives it a tray.
    static constexpr std::string_view noTrayTitle = "FernLatch is running without its icon";
    static constexpr std::string_view gnomeTrayHint = "GNOME shows the icon once its AppIndicator extension is on.";
    static std::string noTrayBody(const std::optional<std::string>& popoverKey, std::string_view currentDesktops);

    struct Services {
        NotificationSink* notifier = nullptr;     // null: "Shortcut unavailable" is only logged
        ClipboardKey* clipboardHotkey = nullptr;  // null: no key sends the clipboard
        PopoverContentFactory makeContent;        // the popover's view, made once by build()
    };

    StatusTray(const AppEnvironment& environment, Services services);
    ~StatusTray() override;

    void build() override;
    void installMenusAndHotkeys() override;
    void registerClipHotkey(const HotkeyCombo& combo) override;
    void showClips() override;
    void closePopover() override;

    void togglePopover(const QString& activationToken) override;
    void sendClipboard() override;
    // `activationToken`: the desktop's token that lets it take the focus on Wayland (empty: none).
    void showPopover(const QString& activationToken = {});
    // Pops the status menu up under the icon (or at the pointer), once.
    void showStatusMenu();

    QSystemTrayIcon* trayIcon() const { return trayIcon_.get(); }
    QMenu* statusMenu() const { return statusMenu_.get(); }
    PopoverHost* popover() const { return popover_.get(); }
    // The popover's drop zone; once built.
    PopoverDropRules& dropRules() { return *content_.drops; }
    std::optional<std::uint32_t> clipHotkeyId() const { return clipHotkeyId_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setPopoverPinned(bool pinned) override;
    void showPopoverForDrop() override;
    void showIcon();
    // The no-tray notice, once, unless a tray came first; `popoverTrigger` as the route words it.
    void tellNoTray(const std::optional<QString>& popoverTrigger);
    void fillStatusMenu();
    QRect iconGeometry() const;

    AppEnvironment environment_;
    Services services_;
    platform::GlobalHotkey hotkeys_;
    PopoverContent content_;  // before popover_, so that its model outlives the view
    std::unique_ptr<QMenu> statusMenu_;
    std::unique_ptr<QSystemTrayIcon> trayIcon_;
    std::unique_ptr<PopoverHost> popover_;
    std::optional<std::uint32_t> clipHotkeyId_;
    std::optional<HotkeyCombo> clipCombo_;  // registered
    bool noTrayToTell_ = false;
    Subscription routeWatch_;
};

}  // namespace fernlatch::menu
