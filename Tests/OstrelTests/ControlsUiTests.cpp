/*
 * Renders the kit's controls and checks their pixels, sizes, palettes and accessibility interfaces
 * against the design's numbers. Most tests pin an appearance with AppearanceScope (and motion with
 * MotionScope), size the widget with layOut, render it with renderAt at a device scale over a
 * known background, and then read colours with pixelAt at points in widget coordinates. Expected
 * colours are Theme tokens resolved in the pinned appearance, passed through blend wherever an
 * opacity applies, and compared with expectNear within a tolerance sized for antialiasing. Tests
 * that need real focus, key presses or screen geometry show a window and wait for it first.
 */
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "ColourChecks.h"
#include "KitRendering.h"
#include "Ostrel/ButtonStyles.h"
#include "Ostrel/CardSurface.h"
#include "Ostrel/DisabledLook.h"
#include "Ostrel/ElidedLabel.h"
#include "Ostrel/IconTile.h"
#include "Ostrel/KitAccessible.h"
#include "Ostrel/Painting.h"
#include "Ostrel/RowDivider.h"
#include "Ostrel/SettingsGroup.h"
#include "Ostrel/SettingsRow.h"
#include "Ostrel/StatusPill.h"
#include "Ostrel/ThemeLabel.h"
#include "Ostrel/ThemePalette.h"
#include "Ostrel/ThemeToggle.h"
#include "SupportQt/Waiting.h"

namespace ostrel {
namespace {

using fernlatch::testing::waitMs;
using fernlatch::testing::waitUntil;

using fernlatch::platform::Appearance;
using testing::AppearanceScope;
using testing::blend;
using testing::expectNear;
using testing::layOut;
using testing::MotionScope;
using testing::pixelAt;
using testing::renderAt;

// Tests that depend on the appearance run once in light and once in dark.
constexpr std::initializer_list<Appearance> bothAppearances{Appearance::light, Appearance::dark};

// The lowest row of ink in an image, -1 when there is none.
int lowestInkRow(const QImage& image, const QColor& background) {
    // Scans upward from the bottom row and returns the first row holding any pixel that differs
    // from the background; the comparison is exact, so faint antialiased pixels count as ink.
    for (int y = image.height() - 1; y >= 0; --y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) != background) return y;
        }
    }
    return -1;
}

// A control Qt draws with the kit's palette looks switched off while it is: its text and its check mark
// in the dimmed ink, in both appearances, never in the ink of one that takes clicks.
TEST(ThemePaletteUi, ADisabledControlIsDrawnInTheDimmedInk) {
    for (const Appearance appearance : bothAppearances) {
        SCOPED_TRACE(appearance == Appearance::light ? "light" : "dark");
        // For the rest of this iteration, resolved() returns this appearance's colours.
        const AppearanceScope scope(appearance);
        QCheckBox box(QStringLiteral("Include technical details"));
        box.setChecked(true);
        useThemePalette(&box);
        // These are the roles Qt's styles take control text from; the disabled group has to hold
        // the tertiary ink.
        for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
            EXPECT_EQ(box.palette().color(QPalette::Active, role), Theme::ink.resolved());
            EXPECT_EQ(box.palette().color(QPalette::Disabled, role), Theme::inkTertiary.resolved());
        }
        layOut(box);
        const QImage enabled = renderAt(box, 1.0, Theme::windowBg.resolved());
        box.setEnabled(false);
        const QImage disabled = renderAt(box, 1.0, Theme::windowBg.resolved());
        // The test only requires that the disabled render differs from the enabled one.
        EXPECT_NE(enabled, disabled);
    }
}

