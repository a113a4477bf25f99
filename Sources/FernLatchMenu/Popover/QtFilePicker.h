// The file picker of the popover's drop zone, for one or more existing files with "Send" as its accept
// button: the desktop's own file chooser through its portal (org.freedesktop.portal.FileChooser on the
// session bus) where one answers, else the toolkit's open dialog drawn in the program's appearance.
//
//     QtFilePicker picker;                       // the session bus's portal
//     PopoverModel model({..., .filePicker = picker});
//
// Either way the call returns once the user has chosen or cancelled, the program's events running
// meanwhile. Folders cannot be chosen; what the portal hands back that is not a local file is left out.
// Main thread only.
#pragma once

#include <QDBusConnection>

#include "FernLatchMenu/Services/PopoverModel.h"

namespace fernlatch::menu {

class QtFilePicker : public FilePicker {
public:
    explicit QtFilePicker(QDBusConnection bus = QDBusConnection::sessionBus());

    std::vector<std::filesystem::path> chooseFiles(const std::optional<std::filesystem::path>& folder) override;

private:
    // nullopt when no portal's file chooser answered the request.
    std::optional<std::vector<std::filesystem::path>> chooseWithPortal(
        const std::optional<std::filesystem::path>& folder);
    static std::vector<std::filesystem::path> chooseWithDialog(const std::optional<std::filesystem::path>& folder);

    QDBusConnection bus_;
    int requests_ = 0;
};

}  // namespace fernlatch::menu
