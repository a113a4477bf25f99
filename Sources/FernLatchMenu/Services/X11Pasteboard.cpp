#include "FernLatchMenu/Services/X11Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include <utility>

#include "DesktopPlatform/MainQueue.h"

namespace fernlatch::menu {

std::unique_ptr<X11Pasteboard> X11Pasteboard::connect(std::size_t readLimit) {
    const auto* x11 = qGuiApp == nullptr ? nullptr : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) return nullptr;
    const platform::X11SelectionClient::Resources qts = platform::X11SelectionClient::resourcesOf(x11->connection());
    std::unique_ptr<X11Pasteboard> pasteboard(new X11Pasteboard(readLimit));
    X11Pasteboard* followed = pasteboard.get();
    pasteboard->client_ = platform::X11SelectionClient::connect(
        {.readLimit = readLimit,
         .handOverWait = handOverWait,
         .onChange = [followed] { followed->clientChanged(); },
         .local = qts,
         .heldHere =
             [followed](platform::Selection selection, std::uint64_t order) {
                 platform::MainQueue::post(&followed->mainThread(),
                                           [followed, selection, order] { followed->tellQtsOwn(selection, order); });
             }});
    if (pasteboard->client_ == nullptr) return nullptr;
    return pasteboard;
}

// The client goes first: its thread tells this object.
X11Pasteboard::~X11Pasteboard() {
    client_.reset();
}

void X11Pasteboard::place(const std::string& text, std::function<void(bool placed)> placed) {
    client_->write(text, [this, placed = std::move(placed)](bool took) mutable {
        onMain([placed = std::move(placed), took] { placed(took); });
    });
}

void X11Pasteboard::catchUp(std::function<void()> known) {
    client_->sync([this, known = std::move(known)]() mutable { onMain(std::move(known)); });
}

std::array<platform::SelectionContent, 2> X11Pasteboard::takeContents() {
    return client_->take();
}

void X11Pasteboard::tellQtsOwn(platform::Selection selection, std::uint64_t order) {
    const QClipboard::Mode mode =
        selection == platform::Selection::clipboard ? QClipboard::Clipboard : QClipboard::Selection;
    QClipboard& clipboard = *QGuiApplication::clipboard();
    const bool owns = mode == QClipboard::Clipboard ? clipboard.ownsClipboard() : clipboard.ownsSelection();
    // Qt gave it up meanwhile: the change that followed is being read already.
    if (!owns) return;
    client_->tellHeldHere(selection, order, selectionContentOf(clipboard.mimeData(mode), readLimit_));
}

}  // namespace fernlatch::menu
