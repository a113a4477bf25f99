// The popover's view and the model it works on, made once by the tray shell's build() and hosted in its
// popover window. Its drop zone hands file drags to the content's StatusDropTarget, which works on the
// same model and on the window that hosts it.
//
//     StatusTray::Services services{..., .makeContent = popoverContentFactory({.sends = sender, ...})};
//     PopoverContent content = services.makeContent(environment, window);   // in build()
//     host = std::make_unique<PopoverHost>(std::move(content.view));
//
// popoverContentFactory() makes the program's popover: one PopoverModel over the state and the services
// (it takes the clipboard service's incoming texts), the drop target over it and the PopoverView over
// both. Main thread only; the services given must outlive every content made.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "DesktopPlatform/Clock.h"
#include "DesktopPlatform/FileOpener.h"
#include "FernLatchMenu/Environment/AppEnvironment.h"
#include "FernLatchMenu/Services/AppState.h"
#include "FernLatchMenu/Services/FileSender.h"
#include "FernLatchMenu/Services/NotificationSink.h"
#include "FernLatchMenu/Services/PopoverModel.h"
#include "FernLatchMenu/Services/QtPasteboard.h"
#include "FernLatchMenu/Services/StatusDropTarget.h"

namespace fernlatch::menu {

class ThumbnailCache;

struct PopoverContent {
    std::unique_ptr<QWidget> view;
    // What the view works on; kept until after the view is gone.
    std::shared_ptr<PopoverControl> model;
    std::shared_ptr<StatusDropTarget> drops;
};

using PopoverContentFactory = std::function<PopoverContent(const AppEnvironment& environment, PopoverWindow& window)>;

// The services the program's popover is made over.
struct PopoverServices {
    AppState& appState;  // the model works on the state behind the environment's
    FileSender& sends;
    ClipboardService& clipboard;
    NotificationSink& notifier;
    QtPasteboard& pasteboard;
    ThumbnailCache& thumbnails;  // one for the program
    platform::FileOpener& opener;
    // When a finished send's card returns to the drop zone.
    platform::Clock& clock = platform::Clock::system();
};

PopoverContentFactory popoverContentFactory(PopoverServices services);

}  // namespace fernlatch::menu
