// The window the popover's view lives in: a frameless popup that opens under the tray icon, or at the
// pointer when the tray does not say where its icon is, takes the size its view asks for (again whenever
// the view's layout changes), stays on the screen and gives the view the keyboard.
//
//     PopoverHost host(std::move(content));
//     host.toggle(tray.geometry());            // opens under the icon, or closes
//     host.setPinned(true);                    // a drag is on its way: outside clicks keep it open
//
// Transient while not pinned: a popup that holds the pointer and the keyboard, so that a click outside it
// (in this program or another) or Escape closes it. Pinned, it is a plain window above the others that
// holds nothing, so a drag from another program can reach it, and only close() closes it. On Wayland the
// desktop places it (no global coordinates there), and a focus taken by another window stands for the
// outside click. Main thread only.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <memory>

namespace fernlatch::menu {

class PopoverHost : public QWidget {
public:
    // The space between the icon's edge and the popover.
    static constexpr int gap = 4;

    explicit PopoverHost(std::unique_ptr<QWidget> content);

    // Where a popover of `size` opens inside `screen`: centred under `anchor` (above it when the icon
    // sits at the bottom of the screen), else with its top-left corner at `cursor`; moved inside the screen.
    static QPoint placement(QSize size, const QRect& anchor, QPoint cursor, const QRect& screen);

    // Shows it at its place for `anchor` (empty: the icon's place is unknown); nothing when it is shown.
    void showAt(const QRect& anchor);
    void toggle(const QRect& anchor);

    void setPinned(bool pinned);
    bool pinned() const { return pinned_; }

    QWidget* content() const { return content_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Sizes it to its view and puts it at its place for the anchor and pointer it was shown for.
    void place();

    QWidget* content_;  // a child
    bool pinned_ = false;
    QRect anchor_;
    QPoint cursor_;
};

}  // namespace fernlatch::menu
