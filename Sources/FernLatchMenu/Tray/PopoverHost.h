// The window the popover's view lives in: a frameless window that opens under the tray icon, or at the
// pointer when the tray does not say where its icon is, takes the size its view asks for (again whenever
// the view's layout changes), stays on the screen and gives the view the keyboard. A view taller than the
// screen's free area is shown as tall as that area and scrolls, its scroll bar beside it.
//
//     PopoverHost host(std::move(content));
//     host.toggle(tray.geometry());            // opens under the icon, or closes
//     host.setPinned(true);                    // a drag is on its way: outside clicks keep it open
//
// A tool window above the others, not a popup: screen readers read a program's windows, and Qt leaves
// its popups out of what it tells them. It follows the keyboard rule (Ostrel/KeyboardRule.h): Return and
// Space press the focused control, Escape and Ctrl+W close it. Transient while not pinned: while it has
// the keyboard it holds the pointer, so that a click outside it (in this program or another) closes it,
// as Escape does; a window it opened itself (an alert, the file picker) keeps it open, and has the
// pointer meanwhile. Pinned, it holds nothing, so a drag from another program can reach it, and only
// close() closes it. On Wayland, where a window neither places itself nor holds the pointer, the desktop
// places it, its size is fixed (so that a tiling compositor floats it instead of giving it half the
// screen), and another window taking the focus stands for the click outside; as an X client in a Wayland
// session, where a held pointer never sees a press on a Wayland window, the focus leaving closes it too,
// and so does a Wayland window taking the focus when the popover never had it (X11FocusWatch: GNOME gives
// no focus to a window that opens while its overview shows). Main thread only.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>

class QScrollArea;

namespace fernlatch::menu {

class X11FocusWatch;

class PopoverHost : public QWidget {
public:
    // The space between the icon's edge and the popover.
    static constexpr int gap = 4;

    explicit PopoverHost(std::unique_ptr<QWidget> content);
    ~PopoverHost() override;
    // The view's wish within its bounds; the window takes it unless the screen is lower.
    QSize sizeHint() const override;

    // Where a popover of `size` opens inside `screen`: centred under `anchor` (above it when the icon
    // sits at the bottom of the screen), else with its top-left corner at `cursor`; moved inside the screen.
    static QPoint placement(QSize size, const QRect& anchor, QPoint cursor, const QRect& screen);

    // Shows it at its place for `anchor` (empty: the icon's place is unknown); nothing when it is shown.
    // `activationToken` is the desktop's token for the action that asked for it (a press of the desktop's
    // shortcut, a command its launcher ran): a Wayland desktop gives the focus to a new window only with
    // one. Empty: none was given.
    void showAt(const QRect& anchor, const QString& activationToken = {});
    void toggle(const QRect& anchor);

    void setPinned(bool pinned);
    bool pinned() const { return pinned_; }

    QWidget* content() const { return content_; }
    // What holds the view and scrolls it when it is taller than the screen.
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // Sizes it to its view and puts it at its place for the anchor and pointer it was shown for.
    void place();
    // Holds the pointer while it is shown and transient, so that a press anywhere comes to it.
    void holdPointer(bool hold);
    // Whether `window` is one the popover opened (its transient parents lead here) or a modal one on the
    // way: the popover stays open under it.
    bool ownsWindow(const QWindow* window) const;
    void closeUnlessOwned(const QWindow* pressed);

    QWidget* content_;  // a child of scroll_
    QScrollArea* scroll_;
    bool pinned_ = false;
    QRect anchor_;
    QPoint cursor_;
    std::unique_ptr<X11FocusWatch> focusWatch_;  // an X client in a Wayland session
};

}  // namespace fernlatch::menu
