/*
 * These tests exercise `HostedWindow`, which builds its top-level window only on `show()`, wraps a
 * view made by a factory, places the window from an "x y w h" frame stored in a `DefaultsStore`
 * under `frameKey(name)`, and is counted by `DockPresence` while open. Each test gets its own
 * temporary home and defaults file. The fixture records every view the factory builds as a
 * `QPointer`, so tests can see when a view is deleted. After each test the fixture flushes
 * deferred deletes and checks that no window is still counted open, so every test must close or
 * destroy what it shows. The cases cover reading and fitting saved frames, fixed versus resizable
 * sizes, closing from the keyboard, reopening, minimising, a user close, `onClose` destroying its
 * owner, and destruction while open.
 */
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "DesktopPlatform/DockPresence.h"
#include "Ostrel/HostedWindow.h"
#include "Platform/DefaultsStore.h"
#include "Support/TempHome.h"
#include "SupportQt/Waiting.h"

namespace ostrel {
namespace {

using fernlatch::testing::waitMs;

using fernlatch::platform::DefaultsStore;
using fernlatch::platform::DockPresence;
using fernlatch::testing::TempHome;

const QSize settingsSize(820, 540);
const QSize welcomeSize(720, 500);

class HostedWindowUiTests : public ::testing::Test {
protected:
    // `home_` is declared before `defaults_`, so it is constructed first and `configHome()` is
    // valid here.
    HostedWindowUiTests() : defaults_(home_.configHome() / "FernLatch" / "defaults.json") {}

    ~HostedWindowUiTests() override {
        // Windows released by a close are deleted on the next turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Fails any test that leaves a hosted window shown.
        EXPECT_EQ(DockPresence::openCount(), 0);
    }

    // A hosted window whose every built view is remembered, newest last.
    std::unique_ptr<HostedWindow> makeWindow(QSize size, const QString& name, bool resizable = false) {
        // The factory records the view before handing over ownership; the `QPointer` becomes null
        // once the label is deleted along with its window.
        return std::make_unique<HostedWindow>(
            size, name, resizable,
            [this] {
                auto view = std::make_unique<QLabel>(QStringLiteral("view"));
                views_.emplace_back(view.get());
                return view;
            },
            defaults_);
    }

    void saveFrame(const QString& name, const char* frame) {
        defaults_.setString(HostedWindow::frameKey(name).toStdString(), frame);
    }

    // Waits until the window is exposed so its geometry reflects the placement; a timeout is
    // recorded as a failure, but the geometry is still returned.
    static QRect shown(const HostedWindow& hosted) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(hosted.window(), waitMs));
        return hosted.window()->geometry();
    }

    // Available geometry of the primary screen, which excludes areas such as the taskbar.
    static QRect screenArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    TempHome home_;
    DefaultsStore defaults_;
    std::vector<QPointer<QWidget>> views_;
};

TEST_F(HostedWindowUiTests, FixedWindowsTakeTheSavedCornerButKeepTheirOwnSize) {
    struct Case {
        QSize size;
        const char* name;
    };
    for (const auto& [size, name] : {Case{settingsSize, "FernLatchSettings"}, Case{welcomeSize, "FernLatchWelcome"}}) {
        SCOPED_TRACE(name);
        // The saved 300×200 size is ignored: a fixed window takes only the corner (40, 60), and
        // its minimum and maximum sizes both equal its own size.
        saveFrame(name, "40 60 300 200");
        auto hosted = makeWindow(size, name);
        hosted->show();
        EXPECT_EQ(shown(*hosted), QRect(QPoint(40, 60), size));
        EXPECT_EQ(hosted->window()->minimumSize(), size);
        EXPECT_EQ(hosted->window()->maximumSize(), size);
        hosted->close();
    }
}

TEST_F(HostedWindowUiTests, WithoutAUsableSavedFrameTheWindowOpensCentred) {
    // Each entry must fall back to centring: no saved frame, an empty string, three numbers, a
    // non-number, a zero width, and a corner far off the screen.
    const char* frames[] = {nullptr, "", "40 60 300", "40 sixty 300 200", "40 60 0 200", "-5000 -5000 820 540"};
    for (const char* frame : frames) {
        SCOPED_TRACE(frame ? frame : "none");
        if (frame) saveFrame("FernLatchSettings", frame);
        auto hosted = makeWindow(settingsSize, "FernLatchSettings");
        hosted->show();
        QRect geometry = shown(*hosted);
        EXPECT_EQ(geometry.size(), settingsSize);
        // A tolerance of 1 allows for rounding when the centre is derived from odd widths.
        EXPECT_LE(std::abs(geometry.center().x() - screenArea().center().x()), 1);
        EXPECT_LE(std::abs(geometry.center().y() - screenArea().center().y()), 1);
        hosted->close();
        // Removing the key after each close, which saves a frame, keeps the next case from opening
        // at that saved frame.
        defaults_.remove(HostedWindow::frameKey("FernLatchSettings").toStdString());
    }
}

