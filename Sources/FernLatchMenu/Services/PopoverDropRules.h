// Files dragged onto the program from a file manager. A Linux tray icon takes no drops, so the popover's
// own drop zone hands its drag events here, and the rules are those of a drop on the icon.
//
//     PopoverDropRules drops(popoverModel, tray);          // tray: the PopoverWindow that hosts the popover
//     // in the popover's drop zone:
//     if (drops.dragEntered(*enter->mimeData())) enter->acceptProposedAction();
//     drops.dragExited();                                  // on a drag leave
//     if (drops.performDrop(*drop->mimeData())) drop->acceptProposedAction();
//     drops.concludeDrop();
//
// A drag is refused while no phone is paired, while a send wakes a phone or sends, and when it carries
// no local file. An accepted one enters drop mode with its number of files: the popover model shows the
// files tab with that count (PopoverModel::externalDragCount), and the window shows the popover and keeps
// it open however the pointer moves. Drop mode ends at once on a drop or a concluded drag, and
// leaveDropModeDelay after the drag left (so the pointer can travel into the popover). Dropped files go
// to the model's sendFiles(). Main thread only; the model and the window must outlive the target.
#pragma once

#include <QMimeData>
#include <QObject>

#include <chrono>
#include <filesystem>
#include <vector>

namespace fernlatch::menu {

class PopoverModel;

// The window that hosts the popover, as drop mode uses it (the tray shell).
class PopoverWindow {
public:
    virtual ~PopoverWindow() = default;
    // Pinned, the popover stays open whatever the pointer does.
    virtual void setPopoverPinned(bool pinned) = 0;
    virtual void showPopoverForDrop() = 0;
};

class PopoverDropRules : public QObject {
public:
    static constexpr std::chrono::milliseconds leaveDropModeDelay{300};

    PopoverDropRules(PopoverModel& model, PopoverWindow& window) : model_(model), window_(window) {}

    // The local files a drag carries; empty when it carries anything else too.
    static std::vector<std::filesystem::path> files(const QMimeData& data);

    // True when the drag is taken (a copy).
    bool dragEntered(const QMimeData& data);
    void dragExited();
    // True when it carried files; they are sent.
    bool performDrop(const QMimeData& data);
    void concludeDrop();

private:
    void endDropMode();

    PopoverModel& model_;
    PopoverWindow& window_;
};

}  // namespace fernlatch::menu
