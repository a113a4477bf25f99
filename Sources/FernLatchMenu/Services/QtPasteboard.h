// The core's clipboard (fernlatch::Pasteboard) over Qt's CLIPBOARD selection.
//
//     menu::QtPasteboard clipboard;                   // made on the main thread, after QApplication
//     PasteboardWriter pasteboard(clipboard);
//
// The X11 clipboard holds one item. Its types are the MIME formats on offer; a password manager's
// "x-kde-passwordManagerHint" of "secret" is reported as the concealed marker type, and the marker types
// offered under their own names pass through as they are. Reads from other threads are answered by the
// main thread, which must therefore not be waiting for the reading thread.
#pragma once

#include <QObject>

#include "FernLatchCore/Pasteboard.h"

namespace fernlatch::menu {

class QtPasteboard : public Pasteboard {
public:
    QtPasteboard();

    std::string plainText() override;
    std::vector<std::vector<std::string>> itemTypes() override;
    void replaceWithPlainText(const std::string& text) override;
    void postToMain(std::function<void()> call) override;

private:
    // Lives on the main thread; queued calls are delivered through it.
    QObject mainThreadContext_;
};

}  // namespace fernlatch::menu