// At the sizes desktops give their interface font, a line of camera names draws its underscores and
// descenders whole: as low in its own height as in a canvas with room to spare below.
TEST(ElidedLabelUi, ItsLineHoldsTheUnderscoresAndDescendersOfItsFont) {
    // Saved so it can be restored at the end, because setFont changes the font for the whole
    // application and every later test.
    const QFont desktop = QApplication::font();
    const QColor background = Theme::windowBg.resolved();
    for (const qreal points : {8.0, 9.0, 10.0, 11.0, 12.0}) {
        QFont font = desktop;
        font.setPointSizeF(points);
        QApplication::setFont(font);
        // The last token is one of the test's own, not one of Theme's, at 13 pt demibold.
        for (const FontToken token : {Theme::meta, Theme::caption, Theme::body, FontToken{13, QFont::DemiBold}}) {
            SCOPED_TRACE(::testing::Message() << points << " pt desktop, " << token.size << " pt text");
            const QString name = QStringLiteral("IMG_20261214_0041_beach.jpg");
            ElidedLabel label(name, themeFont(token), Theme::ink);
            layOut(label, label.sizeHint());
            // The label is exactly one line high, and that line is at least as tall as the font's
            // metrics.
            EXPECT_EQ(label.height(), label.lineHeight());
            EXPECT_GE(label.lineHeight(), label.fontMetrics().height());
            // A canvas three lines high, with the text drawn at its ascent, leaves plenty of room
            // below; its lowest ink row is the row the label has to reach inside its own height.
            QImage roomy(label.width(), label.height() * 3, QImage::Format_ARGB32);
            roomy.fill(background);
            {
                QPainter painter(&roomy);
                painter.setFont(label.font());
                painter.setPen(Theme::ink.resolved());
                painter.drawText(QPoint(0, label.fontMetrics().ascent()), name);
            }
            const int wanted = lowestInkRow(roomy, background);
            ASSERT_GE(wanted, 0);
            // If the label clipped its bottom, its lowest ink would sit higher (a smaller y) than
            // in the roomy canvas.
            EXPECT_EQ(lowestInkRow(renderAt(label, 1.0, background), background), wanted) << "cut at the bottom";
        }
    }
    QApplication::setFont(desktop);
}

// A reader hears a label with the whole text, however short the screen shows it.
TEST(ElidedLabelUi, IsALabelNamedByItsWholeText) {
    const QString name = QStringLiteral("Holiday in the mountains, day 3 (edited).mov");
    ElidedLabel label(name, themeFont(Theme::meta), Theme::inkSecondary, Qt::ElideMiddle);
    // At 80 wide this name has to be elided, which the next line ensures, so the name check below
    // is meaningful.
    layOut(label, QSize(80, label.sizeHint().height()));
    ASSERT_NE(label.shownText(), name);
    QAccessibleInterface* seen = QAccessible::queryAccessibleInterface(&label);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->role(), QAccessible::StaticText);
    EXPECT_EQ(seen->text(QAccessible::Name), name);
    // The interface obtained earlier reports the new text, with no need to query again.
    label.setText(QStringLiteral("notes.txt"));
    EXPECT_EQ(seen->text(QAccessible::Name), QStringLiteral("notes.txt"));
}

TEST(ThemeToggleUi, IsFortyByTwentyFourWithTheKnobCentredAtTwelveOffAndTwentyEightOn) {
    EXPECT_EQ(ThemeToggleStyle::size, QSize(40, 24));
    // With a track 24 high, the knob centres sit 12 from each end of the 40-wide track: x 12 when
    // off, 28 when on.
    EXPECT_EQ(ThemeToggleStyle::knobCentre(0), QPointF(12, 12));
    EXPECT_EQ(ThemeToggleStyle::knobCentre(1), QPointF(28, 12));

    for (const Appearance appearance : bothAppearances) {
        AppearanceScope scope(appearance);
        for (const bool on : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "dark " << (appearance == Appearance::dark) << " on " << on);
            ThemeToggle toggle;
            toggle.setChecked(on);
            layOut(toggle);
            EXPECT_EQ(toggle.size(), QSize(40, 24));
            const QColor background = Theme::windowBg.resolved();
            const QImage image = renderAt(toggle, 2.0, background);
            const QColor track = (on ? Theme::accent : Theme::toggleOff).resolved();
            const QPointF knob = ThemeToggleStyle::knobCentre(on ? 1 : 0);
            const QPointF otherEnd = ThemeToggleStyle::knobCentre(on ? 0 : 1);
            // The knob is white at its centre, and the opposite end shows the track colour for
            // this state.
            expectNear(pixelAt(image, knob), Qt::white);
            expectNear(pixelAt(image, otherEnd), track);
            // Inside the knob's edge it is still white; just past it the track shows.
            expectNear(pixelAt(image, knob + QPointF(8.5, 0)), Qt::white, 4);
            // At the end away from the knob and 2.5 below the top, the track is filled almost to
            // its edge.
            expectNear(pixelAt(image, QPointF(20, 2.5) + QPointF(on ? -12 : 12, 0)), track);
        }
    }
}

