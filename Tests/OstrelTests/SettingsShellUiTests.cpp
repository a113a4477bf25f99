/*
 * Exercises SettingsShell as a laid-out widget, with the light appearance pinned and the caller's
 * side played by Caller. Caller owns the selection the shell reads and writes, and records every
 * id the page and accessory builders are asked for. Each test builds a shell off screen at 820 by
 * 540 points, clicks a row or sets the selection, then checks what was built. It finds the shown
 * header and body by object name among visible widgets, and rows by their accessible name. The
 * last tests drive the version line through static bundle info and put the generated info back
 * when they finish.
 */
#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include "KitRendering.h"
#include "Ostrel/SettingsShell.h"
#include "Platform/AppIdentity.h"

namespace ostrel {
namespace {

using fernlatch::platform::Appearance;
using testing::AppearanceScope;
using testing::layOut;

// The caller's side of the shell: the selection it owns and what the builders were asked for.
struct Caller {
    // Set before make() so the first build already sees it; the binding below reads and writes
    // this field directly.
    QString selection;
    QStringList pageCalls;
    QStringList accessoryCalls;

    // Both lambdas capture this, so the shell must not outlive the Caller that made its binding.
    SettingsShell::Selection binding() {
        return {[this] { return selection; }, [this](const QString& id) { selection = id; }};
    }
    // Records each id asked for and returns a single label named "placeholder" whose text names
    // that id, so a test can tell which page the body holds.
    SettingsShell::PageBuilder pages() {
        return [this](const QString& id) {
            pageCalls << id;
            auto* label = new QLabel(QStringLiteral("page ") + id);
            label->setObjectName(QStringLiteral("placeholder"));
            return QList<QWidget*>{label};
        };
    }
    // The returned label lands in the header after the title and subtitle, as the third label a
    // test reads.
    SettingsShell::AccessoryBuilder accessories() {
        return [this](const QString& id) {
            accessoryCalls << id;
            auto* accessory = new QLabel(QStringLiteral("accessory ") + id);
            accessory->setObjectName(QStringLiteral("accessory"));
            return accessory;
        };
    }
};

// The title is the id upper-cased and doubles as the row's accessible name, e.g. page("general")
// gives title "GENERAL" and subtitle "About general".
SettingsPage page(const QString& id, bool showsHeader = true, bool startsGroup = false) {
    return {id,          id.toUpper(), QStringLiteral("About ") + id, QStringLiteral("info.circle"), Theme::Tile::blue,
            showsHeader, startsGroup};
}

class SettingsShellUi : public ::testing::Test {
protected:
    // Passing false gives an empty AccessoryBuilder. The fixed 820 by 540 size keeps the geometry
    // checks in the tests exact.
    std::unique_ptr<SettingsShell> make(QList<SettingsPage> pages, bool withAccessory = true) {
        auto shell =
            std::make_unique<SettingsShell>("FernLatch", std::move(pages), caller.binding(), caller.pages(),
                                            withAccessory ? caller.accessories() : SettingsShell::AccessoryBuilder{});
        layOut(*shell, QSize(820, 540));
        return shell;
    }

    // Returns the first button whose accessible name equals the title, or nullptr when there is
    // none.
    static QAbstractButton* row(SettingsShell& shell, const QString& title) {
        for (auto* button : shell.findChildren<QAbstractButton*>()) {
            if (button->accessibleName() == title) return button;
        }
        return nullptr;
    }
    // A highlighted row is a checked button, whatever the accessibility layer reports for it.
    static QList<QAbstractButton*> highlighted(SettingsShell& shell) {
        QList<QAbstractButton*> rows;
        for (auto* button : shell.findChildren<QAbstractButton*>()) {
            if (button->isChecked()) rows << button;
        }
        return rows;
    }
    static QWidget* header(SettingsShell& shell) { return visible(shell, QStringLiteral("pageHeader")); }
    static QWidget* body(SettingsShell& shell) { return visible(shell, QStringLiteral("pageBody")); }
    // Several widgets may carry the same name, so only a visible one counts; nullptr when none is
    // visible.
    static QWidget* visible(SettingsShell& shell, const QString& name) {
        for (auto* widget : shell.findChildren<QWidget*>(name)) {
            if (widget->isVisible()) return widget;
        }
        return nullptr;
    }

