// The core's clipboard (fernlatch::Pasteboard) as this desktop lets the program reach it, chosen once at
// start:
// - a Wayland compositor with a data-control manager (sway, KWin, other wlroots compositors): the
//   data-control client of DesktopPlatform/DataControlClipboard.h, which reads and sets the clipboard
//   without the focus and follows it as it changes;
// - otherwise Qt's CLIPBOARD selection: on X11, and on a Wayland desktop that bridges its clipboard to X
//   clients when the program runs as one (main() makes it one there); on any other Wayland desktop, where
//   Qt sees the clipboard only while a window of the program has the focus, seesClipboard() says when.
//
//     menu::QtPasteboard clipboard;                   // made on the main thread, after QApplication
//     PasteboardWriter pasteboard(clipboard);
//
// The clipboard holds one item. Its types are the MIME formats on offer; a password manager's
// "x-kde-passwordManagerHint" of "secret" is reported as the concealed marker type, and the marker types
// offered under their own names pass through as they are. Setting it reports whether the desktop took the
// text: the compositor's answer to the data-control source, the X selection's owner, or, for the
// focus-only clipboard, whether the program had the focus to set it. Reads of Qt's clipboard from other
// threads are answered by the main thread, which must therefore not be waiting for the reading thread.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "DesktopPlatform/DataControlClipboard.h"
#include "FernLatchCore/Pasteboard.h"

namespace fernlatch::menu {

class QtPasteboard : public Pasteboard {
public:
    enum class Backend { dataControl, qt, qtWithFocus };

    QtPasteboard();
    ~QtPasteboard() override;

    std::string plainText() override;
    std::vector<std::vector<std::string>> itemTypes() override;
    bool replaceWithPlainText(const std::string& text) override;
    void postToMain(std::function<void()> call) override;
    bool seesClipboard() override;
    void watch(std::function<void()> changed) override;

    Backend backend() const;
    // Whether the back end reaches the text selected last in any program (the primary selection).
    bool offersPrimary() const;
    // That text, where the back end reaches it; none elsewhere.
    std::optional<std::string> primaryText();

    // Whether the program should run as an X client so that its clipboard works: a Wayland session whose
    // compositor has no data-control manager but an X display that it bridges. Before QApplication.
    static bool wantsX11Client();

private:
    // Lives on the main thread; queued calls are delivered through it.
    QObject mainThreadContext_;
    std::function<void()> changed_;
    std::unique_ptr<platform::DataControlClipboard> dataControl_;  // goes first: its thread posts to the context
};

}  // namespace fernlatch::menu