// The focus mark lies outside the track, so that it shows on the accent of a switch that is on as well as
// on the grey of one that is off; it shows for a focus the keyboard moved there, and goes with the focus.
TEST(ThemeToggleUi, ItsFocusMarkIsAnAccentRingOutsideTheTrackOnOrOff) {
    for (const Appearance appearance : bothAppearances) {
        AppearanceScope scope(appearance);
        for (const bool on : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "dark " << (appearance == Appearance::dark) << " on " << on);
            QWidget window;
            auto* row = new QHBoxLayout(&window);
            row->setContentsMargins(10, 10, 10, 10);
            // A focusable widget before the switch, so that Tab moves focus onto it as the
            // keyboard would.
            auto* before = new StyledButton(QStringLiteral("Before"), PrimaryButtonStyle{24, 12});
            auto* toggle = new ThemeToggle;
            toggle->setChecked(on);
            row->addWidget(before);
            row->addWidget(toggle);
            window.show();
            window.activateWindow();
            // Focus and key events only take effect in an active window.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window, waitMs));
            before->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(before, Qt::Key_Tab);
            ASSERT_TRUE(toggle->hasFocus());

            // Half way across the ring, 2 pt above the track's top edge and 2 pt left of its left end.
            const QPoint above = toggle->mapTo(&window, QPoint(20, -2));
            const QPoint left = toggle->mapTo(&window, QPoint(-2, 12));
            const QImage focused = window.grab().toImage();
            // The ring is thin and antialiased, so a wide tolerance of 40 is used.
            expectNear(focused.pixelColor(above), Theme::accent.resolved(), 40);
            expectNear(focused.pixelColor(left), Theme::accent.resolved(), 40);
            // The track inside keeps its own colour: no ring is drawn over it.
            expectNear(focused.pixelColor(toggle->mapTo(&window, QPoint(on ? 8 : 32, 4))),
                       (on ? Theme::accent : Theme::toggleOff).resolved(), 40);

            toggle->clearFocus();
            const QImage unfocused = window.grab().toImage();
            // Once focus is gone the ring point changes colour, so the ring is drawn only while
            // the switch has focus.
            EXPECT_NE(unfocused.pixelColor(above), focused.pixelColor(above));
        }
    }
}

TEST(ThemeToggleUi, ClicksFlipItAndADisabledSwitchIgnoresThem) {
    ThemeToggle toggle;
    layOut(toggle);
    QSignalSpy toggled(&toggle, &QAbstractButton::toggled);
    // Clicks at (3,20) and (38,2), near the corners of the 40×24 rectangle, still count, so the
    // whole widget takes clicks and not only the rounded track.
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(3, 20));
    EXPECT_TRUE(toggle.isChecked());
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(38, 2));
    EXPECT_FALSE(toggle.isChecked());
    EXPECT_EQ(toggled.count(), 2);

    toggle.setEnabled(false);
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(20, 12));
    EXPECT_FALSE(toggle.isChecked());
    // A disabled switch neither changes state nor emits toggled, so the count stays at 2.
    EXPECT_EQ(toggled.count(), 2);
}

// A check box: the one role with two states that the desktop's accessibility bus carries from Qt.
TEST(ThemeToggleUi, AssistiveTechnologySeesOneCheckBoxWhoseValueIsOnOrOff) {
    ThemeToggle toggle;
    toggle.setAccessibleName(QStringLiteral("Play a sound"));
    QAccessibleInterface* seen = QAccessible::queryAccessibleInterface(&toggle);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->role(), QAccessible::CheckBox);
    EXPECT_EQ(seen->text(QAccessible::Name), QStringLiteral("Play a sound"));
    // One element with no children: the track and the knob are not exposed separately.
    EXPECT_EQ(seen->childCount(), 0);
    EXPECT_TRUE(seen->state().checkable);
    EXPECT_FALSE(seen->state().checked);
    EXPECT_EQ(seen->text(QAccessible::Value), QStringLiteral("off"));

    toggle.setChecked(true);
    EXPECT_TRUE(seen->state().checked);
    EXPECT_EQ(seen->text(QAccessible::Value), QStringLiteral("on"));

    // The toggle action flips the switch through the accessibility interface, back to off.
    seen->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(toggle.isChecked());
    EXPECT_EQ(seen->text(QAccessible::Value), QStringLiteral("off"));
}