TEST_F(HostedWindowUiTests, ResizableWindowTakesTheSavedFrameButNotBelowItsOwnSize) {
    saveFrame("Resizable", "30 20 900 600");
    auto hosted = makeWindow(welcomeSize, "Resizable", true);
    hosted->show();
    // A resizable window takes the saved size 900×600, but its minimum stays at its own size.
    EXPECT_EQ(shown(*hosted), QRect(30, 20, 900, 600));
    EXPECT_EQ(hosted->window()->minimumSize(), welcomeSize);
    hosted->close();

    // This is written after `close()`, which saves the window's frame, so it overwrites that
    // frame. The 100×100 size is below the minimum, so the window reopens at 720×500 and keeps the
    // corner (30, 20).
    saveFrame("Resizable", "30 20 100 100");
    hosted->show();
    EXPECT_EQ(shown(*hosted), QRect(QPoint(30, 20), welcomeSize));
    hosted->close();
}

// A frame saved on a larger screen, or at a smaller scale (a corner at x 1000 at 1× is still on a 1280 pt
// wide screen at 1.5×, but the window would not be), opens wholly on the screen that holds its corner.
TEST_F(HostedWindowUiTests, ASavedFrameIsFittedToTheScreenItOpensOn) {
    const QRect area = screenArea();
    // `QRect` right() and bottom() are inclusive, so this is one past the bottom-right pixel. For
    // example, with "past the right edge", a window 820 wide is shifted until its x is
    // farCorner.x() − 820 and it ends at the screen edge.
    const QPoint farCorner(area.right() + 1, area.bottom() + 1);
    struct Case {
        const char* what;
        QSize size;
        bool resizable;
        QRect saved;
        QRect opened;
    };
    const Case cases[] = {
        {"past the right edge", settingsSize, false, QRect(area.right() - 200, area.top() + 100, 820, 540),
         QRect(QPoint(farCorner.x() - 820, area.top() + 100), settingsSize)},
        {"past the bottom edge", welcomeSize, false, QRect(area.left() + 30, area.bottom() - 100, 720, 500),
         QRect(QPoint(area.left() + 30, farCorner.y() - 500), welcomeSize)},
        {"past both", welcomeSize, false, QRect(area.right() - 10, area.bottom() - 10, 720, 500),
         QRect(farCorner - QPoint(720, 500), welcomeSize)},
        {"larger than the screen", welcomeSize, true,
         QRect(area.left() + 40, area.top() + 40, area.width() + 300, area.height() + 300), area},
        {"on the screen", settingsSize, false, QRect(area.left() + 40, area.top() + 60, 820, 540),
         QRect(area.left() + 40, area.top() + 60, 820, 540)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("Fitted");
        // Written in the same "x y w h" form that `saveFrame` uses.
        defaults_.setString(HostedWindow::frameKey(name).toStdString(), QStringLiteral("%1 %2 %3 %4")
                                                                            .arg(c.saved.x())
                                                                            .arg(c.saved.y())
                                                                            .arg(c.saved.width())
                                                                            .arg(c.saved.height())
                                                                            .toStdString());
        auto hosted = makeWindow(c.size, name, c.resizable);
        hosted->show();
        EXPECT_EQ(shown(*hosted), c.opened);
        // `frameGeometry` includes the window decorations, so the decorated window must fit inside
        // the available area too.
        EXPECT_TRUE(area.contains(hosted->window()->frameGeometry()));
        hosted->close();
    }
}

// Escape and Ctrl+W close a hosted window as its close button does: its frame is saved and onClose runs.
TEST_F(HostedWindowUiTests, EscapeAndCtrlWCloseTheWindow) {
    // The modifiers are wrapped in `KeyboardModifiers` so both pairs have the same type and the
    // initializer list can deduce it.
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Escape, Qt::KeyboardModifiers(Qt::NoModifier)},
                                         std::pair{Qt::Key_W, Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
        SCOPED_TRACE(key);
        auto hosted = makeWindow(settingsSize, "FernLatchSettings");
        int closes = 0;
        hosted->setOnClose([&] { ++closes; });
        hosted->show();
        // The window has to be active for the key click to reach it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(hosted->window(), waitMs));
        const QPoint corner = screenArea().topLeft() + QPoint(20, 30);
        // The window is moved after it is shown, so the saved frame has to carry this new corner.
        hosted->window()->move(corner);
        // The key is sent to the focus widget if there is one, otherwise to the window itself.
        QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : hosted->window(), key,
                        modifiers);
        EXPECT_EQ(closes, 1);
        EXPECT_FALSE(hosted->isVisible());
        EXPECT_EQ(defaults_.string(HostedWindow::frameKey("FernLatchSettings").toStdString()),
                  QStringLiteral("%1 %2 820 540").arg(corner.x()).arg(corner.y()).toStdString());
    }
}

