// Opening files and folders with the desktop's applications, and showing files in the file manager.
//
//     opener.open(saveFolder);                       // the folder in the file manager
//     if (isSafeToOpen(file)) opener.open(file);     // OpenPolicy.h decides for received files
//     opener.reveal({script, page});                 // one window with both selected
//
// FreedesktopFileOpener is the desktop's; tests of the notifier and the popover give theirs. Nothing is
// reported back: the desktop tells the user itself when it cannot open something. Main thread only.
#pragma once

#include <filesystem>
#include <vector>

namespace fernlatch::platform {

class FileOpener {
public:
    virtual ~FileOpener() = default;

    // Opens a file or a folder with the desktop's default application for it.
    virtual void open(const std::filesystem::path& path) = 0;
    // Shows the files selected in a file manager window, in one request.
    virtual void reveal(const std::vector<std::filesystem::path>& files) = 0;
};

}  // namespace fernlatch::platform
