/*
 * Turns the popover drop zone's drag events into drop mode. A drag is taken only while a phone is
 * paired, no send is busy and it carries nothing but local files. Taking it pins and shows the
 * popover on the files tab with the file count. A drop or a concluded drag ends drop mode at once,
 * a leave clears the count and unpins after leaveDropModeDelay, and dropped files go to the
 * model's sendFiles().
 */
#include "FernLatchMenu/Services/PopoverDropRules.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <optional>

#include "FernLatchMenu/Services/PopoverModel.h"

namespace fernlatch::menu {

std::vector<std::filesystem::path> PopoverDropRules::files(const QMimeData& data) {
    std::vector<std::filesystem::path> paths;
    if (!data.hasUrls()) return paths;
    for (const QUrl& url : data.urls()) {
        // One URL that is not a local file empties the whole result, so a mixed drag is refused
        // rather than sent in part.
        if (!url.isLocalFile()) return {};
        paths.emplace_back(url.toLocalFile().toStdString());
    }
    return paths;
}

bool PopoverDropRules::dragEntered(const QMimeData& data) {
    if (model_.appState().peers().value().empty() || model_.sends().phase().value().busy()) return false;
    const auto paths = files(data);
    if (paths.empty()) return false;
    window_.setPopoverPinned(true);
    model_.tab = PopoverModel::Tab::files;
    model_.externalDragCount = static_cast<int>(paths.size());
    window_.showPopoverForDrop();
    return true;
}

void PopoverDropRules::dragExited() {
    model_.externalDragCount = std::nullopt;
    const QPointer self(this);
    // The QPointer makes the delayed unpin do nothing once the target is destroyed.
    QTimer::singleShot(leaveDropModeDelay, this, [self] {
        if (auto* target = self.data()) target->window_.setPopoverPinned(false);
    });
}

bool PopoverDropRules::performDrop(const QMimeData& data) {
    const auto paths = files(data);
    // Drop mode ends before the send, so the count is cleared even when nothing usable was
    // dropped; sendFiles returns at once on an empty list.
    endDropMode();
    model_.sendFiles(paths);
    return !paths.empty();
}

void PopoverDropRules::concludeDrop() {
    endDropMode();
}

void PopoverDropRules::endDropMode() {
    model_.externalDragCount = std::nullopt;
    window_.setPopoverPinned(false);
}

}  // namespace fernlatch::menu
