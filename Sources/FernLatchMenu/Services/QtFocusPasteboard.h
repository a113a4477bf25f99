// The clipboard as Qt's own clipboard reaches it, for a desktop that offers nothing better: a Wayland
// desktop with neither a data-control manager nor an X display it bridges, which shows its clipboard only
// to the program with the keyboard focus (and an X display without XFixes, which shows it always).
//
//     QtFocusPasteboard pasteboard(ClipboardService::readLimit);   // after QApplication
//
// Each change, and each arrival of the focus, is read once, on the main thread (Qt reads there, within its
// own wait for the owner); a burst of them is read once. On Wayland the content is `unseen` from the moment
// no window of the program has the focus, so an older text never stands for what was copied since. Setting
// it reports whether the program had the focus to set it. It follows no primary selection, so every content
// is of order 0. Main thread only.
#pragma once

#include <QObject>

#include <cstddef>
#include <functional>

#include "FernLatchCore/Pasteboard.h"

namespace fernlatch::menu {

class QtFocusPasteboard : public QObject, public Pasteboard {
public:
    explicit QtFocusPasteboard(std::size_t readLimit);

    void follow(std::function<void(const Contents&)> changed) override;
    void place(const std::string& text, std::function<void(bool placed)> placed) override;
    // Qt tells each change as it comes: what follows every read already posted.
    void catchUp(std::function<void()> known) override;
    bool followsPrimary() const override { return false; }

private:
    void readLater();
    void read();

    std::size_t readLimit_;
    std::function<void(const Contents&)> changed_;
    bool readPosted_ = false;
};

}  // namespace fernlatch::menu
