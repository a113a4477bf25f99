// The program's clipboard over a client that follows the desktop's selections on a connection and a thread
// of its own (DesktopPlatform/SelectionClient.h): the compositor's data-control manager on Wayland
// (sway, KWin, other wlroots compositors), or an X display (X11Pasteboard.h, which adds what Qt's own
// clipboard holds). It hops the client's folded change notices and answers to the main thread, and reads
// each content as the core's PasteboardContent. Beside it, the reading that the back ends share, of a
// desktop's content and of Qt's own clipboard data.
//
//     if (auto pasteboard = FollowedPasteboard::dataControl(ClipboardService::readLimit)) ...
//     PasteboardContent content = pasteboardContent(selectionContentOf(mimeData, readLimit));
//
// Setting it reports the desktop's answer to the client. A password manager's "x-kde-passwordManagerHint"
// of "secret" reads as the concealed marker type; the marker types offered under their own names pass
// through as they are. Main thread, but for onMain(), which a subclass may call from any thread while the
// object lives.
#pragma once

#include <QObject>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "DesktopPlatform/SelectionClient.h"
#include "FernLatchCore/Pasteboard.h"

class QMimeData;

namespace fernlatch::menu {

PasteboardContent pasteboardContent(const platform::SelectionContent& content);
// What Qt's own clipboard data holds, read without asking anyone: its text cut at `readLimit` bytes.
platform::SelectionContent selectionContentOf(const QMimeData* data, std::size_t readLimit);

class FollowedPasteboard : public Pasteboard {
public:
    // Over the compositor's data-control manager; null where there is no Wayland display, or no data-control
    // manager on it.
    static std::unique_ptr<FollowedPasteboard> dataControl(std::size_t readLimit);
    // The client goes first: its thread tells this object.
    ~FollowedPasteboard() override;

    void follow(std::function<void(const Contents&)> changed) override;
    void place(const std::string& text, std::function<void(bool placed)> placed) override;
    void catchUp(std::function<void()> known) override;
    bool followsPrimary() const override;

protected:
    FollowedPasteboard() = default;
    // The settings of this pasteboard's client: its change notices reach this object.
    platform::SelectionClient::Settings clientSettings(std::size_t readLimit);
    // The client made with clientSettings(), followed from now on.
    void attach(std::unique_ptr<platform::SelectionClient> client);
    // Runs `call` on the main thread, after the change notices posted before it; dropped once the object
    // is gone.
    void onMain(std::function<void()> call);

private:
    void deliver();

    // Lives on the main thread; the posted calls are dropped once it is gone.
    QObject mainThread_;
    std::function<void(const Contents&)> changed_;
    std::unique_ptr<platform::SelectionClient> client_;
};

}  // namespace fernlatch::menu