TEST(ThemeToggleUi, MovesTheKnobAtOnceWithReducedMotionAndOverTheAnimationOtherwise) {
    {
        // With motion reduced, the click moves the knob straight to 1.0 and no animation starts.
        MotionScope reduced(false);
        ThemeToggle toggle;
        layOut(toggle);
        toggle.click();
        EXPECT_FALSE(toggle.isAnimating());
        EXPECT_EQ(toggle.knobPosition(), 1.0);
    }
    {
        // With motion on, just after the click the knob is still short of 1.0, and it gets there
        // once the animation ends.
        MotionScope animated(true);
        ThemeToggle toggle;
        layOut(toggle);
        toggle.click();
        EXPECT_TRUE(toggle.isAnimating());
        EXPECT_LT(toggle.knobPosition(), 1.0);
        EXPECT_TRUE(waitUntil([&] { return !toggle.isAnimating(); }));
        EXPECT_EQ(toggle.knobPosition(), 1.0);
    }
}

// One row of the opacity table: make returns a new widget that the test takes ownership of, probe
// is a point in widget coordinates inside the plain fill, and fill is the token expected there
// before dimming.
struct OpacityCase {
    const char* name;
    std::function<QWidget*()> make;
    bool enabled;
    bool down;
    qreal opacity;
    QPointF probe;  // a point of the control's plain fill
    const Color* fill;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const OpacityCase& c, std::ostream* os) {
    *os << c.name;
}

// Shared by every secondary case, so all four draw the same button and differ only in state.
const SecondaryButtonStyle secondaryStyle{28, 12, Theme::danger, Color::fixed(0xFFFFFF), QFont::Medium};

class DisabledLookUi : public ::testing::TestWithParam<OpacityCase> {};

// The expected pixel is the fill drawn at the case's opacity over white; for example, pressed and
// disabled uses 0.8 × disabledOpacity.
TEST_P(DisabledLookUi, DrawsTheControlAtItsOpacityOverTheBackground) {
    const OpacityCase& c = GetParam();
    AppearanceScope light(Appearance::light);
    std::unique_ptr<QWidget> widget(c.make());
    widget->setEnabled(c.enabled);
    // down only applies to buttons; every case that sets it is a StyledButton.
    if (auto* button = qobject_cast<QAbstractButton*>(widget.get())) button->setDown(c.down);
    layOut(*widget);
    const QColor background(Qt::white);
    const QImage image = renderAt(*widget, 2.0, background);
    expectNear(pixelAt(image, c.probe), blend(c.fill->resolved(), background, c.opacity));
}

// A case a row.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Kit, DisabledLookUi,
    ::testing::Values(
        OpacityCase{"switchEnabled", [] { return new ThemeToggle; }, true, false, 1.0, {33, 12}, &Theme::toggleOff},
        OpacityCase{"switchDisabled", [] { return new ThemeToggle; }, false, false, disabledOpacity, {33, 12},
                    &Theme::toggleOff},
        OpacityCase{"secondaryEnabled", [] { return new StyledButton("Remove", secondaryStyle); }, true, false, 1.0,
                    {4, 14}, &Theme::danger},
        OpacityCase{"secondaryPressed", [] { return new StyledButton("Remove", secondaryStyle); }, true, true, 0.8,
                    {4, 14}, &Theme::danger},
        OpacityCase{"secondaryDisabled", [] { return new StyledButton("Remove", secondaryStyle); }, false, false,
                    disabledOpacity, {4, 14}, &Theme::danger},
        OpacityCase{"secondaryPressedAndDisabled", [] { return new StyledButton("Remove", secondaryStyle); }, false,
                    true, 0.8 * disabledOpacity, {4, 14}, &Theme::danger}),
    [](const ::testing::TestParamInfo<OpacityCase>& param) { return std::string(param.param.name); });
// clang-format on

