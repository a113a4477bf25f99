// Opening and revealing on a freedesktop desktop.
//
//     FreedesktopFileOpener opener(QDBusConnection::sessionBus());
//     opener.open("/home/u/Downloads/FernLatch");
//     opener.reveal({"/home/u/Downloads/FernLatch/run.sh"});
//
// open runs `xdg-open <absolute path>` as a program of its own with the path as its one argument (never
// through a shell, and never a name that could pass for an option). reveal asks the file manager
// (org.freedesktop.FileManager1.ShowItems with the files' URIs); when no file manager answers, it opens
// the files' folders instead, each once, in order. Failures leave a log line: "cannot open <path>:
// xdg-open could not be started", "file manager not reachable (<D-Bus error name>), opening the folders
// instead".
#pragma once

#include <QDBusConnection>
#include <QObject>

#include "DesktopPlatform/FileOpener.h"

namespace fernlatch::platform {

class FreedesktopFileOpener : public QObject, public FileOpener {
    Q_OBJECT
public:
    explicit FreedesktopFileOpener(QDBusConnection bus, QObject* parent = nullptr);

    void open(const std::filesystem::path& path) override;
    void reveal(const std::vector<std::filesystem::path>& files) override;

private:
    QDBusConnection bus_;
};

}  // namespace fernlatch::platform
