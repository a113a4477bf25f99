#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include "FernLatchMenu/Tray/PopoverHost.h"

namespace fernlatch::menu {
namespace {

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
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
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

}  // namespace
}  // namespace fernlatch::menu
