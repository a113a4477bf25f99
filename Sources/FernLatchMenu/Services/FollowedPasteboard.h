// What the program's clipboard back ends (DataControlPasteboard, X11Pasteboard, QtFocusPasteboard) share:
// the hop of a client's folded change notices to the main thread, and the one reading of a desktop's
// content as the core's PasteboardContent.
//
//     class X11Pasteboard : public FollowedPasteboard { ... clientChanged(); ... };
//     PasteboardContent content = pasteboardContent(selectionContentOf(mimeData, readLimit));
//
// A password manager's "x-kde-passwordManagerHint" of "secret" reads as the concealed marker type; the
// marker types offered under their own names pass through as they are. Main thread, but clientChanged()
// and onMain(), which may be called from any thread while the object lives.
#pragma once

#include <QObject>

#include <array>
#include <cstddef>
#include <functional>

#include "DesktopPlatform/FollowedSelections.h"
#include "FernLatchCore/Pasteboard.h"

class QMimeData;

namespace fernlatch::menu {

PasteboardContent pasteboardContent(const platform::SelectionContent& content);
// What Qt's own clipboard data holds, read without asking anyone: its text cut at `readLimit` bytes.
platform::SelectionContent selectionContentOf(const QMimeData* data, std::size_t readLimit);

class FollowedPasteboard : public Pasteboard {
public:
    void follow(std::function<void(const Contents&)> changed) override;

protected:
    // The client has changes to take: takeContents() is called once on the main thread for all of them.
    void clientChanged();
    // The clipboard's content, then the primary selection's.
    virtual std::array<platform::SelectionContent, 2> takeContents() = 0;
    // Runs `call` on the main thread, after the change notices posted before it.
    void onMain(std::function<void()> call);
    QObject& mainThread() { return mainThread_; }

private:
    void deliver();

    // Lives on the main thread; the posted calls are dropped once it is gone.
    QObject mainThread_;
    std::function<void(const Contents&)> changed_;
};

}  // namespace fernlatch::menu