    // Declared before caller, so it is built first and dropped last, and every fixture test
    // renders in the light appearance.
    AppearanceScope light{Appearance::light};
    Caller caller;
};

TEST_F(SettingsShellUi, ClickingARowWritesTheBindingAndBuildsThatPageWithItsHeader) {
    caller.selection = "devices";
    auto shell = make({page("devices"), page("general")});
    // Building the shell asks each builder exactly once, for the selected id.
    EXPECT_EQ(caller.pageCalls, QStringList{"devices"});
    EXPECT_EQ(caller.accessoryCalls, QStringList{"devices"});

    QAbstractButton* general = row(*shell, "GENERAL");
    ASSERT_NE(general, nullptr);
    QTest::mouseClick(general, Qt::LeftButton, {}, QPoint(general->width() - 4, 4));
    QApplication::processEvents();
    EXPECT_EQ(caller.selection, "general");
    EXPECT_EQ(shell->selection(), "general");
    // A click builds the chosen page afresh; the earlier call stays in the record.
    EXPECT_EQ(caller.pageCalls, (QStringList{"devices", "general"}));
    EXPECT_EQ(highlighted(*shell), QList<QAbstractButton*>{general});

    QWidget* shownHeader = header(*shell);
    ASSERT_NE(shownHeader, nullptr);
    QStringList texts;
    for (auto* label : shownHeader->findChildren<QLabel*>()) texts << label->text();
    EXPECT_EQ(texts, (QStringList{"GENERAL", "About general", "accessory general"}));
    EXPECT_EQ(shownHeader->geometry().topLeft(), QPoint(0, 0));
    ASSERT_NE(qobject_cast<QScrollArea*>(body(*shell)), nullptr);
    auto* placeholder = body(*shell)->findChild<QLabel*>("placeholder");
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->text(), "page general");
    // The page content starts 32 points in from the body's left edge.
    EXPECT_EQ(placeholder->x(), 32);
}

TEST_F(SettingsShellUi, AssistiveTechnologySeesTheRowsAsButtonsAndTheSelectedOneAsSelected) {
    caller.selection = "devices";
    auto shell = make({page("devices"), page("general")});
    // Uses EXPECT rather than ASSERT because a fatal assertion cannot sit in a lambda that returns
    // a value.
    const auto seen = [&](const QString& title) {
        QAccessibleInterface* row = QAccessible::queryAccessibleInterface(this->row(*shell, title));
        EXPECT_NE(row, nullptr);
        return row;
    };
    for (const QString& title : {QStringLiteral("DEVICES"), QStringLiteral("GENERAL")}) {
        SCOPED_TRACE(title.toStdString());
        QAccessibleInterface* row = seen(title);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->role(), QAccessible::Button);
        EXPECT_EQ(row->text(QAccessible::Name), title);
        // Although the row buttons are checked, assistive technology sees them as selectable and
        // selected, never as checkable or checked.
        EXPECT_TRUE(row->state().selectable);
        EXPECT_EQ(row->state().selected, title == "DEVICES");
        EXPECT_FALSE(row->state().checkable);
        EXPECT_FALSE(row->state().checked);
    }

    // The accessibility press action selects the row the same way a mouse click does.
    seen("GENERAL")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QApplication::processEvents();
    EXPECT_EQ(caller.selection, "general");
    EXPECT_TRUE(seen("GENERAL")->state().selected);
    EXPECT_FALSE(seen("DEVICES")->state().selected);
}

TEST_F(SettingsShellUi, ASelectionThatMatchesNoPageHighlightsNothingAndScrollsThePageWithoutAHeader) {
    caller.selection = "missing";
    auto shell = make({page("devices"), page("general")});
    EXPECT_TRUE(highlighted(*shell).isEmpty());
    EXPECT_EQ(header(*shell), nullptr);
    EXPECT_TRUE(caller.accessoryCalls.isEmpty());
    ASSERT_NE(qobject_cast<QScrollArea*>(body(*shell)), nullptr);
    // An unknown id still goes to the page builder, but it gets no header and no accessory.
    EXPECT_EQ(caller.pageCalls, QStringList{"missing"});
}