TEST(PrimaryButtonUi, DisabledFillIsDrawnAtFortyFivePercentOverItsGlow) {
    AppearanceScope light(Appearance::light);
    QWidget holder;
    auto* layout = new QVBoxLayout(&holder);
    layout->setContentsMargins(10, 10, 10, 10);
    auto* button = new StyledButton("Add a phone", PrimaryButtonStyle{30, 13});
    layout->addWidget(button);
    layOut(holder);
    EXPECT_EQ(button->height(), 30);
    const QColor background(Qt::white);
    const QColor accent = Theme::accent.resolved();
    const QPointF inFill = button->pos() + QPointF(4, 15);
    // Enabled, the fill at 4 pt in and halfway down is plain accent.
    expectNear(pixelAt(renderAt(holder, 2.0, background), inFill), accent);
    // The glow shows under the button's bottom edge.
    const QColor belowEnabled = pixelAt(renderAt(holder, 2.0, background), button->pos() + QPointF(20, 30.5));
    // Something darker than near-white lies below the bottom edge, which is the glow.
    EXPECT_LT(belowEnabled.red(), 0xF0);

    button->setEnabled(false);
    // The glow (accent at 35 %) lies under the button and is dimmed with it.
    const QColor underFill = blend(accent, background, 0.35 * disabledOpacity);
    expectNear(pixelAt(renderAt(holder, 2.0, background), inFill), blend(accent, underFill, disabledOpacity), 4);
}

TEST(IconTileUi, CornerRadiusIsTwentyNineHundredthsOfTheSizeAndIsDrawnSo) {
    struct Case {
        int size;
        qreal radius;
    };
    for (const Case c : {Case{28, 8.12}, Case{40, 11.6}}) {
        SCOPED_TRACE(c.size);
        // 0.29 × 28 = 8.12 and 0.29 × 40 = 11.6.
        EXPECT_NEAR(IconTile::cornerRadius(c.size), c.radius, 1e-9);
        // A pad around the tile gives its shadow room, as a row does.
        QWidget holder;
        auto* layout = new QVBoxLayout(&holder);
        layout->setContentsMargins(4, 4, 4, 4);
        auto* tile = new IconTile("iphone", Theme::Tile::blue, c.size, c.size / 2);
        layout->addWidget(tile);
        layOut(holder);
        const QImage image = renderAt(holder, 2.0, Qt::white);
        const QPointF corner = tile->pos();
        // Along the top-left diagonal: just outside the arc is background, just inside is the tile.
        const qreal outside = c.radius - (c.radius + 0.8) / std::sqrt(2.0);
        const qreal inside = c.radius - (c.radius - 0.8) / std::sqrt(2.0);
        expectNear(pixelAt(image, corner + QPointF(outside, outside)), Qt::white, 8);
        // The blue tile has little red, so red below 0x80 shows the point is on the tile.
        EXPECT_LT(pixelAt(image, corner + QPointF(inside, inside)).red(), 0x80);
    }
}

TEST(RowDividerUi, IsOneDevicePixelHighAtAnyScaleAndStartsUnderTheTitles) {
    EXPECT_EQ(RowDivider::thickness(1), 1.0);
    // Thickness is 1/scale points, which is always one device pixel.
    EXPECT_EQ(RowDivider::thickness(2), 0.5);
    for (const Appearance appearance : bothAppearances) {
        AppearanceScope scope(appearance);
        for (const qreal scale : {1.0, 2.0}) {
            SCOPED_TRACE(::testing::Message() << "scale " << scale);
            RowDivider divider;
            layOut(divider, QSize(200, 1));
            const QColor card = Theme::card.resolved();
            const QImage image = renderAt(divider, scale, card);
            // The 1-pt-high divider renders one pixel high at scale 1 and two at scale 2.
            ASSERT_EQ(image.height(), static_cast<int>(scale));
            const QColor line = image.pixelColor(static_cast<int>(100 * scale), 0);
            const QColor hairline = Theme::hairline.resolved();
            // The line is the hairline colour drawn at its own alpha over the card.
            expectNear(line, blend(hairline, card, hairline.alphaF()));
            EXPECT_NE(line.rgb(), card.rgb());
            // Every device row below the first stays card colour, so only one device row is drawn.
            for (int row = 1; row < image.height(); ++row) EXPECT_EQ(image.pixelColor(100, row).rgb(), card.rgb());
            EXPECT_EQ(image.pixelColor(static_cast<int>(53 * scale), 0).rgb(), card.rgb());
            // The line starts at 54 pt, card colour at 53 and line at 54; 54 is the settings row's
            // title x (14 + 28 + 12).
            EXPECT_EQ(image.pixelColor(static_cast<int>(54 * scale), 0).rgb(), line.rgb());
        }
    }
}

