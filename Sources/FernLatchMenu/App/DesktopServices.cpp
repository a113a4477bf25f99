/*
 * Makes the desktop services once and lends them out: the constructor wires each service over
 * those made before it, addTo() gives the root pointers into the members, and trayFactory()
 * returns a maker for the tray shell over the same members. The static choosePlatform() and
 * clipboardWantsX11() work on the environment before QApplication exists, while
 * desktopPasteboard() runs inside the constructor.
 */
#include "FernLatchMenu/App/DesktopServices.h"

#include <cstdlib>

#include "DesktopPlatform/DataControlClipboard.h"
#include "FernLatchMenu/App/PopoverFactory.h"
#include "FernLatchMenu/DesignSystem/Format.h"
#include "FernLatchMenu/Services/FollowedPasteboard.h"
#include "FernLatchMenu/Services/QtFocusPasteboard.h"
#include "FernLatchMenu/Services/X11Pasteboard.h"
#include "FernLatchMenu/Tray/StatusTray.h"

namespace fernlatch::menu {

// Members are made in their declared order, not this list's: pasteboard_ comes before clipboard_,
// which takes *pasteboard_, and shortcutsPortal_ comes before hotkeyRoute_, which takes its
// address. Reordering the declarations would hand a service one not yet made.
DesktopServices::DesktopServices(Preferences& preferences, ClipHistory& clips, AppState& appState,
                                 const AppFolders& folders, ostrel::reports::Reports& reports,
                                 const QDBusConnection& bus, platform::Clock& clock, std::uint16_t receivePort)
    : appState_(appState), notificationCenter_(bus), opener_(bus),
      notifier_(notificationCenter_, opener_, preferences,
                {.note = &ostrel::reports::Reports::note,
                 .error = &ostrel::reports::Reports::error,
                 .showWindow = [&reports] { reports.showWindow(); }},
                clock),
      peerSync_(appState, notifier_, clock), pasteboard_(desktopPasteboard()),
      clipboard_(clips, preferences, notifier_, *pasteboard_, appState.identity(), peerSync_),
      approval_(preferences, approvalPanel_, sounds_, clock),
      receiver_(appState, clipboard_, peerSync_, approval_, notifier_, receivePort),
      receiveFolder_(appState, receiver_, notifier_, clock), sendQueue_(appState, peerSync_),
      popoverSends_(sendQueue_, appState, notifier_, folders.support / PopoverSends::keptFolderName),
      outboxWatcher_({.appGroup = folders.appGroup}, appState, notifier_, sendQueue_),
      clipboardHotkey_({.clipboard = clipboard_,
                        .appState = appState,
                        .notifier = notifier_,
                        .preview = [](std::string_view text) { return Format::preview(text); }}),
      shortcutsPortal_(bus), hotkeyRoute_(&shortcutsPortal_, clipboard_.followsSelection()), bus_(bus), clock_(clock) {}

// Returns the first back end that is made: data-control, then an X connection, then Qt's
// clipboard. All three get the clipboard service's read limit.
std::unique_ptr<Pasteboard> DesktopServices::desktopPasteboard() {
    if (auto dataControl = FollowedPasteboard::dataControl(ClipboardService::readLimit)) return dataControl;
    if (auto x11 = X11Pasteboard::connect(ClipboardService::readLimit)) return x11;
    return std::make_unique<QtFocusPasteboard>(ClipboardService::readLimit);
}

bool DesktopServices::clipboardWantsX11() {
    const auto named = [](const char* variable) {
        const char* value = std::getenv(variable);
        return value != nullptr && *value != '\0';
    };
    // True only when WAYLAND_DISPLAY and DISPLAY are both non-empty, QT_QPA_PLATFORM is unset or
    // empty, and no data-control manager exists. For example, wayland-0 and :0 without
    // data-control gives true, while any value of QT_QPA_PLATFORM gives false.
    if (!named("WAYLAND_DISPLAY") || !named("DISPLAY") || named("QT_QPA_PLATFORM")) return false;
    return !platform::DataControlClipboard::available();
}

void DesktopServices::choosePlatform() {
    // clipboardWantsX11() is false whenever the user set QT_QPA_PLATFORM, so this never overrides
    // that choice.
    if (clipboardWantsX11()) qputenv("QT_QPA_PLATFORM", "xcb");
    if (!qEnvironmentVariableIsSet("QT_WAYLAND_DISABLE_WINDOWDECORATION"))
        qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
}

// peerSync_ fills both the sync and the renames parts. The outbox part is keptSends_, whose
// start() starts the popover's kept sends and then the outbox watcher.
void DesktopServices::addTo(CompositionRoot::Parts& parts) {
    parts.notifier = &notifier_;
    parts.peerSync = &peerSync_;
    parts.renames = &peerSync_;
    parts.receiver = &receiver_;
    parts.receiveFolder = &receiveFolder_;
    parts.sends = &sendQueue_;
    parts.outboxWatcher = &keptSends_;
    parts.keyRoute = &hotkeyRoute_;
    parts.clipboard = &clipboard_;
    parts.commandBus = bus_;
}

// The returned function captures this and the cache by reference, so both must outlive every tray
// it makes.
TrayShellFactory DesktopServices::trayFactory(ThumbnailCache& thumbnails) {
    return [this, &thumbnails](const AppEnvironment& environment) {
        return std::make_unique<StatusTray>(
            environment, StatusTray::Services{.notifier = &notifier_,
                                              .clipboardHotkey = &clipboardHotkey_,
                                              .makeContent = popoverContentFactory({.appState = appState_,
                                                                                    .sends = sendQueue_,
                                                                                    .sender = popoverSends_,
                                                                                    .clipboard = clipboard_,
                                                                                    .notifier = notifier_,
                                                                                    .thumbnails = thumbnails,
                                                                                    .opener = opener_,
                                                                                    .clock = clock_})});
    };
}

}  // namespace fernlatch::menu