TEST_F(SettingsShellUi, APageWithoutHeaderIsCentredWithoutAccessoryOrScrollView) {
    caller.selection = "welcome";
    auto shell = make({page("welcome", false)});
    EXPECT_EQ(header(*shell), nullptr);
    EXPECT_TRUE(caller.accessoryCalls.isEmpty());
    QWidget* shownBody = body(*shell);
    ASSERT_NE(shownBody, nullptr);
    EXPECT_EQ(qobject_cast<QScrollArea*>(shownBody), nullptr);
    auto* placeholder = shownBody->findChild<QLabel*>("placeholder");
    ASSERT_NE(placeholder, nullptr);
    const QRect inBody(placeholder->mapTo(shownBody, QPoint(0, 0)), placeholder->size());
    // A tolerance of 1 covers the integer halving of odd widths and heights.
    EXPECT_NEAR(inBody.center().x(), shownBody->width() / 2, 1);
    EXPECT_NEAR(inBody.center().y(), shownBody->height() / 2, 1);
}

TEST_F(SettingsShellUi, OnlyALaterPageThatStartsAGroupGetsTwelvePointsMoreAboveIt) {
    caller.selection = "a";
    auto shell = make({page("a", true, true), page("b"), page("c", true, true)});
    QAbstractButton* a = row(*shell, "A");
    QAbstractButton* b = row(*shell, "B");
    QAbstractButton* c = row(*shell, "C");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->height(), 34);
    // QRect::bottom() is top plus height minus 1, so subtracting 1 more leaves the empty gap: 2
    // points between ordinary rows.
    EXPECT_EQ(b->y() - a->geometry().bottom() - 1, 2);
    // The gap above c, a later row that starts a group, is 16 points; a also starts a group but
    // gets no extra gap because it comes first.
    EXPECT_EQ(c->y() - b->geometry().bottom() - 1, 16);
    EXPECT_EQ(a->mapTo(shell.get(), QPoint(0, 0)).x(), 12);
    // A row is inset 12 points from the shell's left and is 24 narrower than the sidebar, leaving
    // 12 points on each side.
    EXPECT_EQ(a->width(), SettingsShell::sidebarWidth - 24);
}

TEST_F(SettingsShellUi, TwoPagesWithOneIdAreBothHighlightedAndTheFirstIsShown) {
    caller.selection = "same";
    SettingsPage second = page("same");
    second.title = "SECOND";
    second.subtitle = "the second";
    auto shell = make({page("same"), second});
    // Both rows with the id "same" are checked, while the header takes the title of the first page
    // in the list.
    EXPECT_EQ(highlighted(*shell).size(), 2);
    ASSERT_NE(header(*shell), nullptr);
    EXPECT_EQ(header(*shell)->findChildren<QLabel*>().front()->text(), "SAME");
}

TEST_F(SettingsShellUi, WithoutAnAccessoryTheHeaderShowsOnlyTitleAndSubtitle) {
    caller.selection = "general";
    auto shell = make({page("general")}, false);
    ASSERT_NE(header(*shell), nullptr);
    // Without an accessory builder the header holds exactly the title and subtitle labels.
    EXPECT_EQ(header(*shell)->findChildren<QLabel*>().size(), 2);
}

TEST_F(SettingsShellUi, ARefreshReadsTheBindingTheCallerChanged) {
    caller.selection = "devices";
    auto shell = make({page("devices"), page("general")});
    caller.selection = "general";
    // refresh() reads the getter again and rebuilds the page for the new id.
    shell->refresh();
    EXPECT_EQ(highlighted(*shell), QList<QAbstractButton*>{row(*shell, "GENERAL")});
    EXPECT_EQ(caller.pageCalls.back(), "general");
}

