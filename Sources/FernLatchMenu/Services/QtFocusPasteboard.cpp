/*
 * Follows Qt's clipboard by turning each clipboard change and each focus change into one read
 * posted to the main queue, which hands the content, or an unseen state, to the callback given to
 * follow(). place() sets the text through Qt and answers whether the desktop took it, once the
 * read of its own change is queued.
 */
#include "FernLatchMenu/Services/QtFocusPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QWindow>

#include <utility>

#include "DesktopPlatform/MainQueue.h"
#include "FernLatchMenu/Services/FollowedPasteboard.h"

namespace fernlatch::menu {

namespace {

// Off Wayland the clipboard is always visible; on Wayland only while a window of the program has
// the focus.
bool seesClipboard() {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ||
           QGuiApplication::focusWindow() != nullptr;
}

}  // namespace

QtFocusPasteboard::QtFocusPasteboard(std::size_t readLimit) : readLimit_(readLimit) {
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { readLater(); });
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] { readLater(); });
}

void QtFocusPasteboard::follow(std::function<void(const Contents&)> changed) {
    changed_ = std::move(changed);
    readLater();
}

void QtFocusPasteboard::readLater() {
    // Only the first change since the last read posts one, so a burst is read once; read() clears
    // the flag before reading, so a change during the callback posts a fresh read.
    if (std::exchange(readPosted_, true)) return;
    platform::MainQueue::post(this, [this] { read(); });
}

void QtFocusPasteboard::read() {
    readPosted_ = false;
    if (!changed_) return;
    Contents now;
    // Without the focus the old text is not reported; the state says unseen so no stale content
    // stands for the clipboard.
    if (seesClipboard()) {
        now.clipboard = pasteboardContent(
            selectionContentOf(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard), readLimit_));
    } else {
        now.clipboard.state = PasteboardContent::State::unseen;
    }
    changed_(now);
}

void QtFocusPasteboard::place(const std::string& text, std::function<void(bool placed)> placed) {
    // A Wayland compositor takes a selection only from the client with the focus; Qt keeps its own copy
    // either way, so the focus is what tells.
    const bool seen = seesClipboard();
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(text));
    QClipboard& clipboard = *QGuiApplication::clipboard();
    clipboard.setMimeData(data, QClipboard::Clipboard);
    // Ownership alone is not enough on Wayland, so it counts only when the focus was there before
    // setting.
    const bool took = clipboard.ownsClipboard() && seen;
    // After the read of the change it made.
    readLater();
    // Posted after readLater(), so the caller's answer comes after the read of this change has
    // run.
    platform::MainQueue::post(this, [placed = std::move(placed), took] { placed(took); });
}

void QtFocusPasteboard::catchUp(std::function<void()> known) {
    platform::MainQueue::post(this, std::move(known));
}

}  // namespace fernlatch::menu
