/*
 * Checks DeviceTile through its main button, optional remove button, hover state, border and text
 * labels. Each test builds a tile from a name, a detail line, selected and busy flags, a main
 * action and a remove action, either of which may be empty. It lays the tile out and inspects
 * accessibility, geometry or pixels of a render at scale 2. Hover is driven by events sent
 * straight to the tile, not by moving a pointer.
 */
#include <QApplication>
#include <QEnterEvent>
#include <QTest>
#include <gtest/gtest.h>

#include "DesignTesting.h"
#include "FernLatchMenu/DesignSystem/DeviceTile.h"
#include "FernLatchMenu/DesignSystem/Palette.h"
#include "FernLatchMenu/DesignSystem/SelectableButton.h"
#include "Ostrel/ElidedLabel.h"

namespace fernlatch::menu {
namespace {

using namespace testing;

// The event goes to the given widget only, not to its children, so the tests expect hover tracking
// on the tile itself.
void hover(QWidget& widget, bool inside) {
    if (inside) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(&widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&widget, &leave);
    }
}

TEST(DeviceTileUi, MainButtonIsOneNamedButtonThatRunsTheAction) {
    int clicks = 0;
    // Selected but not busy; the fifth argument is the click action and the empty sixth gives no
    // remove action.
    DeviceTile selected("Pixel 8", "Android 14", true, false, [&] { ++clicks; }, {});
    layOut(selected);
    QAccessibleInterface* main = accessible(selected.mainButton());
    // Name, detail and a selected suffix are joined into one name, so the face reads as a single
    // button with no children.
    EXPECT_EQ(main->text(QAccessible::Name), "Pixel 8, Android 14, selected");
    EXPECT_EQ(main->role(), QAccessible::Button);
    EXPECT_TRUE(main->state().selected);
    EXPECT_EQ(main->childCount(), 0);
    // The whole face takes clicks, the gap between badge and text included.
    QTest::mouseClick(selected.mainButton(), Qt::LeftButton, {}, QPoint(31, 14));
    EXPECT_EQ(clicks, 1);

    DeviceTile plain("Pixel 8", "Android 14", false, true, {}, {});
    // Without selection the suffix is dropped.
    EXPECT_EQ(accessible(plain.mainButton())->text(QAccessible::Name), "Pixel 8, Android 14");
    EXPECT_FALSE(accessible(plain.mainButton())->state().selected);
}

TEST(DeviceTileUi, RemoveButtonIsThereOnlyWithARemoveActionAndNamesThePhoneAsPlainText) {
    int removals = 0;
    DeviceTile removable("<b>Work</b> phone", "Android 13", false, false, {}, [&] { ++removals; });
    DeviceTile fixed("<b>Work</b> phone", "Android 13", false, false, {}, {});
    layOut(removable);
    layOut(fixed);
    ASSERT_NE(removable.removeButton(), nullptr);
    EXPECT_EQ(fixed.removeButton(), nullptr);
    // The markup in the name shows as literal characters in both tool tip and accessible name.
    EXPECT_EQ(shownToolTip(*removable.removeButton()), "Remove <b>Work</b> phone");
    EXPECT_EQ(accessible(removable.removeButton())->text(QAccessible::Name), "Remove <b>Work</b> phone");
    QTest::mouseClick(removable.removeButton(), Qt::LeftButton);
    EXPECT_EQ(removals, 1);

    // Trailing padding: 6 pt after the remove button, 12 pt after the text without one.
    EXPECT_EQ(removable.width() - removable.removeButton()->geometry().right() - 1, 6);
    EXPECT_EQ(fixed.width() - fixed.mainButton()->geometry().right() - 1, 12);
    EXPECT_EQ(removable.removeButton()->size(), QSize(18, 18));
    // The first ElidedLabel is the name, which keeps its markup verbatim.
    const auto* name = fixed.mainButton()->findChild<ostrel::ElidedLabel*>();
    EXPECT_EQ(name->text(), "<b>Work</b> phone");
}

TEST(DeviceTileUi, HoveringAnywhereTurnsTheRemoveButtonToTheDangerColours) {
    AppearanceScope light(Appearance::light);
    DeviceTile tile("Pixel 8", "Android 14", false, false, {}, [] {});
    layOut(tile);
    // 2.5 pt in from the left edge of the 18 pt button, at its mid-height of 9.
    const QPointF buttonEdge = tile.removeButton()->geometry().topLeft() + QPointF(2.5, 9);
    expectNear(pixelAt(renderAt(tile, 2.0, Qt::white), buttonEdge), Theme::control.resolved());
    // Hovering the tile, not the button, turns the button's colour to the danger tint. Leaving
    // restores the control colour.
    hover(tile, true);
    EXPECT_TRUE(tile.isHovering());
    expectNear(pixelAt(renderAt(tile, 2.0, Qt::white), buttonEdge), Theme::dangerTint.resolved());
    hover(tile, false);
    EXPECT_FALSE(tile.isHovering());
    expectNear(pixelAt(renderAt(tile, 2.0, Qt::white), buttonEdge), Theme::control.resolved());
}

TEST(DeviceTileUi, TheBorderShowsSelectionAndIsThickerWhileBusy) {
    struct Case {
        bool selected;
        bool busy;
        qreal width;
    };
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        AppearanceScope pinned(appearance);
        const QColor background = Theme::windowBg.resolved();
        for (const Case c :
             {Case{true, true, 2}, Case{true, false, 1.5}, Case{false, true, 0.5}, Case{false, false, 0.5}}) {
            SCOPED_TRACE(::testing::Message() << "selected " << c.selected << " busy " << c.busy);
            DeviceTile tile("Pixel 8", "Android 14", c.selected, c.busy, {}, {});
            layOut(tile);
            EXPECT_EQ(tile.borderWidth(), c.width);
            const QImage image = renderAt(tile, 2.0, background);
            const qreal middle = tile.height() / 2.0;
            // The accent tint is translucent, so the expected fill is that tint composited over
            // the background by its own alpha.
            const QColor fill =
                c.selected ? blend(Theme::accentTint.resolved(), background, Theme::accentTint.resolved().alphaF())
                           : Theme::card.resolved();
            // 0.75 pt falls inside any selected border, which is at least 1.5 wide.
            if (c.selected) expectNear(pixelAt(image, {0.75, middle}), Theme::accent.resolved());
            // The device pixel from 1.5 to 2 pt: border when busy, fill otherwise.
            expectNear(pixelAt(image, {1.5, middle}), c.selected && c.busy ? Theme::accent.resolved() : fill);
            // 3 pt lies past every border width, so only fill shows.
            expectNear(pixelAt(image, {3, middle}), fill);
        }
    }
}

TEST(DeviceTileUi, LongTextsEndInAnEllipsisWithinTheColumn) {
    DeviceTile tile("A phone whose name is far too long for any tile", "Android 14", false, false, {}, {});
    layOut(tile);
    const auto labels = tile.mainButton()->findChildren<ostrel::ElidedLabel*>();
    // Two labels in child order: the name, then the detail line.
    ASSERT_EQ(labels.size(), 2);
    EXPECT_LE(labels[0]->width(), DeviceTile::textColumnWidth);
    // U+2026 is the horizontal ellipsis, so the name was cut to fit the column.
    EXPECT_TRUE(labels[0]->shownText().endsWith(QChar(0x2026))) << labels[0]->shownText().toStdString();
    // The short detail fits and is shown unchanged.
    EXPECT_EQ(labels[1]->shownText(), "Android 14");
}

}  // namespace
}  // namespace fernlatch::menu
