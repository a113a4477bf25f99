// Renders the kit's controls and a settings shell with placeholder pages to PNG files under
// <build>/Tests/gallery/{light,dark}/ for people to look at; the tests only check that they were written.
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "KitRendering.h"
#include "Ostrel/AppIconImage.h"
#include "Ostrel/ButtonStyles.h"
#include "Ostrel/CardSurface.h"
#include "Ostrel/IconTile.h"
#include "Ostrel/RowDivider.h"
#include "Ostrel/SettingsGroup.h"
#include "Ostrel/SettingsRow.h"
#include "Ostrel/SettingsShell.h"
#include "Ostrel/StatusPill.h"
#include "Ostrel/ThemeLabel.h"
#include "Ostrel/ThemeToggle.h"

namespace ostrel {
namespace {

using fernlatch::platform::Appearance;
using testing::AppearanceScope;
using testing::galleryFolder;
using testing::layOut;
using testing::renderAt;

// Each run of the parameterised suite is named by `name`, which becomes the test-name suffix and
// the subfolder that `galleryFolder` is asked for; `appearance` is what `AppearanceScope` switches
// to for the run.
struct GalleryCase {
    const char* name;
    Appearance appearance;
};

// gtest prints a parameter in failure messages with `PrintTo`; printing only the name shows
// "light" or "dark" instead of the struct's raw bytes.
void PrintTo(const GalleryCase& c, std::ostream* os) {
    *os << c.name;
}

// Draws a 128×128 transparent pixmap holding a teal rounded square inset 8 px (112 wide, corner
// radius 26) with a white dot of radius 24 at its centre (64, 64); `SetUp` installs it as the
// application window icon for each test.
QIcon placeholderAppIcon() {
    QPixmap pixmap(128, 128);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x35, 0xB8, 0xB0));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(8, 8, 112, 112), 26, 26);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(64, 64), 24, 24);
    return QIcon(pixmap);
}

