// The popover's view and what drop mode does to it, made by the popover's own code and hosted by the tray
// shell. Its drop zone hands file drags to the StatusDropTarget it is given.
//
//     PopoverContentFactory make = [](const AppEnvironment& environment, StatusDropTarget& drops) {
//         auto view = std::make_unique<PopoverView>(environment, drops);
//         PopoverContent content{.sendBusy = [m = &view->model()] { return m->send.busy(); }, ...};
//         content.view = std::move(view);
//         return content;
//     };
//
// placeholderPopoverContent() is the program's popover until its view is part of the build: one line of
// text, and no drops taken. Main thread only.
#pragma once

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "FernLatchMenu/App/AppEnvironment.h"
#include "FernLatchMenu/Tray/StatusDropTarget.h"

namespace fernlatch::menu {

struct PopoverContent {
    std::unique_ptr<QWidget> view;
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

PopoverContent placeholderPopoverContent(const AppEnvironment& environment, StatusDropTarget& drops);

}  // namespace fernlatch::menu
