/*
 * Drives the KeyRoute state from one of two setups: useOwnKeys() sets it directly, while
 * useDesktop() subscribes to the portal's changed and activated signals and asks it to bind both
 * shortcuts. After that, follow() moves the state as the portal's status changes. Presses that the
 * portal reports are matched to the stored callbacks by shortcut id. change() reaches the portal
 * only while the route is portal.
 */
#include "FernLatchMenu/Services/HotkeyRoute.h"

#include <utility>

#include "DesktopPlatform/GlobalShortcutsPortal.h"
#include "FernLatchMenu/Models/KeyCommands.h"

namespace fernlatch::menu {

namespace {

using platform::GlobalShortcutsPortal;

// The combination is only suggested: preferredTrigger turns it into the portal's trigger wording,
// and the desktop may choose another.
GlobalShortcutsPortal::Shortcut shortcut(std::string_view id, std::string_view description, const HotkeyCombo& combo) {
    return {QString::fromUtf8(id), QString::fromUtf8(description),
            GlobalShortcutsPortal::preferredTrigger({combo.keyCode, combo.modifiers})};
}

}  // namespace

HotkeyRoute::HotkeyRoute(GlobalShortcutsPortal* portal, bool readsSelection)
    : portal_(portal), readsSelection_(readsSelection) {}

void HotkeyRoute::useOwnKeys(const HotkeyCombo& popover, bool popoverRegistered) {
    State own{.kind = Kind::grabs};
    // Without a registered grab, popoverTrigger stays nullopt; clipTrigger is never set under
    // grabs.
    if (popoverRegistered) own.popoverTrigger = QString::fromStdString(popover.text());
    state_ = own;
}

void HotkeyRoute::useDesktop(const HotkeyCombo& popover, const HotkeyCombo& clip,
                             std::function<void(const QString& activationToken)> onPopover,
                             std::function<void()> onClip) {
    // Stored before any connection, so a press reported right after bind() finds them.
    onPopover_ = std::move(onPopover);
    onClip_ = std::move(onClip);
    // With no portal the route goes straight to commands, with neither trigger set.
    if (portal_ == nullptr) {
        state_ = State{.kind = Kind::commands};
        return;
    }
    // Connected before bind(), so no status change caused by binding is missed.
    connect(portal_, &GlobalShortcutsPortal::changed, this, &HotkeyRoute::follow);
    connect(portal_, &GlobalShortcutsPortal::activated, this,
            [this](const QString& id, const QString& activationToken) {
                // The two ids are checked separately; an unknown id, or an unset callback, does
                // nothing.
                if (id == QString::fromUtf8(keyCommands::popoverId) && onPopover_) onPopover_(activationToken);
                if (id == QString::fromUtf8(keyCommands::clipId) && onClip_) onClip_();
            });
    portal_->bind({shortcut(keyCommands::popoverId, keyCommands::popoverDescription, popover),
                   shortcut(keyCommands::clipId, keyCommands::clipDescription, clip)});
}

void HotkeyRoute::follow() {
    switch (portal_->status()) {
    case GlobalShortcutsPortal::Status::idle:
        // idle leaves the current state untouched.
        return;
    case GlobalShortcutsPortal::Status::asking:
        state_ = State{.kind = Kind::asking};
        return;
    case GlobalShortcutsPortal::Status::open:
        // Both triggers are read again on every open status, so triggers the desktop lists later
        // replace earlier ones.
        state_ = State{.kind = Kind::portal,
                       .popoverTrigger = portal_->trigger(QString::fromUtf8(keyCommands::popoverId)),
                       .clipTrigger = portal_->trigger(QString::fromUtf8(keyCommands::clipId))};
        return;
    case GlobalShortcutsPortal::Status::unavailable:
        state_ = State{.kind = Kind::commands};
        return;
    }
}

void HotkeyRoute::change() {
    // Outside portal (unset, grabs, asking, commands) this does nothing, even when a portal
    // exists.
    if (portal_ != nullptr && state_.value().kind == Kind::portal) portal_->change();
}

}  // namespace fernlatch::menu
