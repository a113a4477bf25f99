// The popover's view and what drop mode does to it, made once by the tray shell's build() and hosted in
// its popover window. Its drop zone hands file drags to the StatusDropTarget it is given.
//
//     StatusTray::Services services{..., .makeContent = popoverContentFactory({.sends = sender, ...})};
//     PopoverContent content = services.makeContent(environment, dropTarget);   // in build()
//     host = std::make_unique<PopoverHost>(std::move(content.view));
//
// popoverContentFactory() makes the program's popover: one PopoverModel over the state and the services
// (it takes the clipboard service's incoming texts) and the PopoverView over it. Main thread only; the
// services given must outlive every content made.
#pragma once

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "DesktopPlatform/Clock.h"
#include "DesktopPlatform/FileOpener.h"
#include "FernLatchMenu/Environment/AppEnvironment.h"
#include "FernLatchMenu/Services/FileSendControl.h"
#include "FernLatchMenu/Services/NotificationSink.h"
#include "FernLatchMenu/Services/QtPasteboard.h"
#include "FernLatchMenu/Services/StatusDropTarget.h"

namespace fernlatch::menu {

class ThumbnailCache;

struct PopoverContent {
    std::unique_ptr<QWidget> view;
    // What the view works on (the popover model); kept until after the view is gone.
    std::shared_ptr<void> model = nullptr;
    // The popover's send job wakes a phone or sends; files dropped meanwhile are refused.
    std::function<bool()> sendBusy = [] { return true; };
    // Shows the files tab with this many files on their way; nullopt: none any more.
    std::function<void(std::optional<int> files)> setDragCount = [](std::optional<int>) {};
    // Selects the Clips tab.
    std::function<void()> showClips = [] {};
    // Sends the regular files among these to the selected phone.
    std::function<void(std::vector<std::filesystem::path> files)> sendFiles = [](std::vector<std::filesystem::path>) {};
};

using PopoverContentFactory = std::function<PopoverContent(const AppEnvironment& environment, StatusDropTarget& drops)>;

// The services the program's popover is made over.
struct PopoverServices {
    FileSendControl& sends;
    ClipboardService& clipboard;
    PeerSync& peerSync;
    NotificationSink& notifier;
    QtPasteboard& pasteboard;
    ThumbnailCache& thumbnails;  // one for the program
    platform::FileOpener& opener;
    // When a finished send's card returns to the drop zone.
    platform::Clock& clock = platform::Clock::system();
};

PopoverContentFactory popoverContentFactory(PopoverServices services);

}  // namespace fernlatch::menu