// A button the program paints itself, as a reader finds it; Qt's own buttons keep Qt's interface.
TEST(KitAccessibleUi, AButtonThatIsPaintedHereIsReadByItsNameStatesAndActionsInScreenPixels) {
    installKitAccessibility();  // as the programs do once their application is made
    // Without a meta object of its own, as some of the program's buttons are: Qt's factory, asked first
    // were it not installed last, would take it for a plain QAbstractButton.
    struct Painted : QAbstractButton {
        void paintEvent(QPaintEvent*) override {}
    };
    QWidget host;
    auto* button = new Painted;
    button->setParent(&host);
    button->setText(QStringLiteral("Q&A folder"));
    button->setGeometry(10, 20, 80, 30);
    host.resize(120, 80);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, waitMs));
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });

    QAccessibleInterface* seen = QAccessible::queryAccessibleInterface(button);
    // The cast only succeeds if the interface is the kit's own ButtonAccessible.
    ASSERT_NE(dynamic_cast<ButtonAccessible*>(seen), nullptr);
    EXPECT_EQ(seen->role(), QAccessible::Button);
    EXPECT_EQ(seen->text(QAccessible::Name), QStringLiteral("Q&A folder")) << "drawn as it is: no mnemonic";
    button->setAccessibleName(QStringLiteral("Choose the folder"));
    EXPECT_EQ(seen->text(QAccessible::Name), QStringLiteral("Choose the folder"));
    // Not checkable yet; after setCheckable it reports checkable and checked and offers toggle
    // alongside press.
    EXPECT_FALSE(seen->state().checkable);
    EXPECT_EQ(seen->actionInterface()->actionNames().first(), QAccessibleActionInterface::pressAction());
    // Pressing through the interface emits clicked exactly once.
    seen->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);
    button->setCheckable(true);
    button->setChecked(true);
    EXPECT_TRUE(seen->state().checkable);
    EXPECT_TRUE(seen->state().checked);
    EXPECT_TRUE(seen->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    EXPECT_EQ(seen->rect(), screenPixels(*button));
    // The rect is in device pixels: 80×30 points times the widget's device pixel ratio.
    EXPECT_EQ(screenPixels(*button).size(), QSize(80, 30) * button->devicePixelRatioF());

    QPushButton qts(QStringLiteral("Qt's own"));
    // Qt's own buttons don't get the kit's interface.
    EXPECT_EQ(dynamic_cast<ButtonAccessible*>(QAccessible::queryAccessibleInterface(&qts)), nullptr);
}

