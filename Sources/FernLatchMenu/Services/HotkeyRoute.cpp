#include "FernLatchMenu/Services/HotkeyRoute.h"

#include <utility>

#include "DesktopPlatform/GlobalShortcutsPortal.h"

namespace fernlatch::menu {

namespace {

QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

platform::GlobalShortcutsPortal::Shortcut shortcut(std::string_view id, std::string_view description,
                                                   const HotkeyCombo& combo) {
    return {qText(id), qText(description),
            platform::GlobalShortcutsPortal::preferredTrigger({combo.keyCode, combo.modifiers})};
}

}  // namespace

HotkeyRoute::HotkeyRoute(platform::GlobalShortcutsPortal* portal, bool readsSelection)
    : portal_(portal), readsSelection_(readsSelection) {}

void HotkeyRoute::useDesktop(const HotkeyCombo& popover, const HotkeyCombo& clip,
                             std::function<void(const QString& activationToken)> onPopover,
                             std::function<void()> onClip) {
    onPopover_ = std::move(onPopover);
    onClip_ = std::move(onClip);
    if (portal_ == nullptr) {
        state = State{.kind = Kind::commands};
        return;
    }
    connect(portal_, &platform::GlobalShortcutsPortal::bindingsChanged, this, &HotkeyRoute::takeBindings);
    connect(portal_, &platform::GlobalShortcutsPortal::unavailable, this,
            [this] { state = State{.kind = Kind::commands}; });
    connect(portal_, &platform::GlobalShortcutsPortal::activated, this,
            [this](const QString& id, const QString& activationToken) {
                if (id == qText(popoverId) && onPopover_) onPopover_(activationToken);
                if (id == qText(clipId) && onClip_) onClip_();
            });
    state = State{.kind = Kind::asking};
    portal_->bind({shortcut(popoverId, popoverDescription, popover), shortcut(clipId, clipDescription, clip)});
}

void HotkeyRoute::takeBindings() {
    State bound{.kind = Kind::portal};
    for (const auto& binding : portal_->bindings()) {
        if (binding.id == qText(popoverId)) bound.popoverTrigger = binding.trigger;
        if (binding.id == qText(clipId)) bound.clipTrigger = binding.trigger;
    }
    state = bound;
}

void HotkeyRoute::change() {
    if (portal_ != nullptr && state.value().kind == Kind::portal) portal_->change();
}

}  // namespace fernlatch::menu
