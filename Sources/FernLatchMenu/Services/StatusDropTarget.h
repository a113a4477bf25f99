// Files dragged onto the program from a file manager. A Linux tray icon takes no drops, so the popover's
// own drop zone hands its drag events here, and the rules are those of a drop on the icon.
//
//     StatusDropTarget drops({.hasPhones = ..., .sendBusy = ..., .setDragCount = ..., .setPinned = ...,
//                             .showPopover = ..., .sendFiles = ...});
//     // in the popover's drop zone:
//     if (drops.dragEntered(*enter->mimeData())) enter->acceptProposedAction();
//     drops.dragExited();                                  // on a drag leave
//     if (drops.performDrop(*drop->mimeData())) drop->acceptProposedAction();
//     drops.concludeDrop();
//
// A drag is refused while no phone is paired, while a send wakes a phone or sends, and when it carries
// no local file. An accepted one enters drop mode with its number of files: the popover shows the files
// tab with that count and stays open however the pointer moves. Drop mode ends at once on a drop or a
// concluded drag, and leaveDropModeDelay after the drag left (so the pointer can travel into the popover).
// Main thread only.
#pragma once

#include <QMimeData>
#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace fernlatch::menu {

class StatusDropTarget : public QObject {
public:
    static constexpr std::chrono::milliseconds leaveDropModeDelay{300};

    struct Hooks {
        std::function<bool()> hasPhones;
        std::function<bool()> sendBusy;  // waking a phone or sending
        // The number of files on their way, shown on the files tab; nullopt: none.
        std::function<void(std::optional<int> files)> setDragCount;
        // Pinned, the popover stays open whatever the pointer does.
        std::function<void(bool pinned)> setPinned;
        std::function<void()> showPopover;
        std::function<void(std::vector<std::filesystem::path> files)> sendFiles;
    };

    explicit StatusDropTarget(Hooks hooks) : hooks_(std::move(hooks)) {}

    // The local files a drag carries; empty when it carries anything else too.
    static std::vector<std::filesystem::path> files(const QMimeData& data);

    // True when the drag is taken (a copy).
    bool dragEntered(const QMimeData& data);
    void dragExited();
    // True when it carried files; they go to sendFiles.
    bool performDrop(const QMimeData& data);
    void concludeDrop();

private:
    void endDropMode();

    Hooks hooks_;
};

}  // namespace fernlatch::menu
