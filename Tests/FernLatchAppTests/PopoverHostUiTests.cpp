#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "FernLatchMenu/Tray/PopoverHost.h"
#include "FernLatchMenu/Tray/X11FocusWatch.h"
#include "SupportQt/Waiting.h"
#include "SupportQt/X11Windows.h"

// After the Qt headers, whose names Xlib's macros would replace.
#include <X11/Xlib.h>

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitMs;
using fernlatch::testing::waitUntil;

// A view that asks for a fixed size, as the popover's view asks for its content's.
class SizedView : public QWidget {
public:
    explicit SizedView(QSize size) : size_(size) {}
    QSize sizeHint() const override { return size_; }

private:
    QSize size_;
};

TEST(PopoverHostUiTests, AViewTallerThanTheScreenScrollsInsideIt) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        int height;
        bool scrolls;
    };
    for (const Case& c : {Case{area.height() / 2, false}, Case{area.height() * 3, true}}) {
        SCOPED_TRACE(c.height);
        PopoverHost host(std::make_unique<SizedView>(QSize(360, c.height)));
        host.showAt(QRect());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, waitMs));
        EXPECT_TRUE(area.contains(host.geometry())) << "outside the screen";
        EXPECT_EQ(host.content()->size(), QSize(360, c.height));
        QScrollBar* bar = host.scrollArea()->verticalScrollBar();
        EXPECT_EQ(bar->isVisible(), c.scrolls);
        EXPECT_EQ(host.height(), c.scrolls ? area.height() : c.height);
        if (c.scrolls) {
            EXPECT_EQ(bar->maximum(), c.height - host.scrollArea()->viewport()->height());
            EXPECT_EQ(host.scrollArea()->viewport()->width(), 360) << "the view is narrowed by its scroll bar";
        }
        host.close();
    }
}

// Another program's window on the test's X server (xmessage), titled `title`.
class OtherWindow {
public:
    explicit OtherWindow(const QString& title) {
        program_.start(QStringLiteral("xmessage"), {QStringLiteral("-title"), title, title});
        const auto shown = windows_.waitForWindow(title.toStdString());
        if (!shown) throw std::runtime_error("xmessage showed no window: is x11-utils installed?");
        window = *shown;
    }
    ~OtherWindow() {
        program_.kill();
        program_.waitForFinished();
    }

    unsigned long window = 0;

private:
    QProcess program_;
    testing::X11Windows windows_;
};

// Gives `window` the X focus (0: none, as a Wayland compositor leaves it when it gives the focus to a
// Wayland window), and hands the program the events that the move brought.
void focus(unsigned long window) {
    Display* display = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
    XSetInputFocus(display, window == 0 ? None : window, RevertToNone, CurrentTime);
    XSync(display, False);
    QCoreApplication::processEvents();
}

// Lets the X focus rest where it is for longer than the watch waits before it believes it.
void restFocus() {
    QTest::qWait(static_cast<int>(2 * X11FocusWatch::settleTime.count()));
}

// As an X client of a Wayland session, the popover may be shown without the focus (GNOME gives none to a
// window that opens while its overview shows): a Wayland window taking the focus, which the popover never
// had to lose, still closes it, unless it is pinned for a drag. The focus passing through none on its way
// to another X window (as sway's XWayland moves it) closes nothing.
TEST(PopoverHostUiTests, AsAnXClientOfAWaylandSessionItClosesWhenAWaylandWindowTakesTheFocusItNeverHad) {
    qputenv("WAYLAND_DISPLAY", "wayland-of-the-test");
    PopoverHost host(std::make_unique<SizedView>(QSize(360, 200)));
    qunsetenv("WAYLAND_DISPLAY");
    OtherWindow other(QStringLiteral("Another app"));
    host.setAttribute(Qt::WA_ShowWithoutActivating);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, waitMs));
    ASSERT_FALSE(host.isActiveWindow());

    host.setPinned(true);
    focus(other.window);
    focus(0);
    restFocus();
    EXPECT_TRUE(host.isVisible()) << "closed while pinned for a drag";
    host.setPinned(false);
    focus(other.window);
    focus(0);
    focus(other.window);
    restFocus();
    EXPECT_TRUE(host.isVisible()) << "closed by the focus passing through none";
    focus(0);
    EXPECT_TRUE(waitUntil([&] { return !host.isVisible(); })) << "stayed open";
}

}  // namespace
}  // namespace fernlatch::menu