TEST_F(HostedWindowUiTests, ShowMakesOneWindowAndEachReopeningANewOneWhereTheLastClosed) {
    auto hosted = makeWindow(settingsSize, "FernLatchSettings");
    EXPECT_FALSE(hosted->isVisible());
    EXPECT_EQ(hosted->window(), nullptr);
    EXPECT_TRUE(views_.empty());

    // The first `show()` builds the window and one view. A second `show()` on an open window
    // reuses both and does not count it twice.
    hosted->show();
    QPointer<QWidget> first = hosted->window();
    hosted->show();
    EXPECT_EQ(hosted->window(), first);
    EXPECT_EQ(views_.size(), 1u);
    EXPECT_EQ(DockPresence::openCount(), 1);
    EXPECT_TRUE(hosted->isVisible());
    EXPECT_EQ(first->windowTitle(), QString());

    shown(*hosted);
    hosted->window()->move(123, 77);
    int closes = 0;
    hosted->setOnClose([&] { ++closes; });
    // Closing runs `onClose` once, drops the window pointer and releases the presence count. The
    // widget itself is deleted only when deferred deletes are flushed.
    hosted->close();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(hosted->isVisible());
    EXPECT_EQ(hosted->window(), nullptr);
    EXPECT_EQ(DockPresence::openCount(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(views_.front().isNull());

    // Closing a hosted window that is already closed does not run `onClose` again.
    hosted->close();
    EXPECT_EQ(closes, 1);

    // Reopening builds a new view and places the window at the corner it had when it last closed,
    // (123, 77).
    hosted->show();
    EXPECT_EQ(views_.size(), 2u);
    EXPECT_FALSE(views_.back().isNull());
    EXPECT_EQ(shown(*hosted), QRect(QPoint(123, 77), settingsSize));
    hosted->close();
    EXPECT_EQ(closes, 2);
}

TEST_F(HostedWindowUiTests, PresenceCountsOpenWindowsAcrossMinimiseAndUserClose) {
    auto settings = makeWindow(settingsSize, "FernLatchSettings");
    auto welcome = makeWindow(welcomeSize, "FernLatchWelcome");
    auto neverShown = makeWindow(welcomeSize, "Never");

    // Closing a window that was never shown leaves the count unchanged.
    neverShown->close();
    EXPECT_EQ(DockPresence::openCount(), 0);

    settings->show();
    welcome->show();
    EXPECT_EQ(DockPresence::openCount(), 2);

    // A minimised window is still open: counted once, visible, and brought back by show().
    settings->window()->showMinimized();
    EXPECT_TRUE(settings->isVisible());
    settings->show();
    // `show()` restores a minimised window rather than building a new one.
    EXPECT_FALSE(settings->window()->windowState() & Qt::WindowMinimized);
    EXPECT_EQ(DockPresence::openCount(), 2);

    // Closed by the user, as with the title bar's close button.
    bool welcomeClosed = false;
    welcome->setOnClose([&] { welcomeClosed = true; });
    // Closing the widget directly takes the same path as `close()`: `onClose` runs and the count
    // drops.
    welcome->window()->close();
    EXPECT_TRUE(welcomeClosed);
    EXPECT_FALSE(welcome->isVisible());
    EXPECT_EQ(DockPresence::openCount(), 1);

    settings->close();
    EXPECT_EQ(DockPresence::openCount(), 0);
}

TEST_F(HostedWindowUiTests, OnCloseMayDestroyTheHostedWindow) {
    auto welcome = makeWindow(welcomeSize, "FernLatchWelcome");
    // `onClose` resets the `unique_ptr` that owns this hosted window while its own `close()` is
    // running; the test checks that this completes and the count is released.
    welcome->setOnClose([&] { welcome.reset(); });
    welcome->show();
    welcome->close();
    EXPECT_EQ(welcome, nullptr);
    EXPECT_EQ(DockPresence::openCount(), 0);
}

TEST_F(HostedWindowUiTests, DestroyingAnOpenHostedWindowReleasesItAndSavesItsFrame) {
    auto settings = makeWindow(settingsSize, "FernLatchSettings");
    bool closed = false;
    settings->setOnClose([&] { closed = true; });
    settings->show();
    shown(*settings);
    settings->window()->move(50, 70);
    QPointer<QWidget> window = settings->window();
    // Destroying an open hosted window does not run `onClose`, but it releases the count and saves
    // the frame "50 70 820 540"; the window is deleted once deferred deletes are flushed.
    settings.reset();
    EXPECT_FALSE(closed);
    EXPECT_EQ(DockPresence::openCount(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(defaults_.string(HostedWindow::frameKey("FernLatchSettings").toStdString()), "50 70 820 540");
}

}  // namespace
}  // namespace ostrel
