// An ordinary window for a tray program: made when first shown, gone again when closed.
//
//     ostrel::HostedWindow settings(QSize(820, 540), "FernLatchSettings", false,
//                                   [this] { return std::make_unique<SettingsView>(state_); });
//     settings.show();                       // makes the window and its view, brings it forward
//     settings.setOnClose([this] { ... });   // runs once each time the window closes
//     settings.setTitle("FernLatch Settings");  // what the task bar and window switcher show
//
// The object costs nothing until show(). Each show() after a close makes a new window around a newly
// built view; closing (by close() or by the user) saves the window's frame under its autosave name in the
// defaults store, counts it out of DockPresence, runs onClose and releases the window and view. A new
// window takes the saved frame's top-left corner; a fixed-size window keeps its own size, a resizable one
// takes the saved size too (never below its own, nor above the screen's free area). The frame is then
// fitted to the screen that holds that corner, so that a frame saved on a larger screen, or at a smaller
// scale, opens wholly on this one; once the desktop has framed the window, the fit is made again with its
// title bar. Without a usable saved frame (none, unreadable, or its corner on no screen now) the window
// opens centred on the primary screen. The window follows the keyboard rule (KeyboardRule.h): Escape and
// Ctrl+W close it as its close button does.
//
// A minimised window is still open: it is counted once, isVisible() stays true and show() restores it.
// onClose may destroy this object. Main thread only.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "Platform/DefaultsStore.h"

class QWidget;

namespace ostrel {

class HostedWindow {
public:
    using ContentFactory = std::function<std::unique_ptr<QWidget>()>;

    // `size` is the content size in points; `defaults` must outlive this object.
    HostedWindow(QSize size, QString autosaveName, bool resizable, ContentFactory makeContent,
                 fernlatch::platform::DefaultsStore& defaults = fernlatch::platform::DefaultsStore::standard());
    // Releases an open window without running onClose; it no longer counts as open.
    ~HostedWindow();

    HostedWindow(const HostedWindow&) = delete;
    HostedWindow& operator=(const HostedWindow&) = delete;

    void show();
    // Closes the window as the user would; nothing when there is none.
    void close();

    bool isVisible() const;
    // The window while it exists, else null.
    QWidget* window() const { return window_; }

    void setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }
    // The window's title, now and for every window made later; none by default.
    void setTitle(QString title);

    // The defaults key under which the frame of the window named `autosaveName` is kept.
    static QString frameKey(const QString& autosaveName);

private:
    void makeWindow();
    void placeWindow();
    void windowClosed();
    void release();
    std::optional<QRect> savedFrame() const;
    void saveFrame() const;

    const QSize size_;
    const QString autosaveName_;
    const bool resizable_;
    const ContentFactory makeContent_;
    fernlatch::platform::DefaultsStore& defaults_;
    std::function<void()> onClose_;
    QString title_;
    QWidget* window_ = nullptr;  // owned; released by release()
    bool counted_ = false;       // window_ is counted in DockPresence: from its first show until release()
};

}  // namespace ostrel