// Lays the widgets left to right with no margins, 12 px apart and vertically centred; the trailing
// stretch packs them to the left instead of spreading them over the sheet's width. The holder
// takes ownership of the widgets through its layout.
QWidget* line(std::initializer_list<QWidget*> widgets) {
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (QWidget* widget : widgets) layout->addWidget(widget, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return holder;
}

// These helpers set one state and hand back the same widget, so a control can be built and put
// into that state inside an initializer list.
QWidget* disabled(QWidget* widget) {
    widget->setEnabled(false);
    return widget;
}

QWidget* checked(ThemeToggle* toggle) {
    toggle->setChecked(true);
    return toggle;
}

// `setDown` shows the pressed look without any mouse input, so the still render captures it.
QWidget* pressed(QAbstractButton* button) {
    button->setDown(true);
    return button;
}

QWidget* withSymbol(StyledButton* button, const char* symbol) {
    button->setSymbol(symbol);
    return button;
}

// Every control in its states, on the window background, the way a page would hold them.
std::unique_ptr<QWidget> controlsSheet() {
    // Every child reaches the sheet through a layout and is parented to it, so the returned
    // pointer owns the whole tree.
    auto sheet = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(sheet.get());
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    column->addWidget(
        line({new AppIconImage(40), new IconTile("iphone", Theme::Tile::blue, 40, 18),
              new IconTile("slider.horizontal.3", Theme::Tile::gray, 28, 13),
              new IconTile("keyboard", Theme::Tile::purple, 28, 13),
              new IconTile("arrow.down.circle", Theme::Tile::green, 28, 13),
              new IconTile("info.circle", Theme::Tile::orange, 28, 13), new IconTile("plus", Theme::Tile::red, 24, 12),
              new IconTile("checkmark", Theme::Tile::teal, 24, 12)}));
    // Off, on, disabled off and disabled on; the last applies `checked` before `disabled`.
    column->addWidget(line(
        {new ThemeToggle, checked(new ThemeToggle), disabled(new ThemeToggle), disabled(checked(new ThemeToggle))}));
    // Three buttons below share this one style value.
    const SecondaryButtonStyle secondary{28, 12, Theme::control, Theme::ink, QFont::Medium};
    column->addWidget(
        line({withSymbol(new StyledButton("Add a phone", PrimaryButtonStyle{30, 13}), "plus"),
              pressed(new StyledButton("Pressed", PrimaryButtonStyle{30, 13})),
              disabled(new StyledButton("Disabled", PrimaryButtonStyle{30, 13})), new StyledButton("OK", secondary),
              pressed(new StyledButton("Pressed", secondary)), disabled(new StyledButton("Disabled", secondary))}));
    // The pills vary their kind and the boolean flag; the third also passes an explicit colour.
    column->addWidget(line({new StatusPill("Up to date", StatusPill::Kind::success, true),
                            new StatusPill("Checking", StatusPill::Kind::neutral, false),
                            new StatusPill("Listening", StatusPill::Kind::neutral, true, Theme::success),
                            new StatusPill("Plain text", StatusPill::Kind::success, false)}));

    // The label is built with a default font and then restyled by `applySectionLabelStyle`.
    auto* section = new ThemeLabel("Section label", QFont(), Theme::ink);
    applySectionLabelStyle(*section);
    column->addWidget(section);
    // The hint is long enough to wrap, so the render shows whether the row grows in height with
    // it.
    auto* hintRow = new SettingsRow(
        "slider.horizontal.3", Theme::Tile::gray, "Ask before receiving",
        QStringLiteral("A phone that sends a file waits until you accept it here; a long hint wraps under the "
                       "title and the row grows with it."),
        new ThemeToggle);
    // The first row has no hint and a button as its accessory; `RowDivider`s separate the rows.
    column->addWidget(
        new SettingsGroup("Receiving", {new SettingsRow("iphone", Theme::Tile::blue, "This computer's name",
                                                        std::nullopt, new StyledButton("Rename", secondary)),
                                        new RowDivider, hintRow, new RowDivider,
                                        new SettingsRow("info.circle", Theme::Tile::orange, "Play a sound",
                                                        "Short hint.", checked(new ThemeToggle))}));
    // Keeps the lines packed at the top if the sheet is given more height than it asks for.
    column->addStretch(1);
    return sheet;
}

class Gallery : public ::testing::TestWithParam<GalleryCase> {
protected:
    void SetUp() override { QApplication::setWindowIcon(placeholderAppIcon()); }
    void TearDown() override { QApplication::setWindowIcon(QIcon()); }

    // `layOut` runs first so the geometry is settled before rendering. The image is rendered at a
    // device pixel ratio of 2.0 over the window background, and a failed write is reported with
    // its path. An empty `size` is passed on to `layOut` unchanged.
    void save(QWidget& widget, const QString& name, QSize size = {}) {
        layOut(widget, size);
        const QString path = galleryFolder(GetParam().name) + "/" + name + ".png";
        const QImage image = renderAt(widget, 2.0, Theme::windowBg.resolved());
        EXPECT_TRUE(image.save(path)) << path.toStdString();
    }
};

TEST_P(Gallery, RendersEveryControl) {
    AppearanceScope scope(GetParam().appearance);
    auto sheet = controlsSheet();
    // The width is fixed at 640 and the height comes from the size hint, so the whole sheet fits.
    save(*sheet, "controls", QSize(640, sheet->sizeHint().height()));
}

TEST_P(Gallery, RendersASettingsShellWithPlaceholderPages) {
    AppearanceScope scope(GetParam().appearance);
    // Fixed bundle info is installed for the shell and replaced with `generatedBundleInfo()` at
    // the end; the checks in `save` are non-fatal, so the restore always runs.
    SettingsShell::setMainBundleInfo(BundleInfo{"1.4", "27"});
    // The shell's getter and setter lambdas capture this by reference; it starts at "general", so
    // the first image shows the page that gets an accessory.
    QString selection = "general";
    const QList<SettingsPage> pages{
        {"devices", "Devices", "Phones that can send to this computer, and receive from it.", "iphone",
         Theme::Tile::blue, true, false},
        {"general", "General", "Where files go and how FernLatch lets you know.", "slider.horizontal.3",
         Theme::Tile::gray, true, false},
        {"shortcuts", "Shortcuts", "Send without opening FernLatch.", "keyboard", Theme::Tile::purple, true, false},
        {"updates", "Updates", "FernLatch updates itself, quietly.", "arrow.down.circle", Theme::Tile::green, true,
         true},
        {"about", "About", "Small apps that mind their own business.", "info.circle", Theme::Tile::orange, false,
         false},
    };
    // Builds fresh widgets on each call: "about" gets a single label, and every other id gets two
    // groups, whose first row title includes the id.
    const auto pageFor = [](const QString& id) -> QList<QWidget*> {
        if (id == "about") return {new ThemeLabel("A page without a header, centred", QFont(), Theme::ink)};
        return {new SettingsGroup(
                    "Placeholder",
                    {new SettingsRow("info.circle", Theme::Tile::teal, "First row of " + id, "A hint under the title.",
                                     new ThemeToggle),
                     new RowDivider,
                     new SettingsRow("plus", Theme::Tile::red, "Second row", std::nullopt, checked(new ThemeToggle))}),
                new SettingsGroup("Another group", {new SettingsRow("keyboard", Theme::Tile::purple, "Third row",
                                                                    std::nullopt, new ThemeToggle)})};
    };
    // Only "general" gets an accessory; every other id gets `nullptr`.
    const auto accessoryFor = [](const QString& id) -> QWidget* {
        if (id != "general") return nullptr;
        auto* add = new StyledButton("Add a phone", PrimaryButtonStyle{30, 13});
        add->setSymbol("plus");
        return add;
    };
    SettingsShell shell("FernLatch", pages, {[&] { return selection; }, [&](const QString& id) { selection = id; }},
                        pageFor, accessoryFor);
    save(shell, "shell", QSize(820, 540));
    // `processEvents` lets any queued work from the selection change run before the second render.
    shell.setSelection("about");
    QApplication::processEvents();
    save(shell, "shell-without-header", QSize(820, 540));
    SettingsShell::setMainBundleInfo(SettingsShell::generatedBundleInfo());
}

// Two instances; the name generator returns the case's name, so the tests end in /light and /dark.
INSTANTIATE_TEST_SUITE_P(
    Kit, Gallery, ::testing::Values(GalleryCase{"light", Appearance::light}, GalleryCase{"dark", Appearance::dark}),
    [](const ::testing::TestParamInfo<GalleryCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace ostrel