TEST(ThemeLabelUi, ANameOfAnyLengthNeverLeavesTheLastWordAloneOnALine) {
    const QString bound = QString::fromUtf8("\u00A0");
    struct Case {
        QString text;
        QString joined;
    };
    // The last space before the last word becomes a no-break space; text with a trailing space, a
    // single word or nothing at all comes back unchanged.
    const Case cases[] = {
        {QStringLiteral("Ada's Pixel 8 Pro is paired"), "Ada's Pixel 8 Pro is" + bound + "paired"},
        {QStringLiteral(" is paired"), " is" + bound + "paired"},
        {QStringLiteral("Pixel "), QStringLiteral("Pixel ")},
        {QStringLiteral("Pixel"), QStringLiteral("Pixel")},
        {QString(), QString()},
    };
    for (const Case& c : cases) EXPECT_EQ(withoutLoneLastWord(c.text), c.joined) << c.text.toStdString();

    // Wrapped where the last word would go alone, the last line holds both words.
    const QString title = QStringLiteral("Text from Ada's Pixel 8 Pro of the blue kind is on your clipboard");
    ThemeLabel label(withoutLoneLastWord(title), themeFont(13, QFont::DemiBold), Theme::ink);
    label.setWordWrap(true);
    const QFontMetrics metrics(label.font());
    // Wide enough for every word but the last: without the binding, "clipboard" would wrap onto a
    // line alone, but with it "your" goes down as well.
    const int width = metrics.horizontalAdvance(title.left(title.lastIndexOf(' '))) + 2;  // all but the last word
    QTextLayout layout(label.text(), label.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QString lastLine;
    // Lays out every line at that width and keeps the text of the last one.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lastLine = label.text().mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    EXPECT_EQ(lastLine, "your" + bound + "clipboard");
}

TEST(SectionLabelUi, ShowsUpperCaseWithoutChangingTheCallersString) {
    AppearanceScope light(Appearance::light);
    const QString title = QStringLiteral("Receiving files");
    ThemeLabel styled(title, QFont(), Theme::ink);
    applySectionLabelStyle(styled);
    // The style leaves the text as given and upper-cases it only through the font's
    // capitalisation.
    EXPECT_EQ(styled.text(), title);
    EXPECT_EQ(styled.color(), Theme::inkSecondary);

    QFont plainCapitals = styled.font();
    plainCapitals.setCapitalization(QFont::MixedCase);
    ThemeLabel capitals(title.toUpper(), plainCapitals, Theme::inkSecondary);
    layOut(styled);
    layOut(capitals, styled.size());
    // Identical pixels to a mixed-case font showing the upper-cased string, at the same size.
    EXPECT_EQ(renderAt(styled, 2.0, Qt::white), renderAt(capitals, 2.0, Qt::white));
}

TEST(SettingsRowUi, GrowsWithAWrappedHintAndKeepsTheTrailingControlAtTheRightEdge) {
    AppearanceScope light(Appearance::light);
    auto* plainToggle = new ThemeToggle;
    SettingsRow plain("bell.fill", Theme::Tile::red, "Notify", std::nullopt, plainToggle);
    layOut(plain, QSize(420, plain.sizeHint().height()));
    EXPECT_EQ(plain.hintLabel(), nullptr);
    // Without a hint, the row is 50 high, written as 11 + 28 + 11.
    EXPECT_EQ(plain.sizeHint().height(), 11 + 28 + 11);

    auto* toggle = new ThemeToggle;
    const QString hint = QStringLiteral(
        "Files that phones send are saved in this folder, and each one gets a "
        "notice when it has arrived completely.");
    SettingsRow row("folder.fill", Theme::Tile::blue, "Receive folder", hint, toggle);
    // Lets the row be laid out at 360 wide, and totalHeightForWidth then gives its height with the
    // hint wrapped at that width.
    row.setMinimumWidth(0);
    const int height = row.layout()->totalHeightForWidth(360);
    layOut(row, QSize(360, height));
    ASSERT_NE(row.hintLabel(), nullptr);
    EXPECT_EQ(row.hintLabel()->text(), hint);
    EXPECT_GT(height, plain.sizeHint().height());
    // The hint label is at least about two lines high, so it did wrap.
    EXPECT_GT(row.hintLabel()->height(), QFontMetrics(row.hintLabel()->font()).height() * 2 - 1);
    // geometry().right() is x + width − 1, so this puts the toggle's edge 14 from the row's right
    // edge.
    EXPECT_EQ(toggle->geometry().right(), 360 - 14 - 1);
    EXPECT_GE(toggle->x() - (row.hintLabel()->geometry().right() + 1), 8);
    // The title starts at 54: 14, then the 28 tile, then 12.
    EXPECT_EQ(row.titleLabel()->x(), 14 + 28 + 12);
}

TEST(SettingsGroupUi, PutsTheSectionLabelEightPointsAboveACardOfRadiusTwelve) {
    AppearanceScope light(Appearance::light);
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(20, 20, 20, 20);
    auto* group = new SettingsGroup(
        "General",
        {new SettingsRow("power", Theme::Tile::gray, "Open at login", std::nullopt, new ThemeToggle), new RowDivider,
         new SettingsRow("bell.fill", Theme::Tile::red, "Notify", std::nullopt, new ThemeToggle)});
    column->addWidget(group);
    layOut(page, QSize(440, page.sizeHint().height()));
    EXPECT_EQ(group->titleLabel()->text(), QStringLiteral("General"));
    EXPECT_EQ(group->titleLabel()->font().capitalization(), QFont::AllUppercase);
    // bottom() is the last row of the title, so + 1 reaches its edge, and + 8 is the gap above the
    // card.
    EXPECT_EQ(group->card()->y(), group->titleLabel()->geometry().bottom() + 1 + 8);
    EXPECT_EQ(group->card()->radius(), 12);
    // Two rows of 50 with the 1-high divider between them.
    EXPECT_EQ(group->card()->height(), 50 + 1 + 50);

    // The card's shadow falls below the group's own rectangle, into the page around it.
    const QColor background = Theme::windowBg.resolved();
    const QImage image = renderAt(page, 2.0, background);
    const QPoint cardBottom = group->card()->mapTo(&page, QPoint(200, group->card()->height()));
    // 0.75 below the card the page is darkened by the shadow, while 6 below it is plain background
    // again.
    EXPECT_LT(pixelAt(image, QPointF(cardBottom) + QPointF(0, 0.75)).red(), background.red() - 2);
    EXPECT_EQ(pixelAt(image, QPointF(cardBottom) + QPointF(0, 6)).rgb(), background.rgb());
}

TEST(StatusPillUi, IsTwentyHighWithTheDotThenTheCheckThenTheText) {
    AppearanceScope light(Appearance::light);
    StatusPill plain("Up to date", StatusPill::Kind::success, false);
    StatusPill withCheck("Up to date", StatusPill::Kind::success, true);
    StatusPill withAll("Up to date", StatusPill::Kind::neutral, true, Theme::danger);
    // Every variant is 20 high; adding the check adds 8 + 4 to the width, and adding the dot and
    // the check adds 6 + 4 + 8 + 4.
    EXPECT_EQ(plain.sizeHint().height(), 20);
    EXPECT_EQ(withAll.sizeHint().height(), 20);
    EXPECT_EQ(withCheck.sizeHint().width(), plain.sizeHint().width() + 8 + 4);
    EXPECT_EQ(withAll.sizeHint().width(), plain.sizeHint().width() + 6 + 4 + 8 + 4);

    layOut(withAll);
    const QImage image = renderAt(withAll, 2.0, Qt::white);
    // The dot starts at 8 and is 6 wide, so its centre is at 11, halfway down the pill.
    expectNear(pixelAt(image, {8 + 3, 10}), Theme::danger.resolved(), 6);
    layOut(plain);
    expectNear(pixelAt(renderAt(plain, 2.0, Qt::white), {4, 10}), Theme::successTint.resolved());
    // At 4 pt in, the success pill shows successTint and the neutral pill shows the control fill.
    expectNear(pixelAt(image, {4, 10}), Theme::control.resolved());
}

// A shadow's picture is painted once for its look and may come from another caster's shadow of the same
// look: casters of one size show one shadow, and one dimmed or grown since shows its own.
TEST(ShadowBehindUi, AShadowShowsItsOwnCastersSizeAndStrength) {
    const QColor white(Qt::white);
    QWidget host;
    auto* first = new QWidget(&host);
    auto* second = new QWidget(&host);
    first->setGeometry(20, 20, 100, 50);
    second->setGeometry(160, 20, 100, 50);
    const Shadow shadow{Color::fixed(0x000000, 0.5), 8, 4};
    new ShadowBehind(first, shadow, 10);
    auto* secondShadow = new ShadowBehind(second, shadow, 10);
    qreal strength = 1.0;
    // The strength is read through this callback each time the shadow paints, so changing the
    // variable below is enough.
    secondShadow->setStrength([&strength] { return strength; });
    layOut(host, {300, 140});
    // Just under each caster's foot, where only its shadow paints.
    const auto under = [&](const QWidget* caster) {
        // 50 in and 4 below the caster's bottom-left corner; this point follows the caster when it
        // resizes.
        return pixelAt(renderAt(host, 1.0, white), caster->geometry().bottomLeft() + QPointF(50, 4));
    };
    const QColor full = under(first);
    ASSERT_LT(full.lightness(), white.lightness()) << "no shadow under the caster";
    // Two casters of the same size and look show the same shadow.
    EXPECT_EQ(under(second), full);

    strength = 0.3;
    const QColor dimmed = under(second);
    // At 0.3 the shadow is lighter than at full strength but still darker than white.
    EXPECT_GT(dimmed.lightness(), full.lightness());
    EXPECT_LT(dimmed.lightness(), white.lightness());

    strength = 1.0;
    second->resize(100, 70);
    // Lets the resize be delivered before rendering.
    QApplication::processEvents();
    EXPECT_EQ(under(second), full) << "the shadow keeps its smaller picture";
    // The first caster's shadow is unaffected by the second caster growing.
    EXPECT_EQ(under(first), full);
}

}  // namespace
}  // namespace ostrel
