/*
 * connect builds the pasteboard only when Qt runs on X, and joins it to an X11SelectionClient made
 * from Qt's own X connection. The client's heldHere callback hands work to the main thread through
 * onMain, and tellQtsOwn there reads Qt's clipboard data and passes it back to the client. x11_
 * keeps a plain pointer to the client, whose ownership attach moves into the base class.
 */
#include "FernLatchMenu/Services/X11Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include <utility>

namespace fernlatch::menu {

std::unique_ptr<X11Pasteboard> X11Pasteboard::connect(std::size_t readLimit) {
    // qGuiApp is null before a QGuiApplication exists, and the X11 native interface is null on
    // other platforms.
    const auto* x11 = qGuiApp == nullptr ? nullptr : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) return nullptr;
    std::unique_ptr<X11Pasteboard> pasteboard(new X11Pasteboard(readLimit));
    X11Pasteboard* followed = pasteboard.get();
    auto client = platform::X11SelectionClient::connect(
        pasteboard->clientSettings(readLimit),
        {.resources = platform::X11SelectionClient::resourcesOf(x11->connection()),
         .heldHere = [followed](platform::Selection selection, std::uint64_t order) {
             // The callback only schedules work on the main thread, the one thread where Qt's
             // clipboard is read.
             followed->onMain([followed, selection, order] { followed->tellQtsOwn(selection, order); });
         }});
    // When the client cannot connect, the half-built pasteboard is dropped and null is returned.
    if (client == nullptr) return nullptr;
    // The pointer is taken before the unique_ptr is moved away into attach.
    pasteboard->x11_ = client.get();
    pasteboard->attach(std::move(client));
    return pasteboard;
}

void X11Pasteboard::tellQtsOwn(platform::Selection selection, std::uint64_t order) {
    const QClipboard::Mode mode =
        selection == platform::Selection::clipboard ? QClipboard::Clipboard : QClipboard::Selection;
    QClipboard& clipboard = *QGuiApplication::clipboard();
    const bool owns = mode == QClipboard::Clipboard ? clipboard.ownsClipboard() : clipboard.ownsSelection();
    // Qt gave it up meanwhile: the change that followed is being read already.
    if (!owns) return;
    // The `order` received is handed back unchanged, with Qt's data read up to readLimit_.
    x11_->tellHeldHere(selection, order, selectionContentOf(clipboard.mimeData(mode), readLimit_));
}

}  // namespace fernlatch::menu
