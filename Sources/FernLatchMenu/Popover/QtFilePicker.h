// The file picker of the popover's drop zone, for one or more existing files with "Send" as its accept
// button: the desktop's own file chooser through its portal (org.freedesktop.portal.FileChooser on the
// session bus) where one answers, else the toolkit's open dialog drawn in the program's appearance. Either
// is titled as asked and starts in the folder asked for while it exists, else in the home folder. The
// toolkit's dialog stays above all windows, the popover among them, and is transient for the window that
// was active when it was asked for, which does not own it: that window may close meanwhile.
//
//     QtFilePicker picker;                       // the session bus's portal
//     PopoverModel model({..., .filePicker = picker});
//
// Either way the call returns at once and the choice comes later, with no event loop of its own spun
// meanwhile; the chooser is modal to the user. One chooser at a time: asked while one is open, it does
// nothing. Folders cannot be chosen; what the portal hands back that is not a local file is left out.
// Main thread only.
#pragma once

#include <QDBusConnection>
#include <QObject>

#include "FernLatchMenu/Services/FilePicker.h"

namespace fernlatch::menu {

class QtFilePicker : public QObject, public FilePicker {
public:
    explicit QtFilePicker(QDBusConnection bus = QDBusConnection::sessionBus());

    void chooseFiles(const std::string& title, const std::optional<std::filesystem::path>& folder,
                     Chosen chosen) override;

private:
    void chooseWithPortal(const QString& title, const QString& folder);
    void chooseWithDialog(const QString& title, const QString& folder);
    void finish(std::vector<std::filesystem::path> files);

    QDBusConnection bus_;
    Chosen chosen_;  // set while a chooser is open
};

}  // namespace fernlatch::menu