// Row titles sit inside buttons, whose own text colour must not win over the theme's ink.
TEST(SettingsShellAppearance, DrawsTheRowTitlesInInkInBothAppearances) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        AppearanceScope scope(appearance);
        Caller caller;
        caller.selection = "general";
        SettingsShell shell("FernLatch", {page("devices"), page("general")}, caller.binding(), caller.pages());
        layOut(shell, QSize(820, 540));
        // Renders at scale 2 over magenta, so any pixel the text leaves uncovered is far from ink.
        const QImage image = testing::renderAt(shell, 2.0, Qt::magenta);
        const QColor ink = Theme::ink.resolved();
        for (auto* label : shell.findChildren<QLabel*>()) {
            if (label->text() != "DEVICES" && label->text() != "GENERAL") continue;
            // Skips labels with the same text that are not row titles, such as a header title, by
            // requiring a button as the direct parent.
            if (qobject_cast<QAbstractButton*>(label->parentWidget()) == nullptr) continue;
            SCOPED_TRACE(label->text().toStdString());
            // The text pixel closest to ink is ink itself where a stroke covers a whole device pixel.
            const QRect area(label->mapTo(&shell, QPoint(0, 0)), label->size());
            // Measures distance as the sum of absolute channel differences, starting from the
            // maximum of 765; at most 12 allows, say, 4 in each channel.
            int closest = 255 * 3;
            // Point coordinates are doubled into device pixels, and the last row and column of the
            // label are left out.
            for (int y = area.top() * 2; y < area.bottom() * 2; ++y) {
                for (int x = area.left() * 2; x < area.right() * 2; ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    closest =
                        std::min(closest, std::abs(pixel.red() - ink.red()) + std::abs(pixel.green() - ink.green()) +
                                              std::abs(pixel.blue() - ink.blue()));
                }
            }
            EXPECT_LE(closest, 12);
        }
    }
}

TEST(SettingsShellVersionLine, ReadsShortVersionAndBuildFromTheBundleInfo) {
    struct Case {
        std::optional<BundleInfo> info;
        const char* expected;
    };
    // A build equal to the short version is dropped, a missing short version shows an en dash, and
    // missing info reads like both fields missing.
    const Case cases[] = {
        {BundleInfo{"1.4", "27"}, "Version 1.4 (27)"},
        {BundleInfo{"1.4", "1.4"}, "Version 1.4"},
        {BundleInfo{"1.4", std::nullopt}, "Version 1.4"},
        {BundleInfo{std::nullopt, "27"}, "Version \u2013 (27)"},
        {BundleInfo{std::nullopt, std::nullopt}, "Version \u2013"},
        {std::nullopt, "Version \u2013"},
    };
    for (const Case& c : cases) {
        // The bundle info is static and shared by every shell, so this test ends by restoring the
        // generated info for the tests after it.
        SettingsShell::setMainBundleInfo(c.info);
        EXPECT_EQ(SettingsShell::versionLine(), QString::fromUtf8(c.expected));
    }
    SettingsShell::setMainBundleInfo(BundleInfo{"2.0", "31"});
    Caller caller;
    SettingsShell shell("FernLatch", {page("a")}, caller.binding(), caller.pages());
    auto* version = shell.findChild<QLabel*>("versionLine");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), "Version 2.0 (31)");
    // The version label can be selected with the mouse.
    EXPECT_TRUE(version->textInteractionFlags() & Qt::TextSelectableByMouse);
    SettingsShell::setMainBundleInfo(SettingsShell::generatedBundleInfo());
}

TEST(SettingsShellVersionLine, ReadsTheGeneratedVersionConstantsUntilTheProgramGivesItsOwn) {
    using fernlatch::platform::AppIdentity;
    // Builds the expected line from the generated constants, leaving out the build part when it is
    // empty.
    QString expected = QStringLiteral("Version ") + QString::fromUtf8(AppIdentity::shortVersion.data());
    if (!AppIdentity::buildVersion.empty()) {
        expected += QStringLiteral(" (") + QString::fromUtf8(AppIdentity::buildVersion.data()) + QStringLiteral(")");
    }
    EXPECT_EQ(SettingsShell::versionLine(), expected);
    SettingsShell::setMainBundleInfo(BundleInfo{"9.9", std::nullopt});
    EXPECT_EQ(SettingsShell::versionLine(), QStringLiteral("Version 9.9"));
    // Going back to the generated info brings back the first line, which leaves the static state
    // as the other tests expect.
    SettingsShell::setMainBundleInfo(SettingsShell::generatedBundleInfo());
    EXPECT_EQ(SettingsShell::versionLine(), expected);
}

}  // namespace
}  // namespace ostrel
