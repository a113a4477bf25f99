/*
 * Applies the drop rules through the Hooks alone. dragEntered checks for phones and a busy send,
 * then pins the popover, sets the count and shows it. dragExited clears the count at once and
 * unpins only after leaveDropModeDelay. performDrop and concludeDrop end drop mode immediately.
 */
#include "FernLatchMenu/Services/StatusDropTarget.h"

#include <QTimer>
#include <QUrl>

#include "FernLatchMenu/Services/WeakRef.h"

namespace fernlatch::menu {

std::vector<std::filesystem::path> StatusDropTarget::files(const QMimeData& data) {
    std::vector<std::filesystem::path> paths;
    if (!data.hasUrls()) return paths;
    for (const QUrl& url : data.urls()) {
        // One non-local URL empties the whole list, so a mixed drag is refused instead of being
        // partly sent.
        if (!url.isLocalFile()) return {};
        paths.emplace_back(url.toLocalFile().toStdString());
    }
    return paths;
}

bool StatusDropTarget::dragEntered(const QMimeData& data) {
    if (!hooks_.hasPhones() || hooks_.sendBusy()) return false;
    const auto paths = files(data);
    if (paths.empty()) return false;
    hooks_.setPinned(true);
    hooks_.setDragCount(static_cast<int>(paths.size()));
    hooks_.showPopover();
    return true;
}

void StatusDropTarget::dragExited() {
    hooks_.setDragCount(std::nullopt);
    const WeakRef self(this);
    // The timer is tied to this object, and the weak reference is checked again when it fires
    // before unpinning.
    QTimer::singleShot(leaveDropModeDelay, this, [self] {
        if (auto* target = self.value()) target->hooks_.setPinned(false);
    });
}

bool StatusDropTarget::performDrop(const QMimeData& data) {
    auto paths = files(data);
    // Drop mode ends before the files are handed on, even when the drop carried none.
    endDropMode();
    const bool any = !paths.empty();
    // sendFiles is called even with an empty list; the return value tells the caller whether the
    // drop is accepted.
    hooks_.sendFiles(std::move(paths));
    return any;
}

void StatusDropTarget::concludeDrop() {
    endDropMode();
}

void StatusDropTarget::endDropMode() {
    hooks_.setDragCount(std::nullopt);
    hooks_.setPinned(false);
}

}  // namespace fernlatch::menu
