// The program's services that talk to the desktop and the phones, made once per process over its state:
// the notifier (over the desktop's notifications, opener and sounds), peer sync, the clipboard service, the
// receive approval with its floating prompt, the receive controller and the receive folder's watch, the
// send queue and its two owners (the popover's sender and the outbox watcher that queues the share
// helper's batches), the clipboard key, and the route of the two global keys (the desktop's shortcuts
// portal where the program cannot grab keys). The clipboard's back end is chosen once, here: the
// compositor's data-control manager where it has one, else the X display Qt runs on, else Qt's own
// clipboard, which sees the desktop's only with the focus (desktopPasteboard()). The tray shell that `trayFactory()`
// makes drives the clipboard key and hosts the popover, whose model it makes over these services; the
// running copy answers the command line's commands on the same bus. main() makes them and hands them to
// the root, whose launch starts them.
//
//     DesktopServices services(preferences, clips, appState, folders, reports, QDBusConnection::sessionBus());
//     CompositionRoot::Parts parts{.defaults = defaults, ...};
//     services.addTo(parts);
//     parts.makeTray = services.trayFactory(thumbnails);
//     CompositionRoot root(std::move(parts));
//
// A test makes them on its own session bus, with its clock and a receive port of the system's choice.
// Main thread only; everything given must outlive the services.
#pragma once

#include <QDBusConnection>

#include <cstdint>
#include <memory>

#include "DesktopPlatform/CanberraSoundPlayer.h"
#include "DesktopPlatform/Clock.h"
#include "DesktopPlatform/FreedesktopFileOpener.h"
#include "DesktopPlatform/FreedesktopNotificationCenter.h"
#include "DesktopPlatform/GlobalShortcutsPortal.h"
#include "FernLatchMenu/App/CompositionRoot.h"
#include "FernLatchMenu/Models/AppFolders.h"
#include "FernLatchMenu/Models/ClipHistory.h"
#include "FernLatchMenu/Models/Preferences.h"
#include "FernLatchMenu/Services/AppState.h"
#include "FernLatchMenu/Services/ClipboardHotkey.h"
#include "FernLatchMenu/Services/ClipboardService.h"
#include "FernLatchMenu/Services/HotkeyRoute.h"
#include "FernLatchMenu/Services/Notifier.h"
#include "FernLatchMenu/Services/OutboxWatcher.h"
#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenu/Services/PopoverSends.h"
#include "FernLatchMenu/Services/ReceiveApproval.h"
#include "FernLatchMenu/Services/ReceiveFolderWatch.h"
#include "FernLatchMenu/Services/ReceiverController.h"
#include "FernLatchMenu/Services/SendQueue.h"
#include "FernLatchMenu/Windows/Approval/ApprovalPanel.h"
#include "OstrelReports/Reports.h"

namespace fernlatch::menu {

class ThumbnailCache;

class DesktopServices {
public:
    DesktopServices(Preferences& preferences, ClipHistory& clips, AppState& appState, const AppFolders& folders,
                    ostrel::reports::Reports& reports, const QDBusConnection& bus,
                    platform::Clock& clock = platform::Clock::system(),
                    std::uint16_t receivePort = ReceiverController::transferPort);

    // The clipboard's back end for this desktop. Main thread, after QApplication.
    static std::unique_ptr<Pasteboard> desktopPasteboard();
    // Whether the program should run as an X client so that it reaches the clipboard: a Wayland session
    // whose compositor has no data-control manager but an X display that it bridges. Before QApplication.
    static bool clipboardWantsX11();
    // How Qt meets the desktop, chosen before QApplication, leaving alone what the user's environment set:
    // as an X client where clipboardWantsX11(); on Wayland, without Qt's own window decorations, whose test
    // alone loads Qt's EGL integration and the whole GL stack under it (Mesa's drivers, LLVM) into a
    // program that paints every window in software. sway and KWin decorate the program's windows
    // themselves; a compositor that leaves that to its clients shows them without a title bar.
    static void choosePlatform();

    DesktopServices(const DesktopServices&) = delete;
    DesktopServices& operator=(const DesktopServices&) = delete;

    // Fills the root's service parts.
    void addTo(CompositionRoot::Parts& parts);
    // Makes the tray icon, popover, menus and hot keys over these services; the popover's thumbnails come
    // from the program's one cache.
    TrayShellFactory trayFactory(ThumbnailCache& thumbnails);

    Notifier& notifier() { return notifier_; }
    PeerSync& peerSync() { return peerSync_; }
    ClipboardService& clipboard() { return clipboard_; }
    ApprovalPanel& approvalPanel() { return approvalPanel_; }
    ReceiverController& receiver() { return receiver_; }
    ReceiveFolderWatch& receiveFolder() { return receiveFolder_; }
    SendQueue& sendQueue() { return sendQueue_; }
    PopoverSends& popoverSends() { return popoverSends_; }
    OutboxWatcher& outboxWatcher() { return outboxWatcher_; }
    HotkeyRoute& hotkeyRoute() { return hotkeyRoute_; }

private:
    // The launch's start of the sends kept on disk: the popover's that an earlier run left, and the outbox.
    class KeptSends : public OutboxControl {
    public:
        KeptSends(PopoverSends& popover, OutboxWatcher& outbox) : popover_(popover), outbox_(outbox) {}
        void start() override {
            popover_.start();
            outbox_.start();
        }

    private:
        PopoverSends& popover_;
        OutboxWatcher& outbox_;
    };

    AppState& appState_;
    platform::FreedesktopNotificationCenter notificationCenter_;
    platform::FreedesktopFileOpener opener_;
    platform::CanberraSoundPlayer sounds_;
    Notifier notifier_;
    PeerSync peerSync_;
    std::unique_ptr<Pasteboard> pasteboard_;
    ClipboardService clipboard_;
    ApprovalPanel approvalPanel_;
    ReceiveApproval approval_;
    ReceiverController receiver_;
    ReceiveFolderWatch receiveFolder_;
    SendQueue sendQueue_;
    PopoverSends popoverSends_;
    OutboxWatcher outboxWatcher_;
    KeptSends keptSends_{popoverSends_, outboxWatcher_};
    ClipboardHotkey clipboardHotkey_;
    platform::GlobalShortcutsPortal shortcutsPortal_;
    HotkeyRoute hotkeyRoute_;
    QDBusConnection bus_;
    platform::Clock& clock_;
};

}  // namespace fernlatch::menu
