// The program's popover: one PopoverModel over the state and the services (it takes the clipboard
// service's incoming texts), the drop target over it and the PopoverView over both, made by the tray
// shell's build() through the factory given to it.
//
//     StatusTray::Services services{..., .makeContent = popoverContentFactory({.sends = queue,
//                                                                               .sender = popoverSends, ...})};
//
// Main thread only; the services given must outlive every content made.
#pragma once

#include "DesktopPlatform/Clock.h"
#include "DesktopPlatform/FileOpener.h"
#include "FernLatchMenu/Services/AppState.h"
#include "FernLatchMenu/Services/ClipboardService.h"
#include "FernLatchMenu/Services/FileSendControl.h"
#include "FernLatchMenu/Services/FileSender.h"
#include "FernLatchMenu/Services/NotificationSink.h"
#include "FernLatchMenu/Tray/PopoverContent.h"

namespace fernlatch::menu {

class ThumbnailCache;

// The services the program's popover is made over.
struct PopoverServices {
    AppState& appState;      // the model works on the state behind the environment's
    FileSendControl& sends;  // the send card: the send queue
    FileSender& sender;      // the popover's own sends
    ClipboardService& clipboard;
    NotificationSink& notifier;
    ThumbnailCache& thumbnails;  // one for the program
    platform::FileOpener& opener;
    // When a finished send's card returns to the drop zone.
    platform::Clock& clock = platform::Clock::system();
};

PopoverContentFactory popoverContentFactory(PopoverServices services);

}  // namespace fernlatch::menu
