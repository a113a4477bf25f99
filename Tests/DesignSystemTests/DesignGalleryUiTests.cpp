// Renders every control of the design system, in its states, to PNG files under
// <build>/Tests/gallery/{light,dark}/design-system.png at scale 2 for people to look at; the test only
// checks that they were written.
#include <QEnterEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "DesignTesting.h"
#include "FernLatchMenu/DesignSystem/ClipGlyph.h"
#include "FernLatchMenu/DesignSystem/DeviceTile.h"
#include "FernLatchMenu/DesignSystem/FileThumbnail.h"
#include "FernLatchMenu/DesignSystem/FlowLayout.h"
#include "FernLatchMenu/DesignSystem/HistoryRow.h"
#include "FernLatchMenu/DesignSystem/IconButton.h"
#include "FernLatchMenu/DesignSystem/Keycap.h"
#include "FernLatchMenu/DesignSystem/LinkButton.h"
#include "FernLatchMenu/DesignSystem/NoticeCard.h"
#include "FernLatchMenu/DesignSystem/Palette.h"
#include "FernLatchMenu/DesignSystem/ProgressBar.h"
#include "FernLatchMenu/DesignSystem/SegmentedTabs.h"
#include "FernLatchMenu/DesignSystem/ThumbnailCache.h"
#include "Ostrel/ButtonStyles.h"
#include "Ostrel/ThemeLabel.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitUntil;

using namespace testing;
using namespace std::chrono_literals;

// Width of the gallery page in points; its height comes from heightForWidth at this width.
constexpr int sheetWidth = 380;
// Fixed time given to every HistoryRow as its clock, so relative times in the picture do not
// depend on when the test runs.
const Format::Date now = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + 12h;

// Adding to the layout reparents each widget to the holder. The trailing stretch packs them to the
// left instead of spreading them across the row.
QWidget* line(std::initializer_list<QWidget*> widgets, int spacing = 10) {
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets) layout->addWidget(widget, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return holder;
}

QWidget* caption(const QString& text) {
    auto* label = new ostrel::ThemeLabel(text, {}, Theme::inkSecondary);
    ostrel::applySectionLabelStyle(*label);
    return label;
}

// setDown only shows the pressed look without emitting a click. Returning the button lets it sit
// inline in an initializer list.
template <class Button>
Button* pressed(Button* button) {
    button->setDown(true);
    return button;
}

template <class Widget>
Widget* disabled(Widget* widget) {
    // Returns the same widget so a disabled control can be built inline.
    widget->setEnabled(false);
    return widget;
}

ProgressBar* bar(double fraction) {
    auto* result = new ProgressBar;
    result->setFraction(fraction);
    return result;
}

// The tiles cover selected and busy, neither, a name with markup, and a selected long name. Only
// the first two get a remove action as the last argument, so only they can show a remove button.
// The layout's spacing is 6.
QWidget* tiles() {
    auto* area = new QWidget;
    auto* flow = new FlowLayout(6, area);
    flow->addWidget(new DeviceTile("Pixel 8", "Android 14", true, true, {}, [] {}));
    flow->addWidget(new DeviceTile("Galaxy Tab", "Android 13", false, false, {}, [] {}));
    flow->addWidget(new DeviceTile("Work <b>phone</b>", "Android 12", false, false, {}, {}));
    flow->addWidget(new DeviceTile("A phone whose name is far too long", "Android 14", true, false, {}, {}));
    return area;
}

ostrel::StyledButton* secondary(const char* title) {
    // The numbers and colours are passed straight to the kit's secondary style; nothing here
    // depends on their meaning.
    return new ostrel::StyledButton(title,
                                    ostrel::SecondaryButtonStyle{24, 12, Theme::control, Theme::ink, QFont::Medium});
}

// One warning card with two buttons, one info card with an extra line and one button, and one card
// whose body is long enough to be cut.
QWidget* notices() {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(10);
    layout->addWidget(new NoticeCard(
        NoticeCard::Kind::warning, "lock.fill", "This looks like a password",
        "It was copied from a password manager, so FernLatch did not put it in the box.", std::nullopt, false,
        {secondary("Dismiss"), new ostrel::StyledButton("Send anyway", ostrel::PrimaryButtonStyle{24, 12})}));
    layout->addWidget(new NoticeCard(NoticeCard::Kind::info, "doc.on.clipboard", "Text from Pixel 8",
                                     "Copied to your clipboard.", QString("Press Ctrl+V to paste it anywhere"), true,
                                     {secondary("Show")}));
    layout->addWidget(new NoticeCard(
        NoticeCard::Kind::info, "info.circle", "A long message",
        "This message is longer than two lines of the card, so the card cuts it after its second line and "
        "ends that line with an ellipsis, however much more of it there is to read.",
        std::nullopt, false, {}));
    return column;
}

HistoryRow* hovered(HistoryRow* row) {
    // A synthetic enter event puts the row in its hover look without a pointer. No leave event
    // follows, so it stays hovered for the render.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(row, &enter);
    return row;
}

// Writes a real 320 × 240 gradient image so FileThumbnail has a picture to decode. The path is
// returned even if saving fails.
QString picture(const QTemporaryDir& folder) {
    QImage image(320, 240, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 240);
    sky.setColorAt(0, QColor(0x4A, 0x88, 0xF7));
    sky.setColorAt(1, QColor(0xF5, 0xA0, 0x33));
    painter.fillRect(image.rect(), sky);
    painter.end();
    const QString path = folder.filePath("sunset.png");
    image.save(path);
    return path;
}

// A non-image file with a long name, for the generic thumbnail and name elision. If opening fails,
// the path is still returned and no file exists.
QString textFile(const QTemporaryDir& folder) {
    const QString path = folder.filePath("notes from the meeting with a very long name indeed.txt");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write("notes\n");
    return path;
}

// The returned widget owns every control through its layouts. The two thumbnails are also handed
// out in pictures so the caller can wait for loading.
std::unique_ptr<QWidget> sheet(ThumbnailCache& thumbnails, const QTemporaryDir& folder,
                               std::vector<FileThumbnail*>& pictures) {
    auto result = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(result.get());
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    // Static, so the capture-less lambdas can reach it and it outlives each sheet. It persists
    // across both passes, but nothing clicks, so the second segment stays selected.
    static QString tab = "clips";
    column->addWidget(caption("Segmented tabs"));
    column->addWidget(new SegmentedTabs({{"files", "Files"}, {"clips", "Clips"}},
                                        {[] { return tab; }, [](const QString& value) { tab = value; }}));

    column->addWidget(caption("Links and icon buttons"));
    column->addWidget(line({new LinkButton("Choose Files…", LinkButtonStyle{12}),
                            pressed(new LinkButton("Pressed", LinkButtonStyle{12})),
                            disabled(new LinkButton("Disabled", LinkButtonStyle{12})),
                            new IconButton("magnifyingglass", "Show in Folder", {}),
                            new IconButton("doc.on.doc", "Copy", {}), pressed(new IconButton("xmark", "Remove", {}))}));

    column->addWidget(caption("Device tiles in a flow"));
    column->addWidget(tiles());

    column->addWidget(caption("Notice cards"));
    column->addWidget(notices());

    column->addWidget(caption("Key caps and clip glyphs"));
    column->addWidget(line({new Keycap("Ctrl"), new Keycap("Alt"), new Keycap("Shift"), new Keycap("Super"),
                            new Keycap("C"), new Keycap("Space"), new ClipGlyph(ClipGlyph::Direction::incoming),
                            new ClipGlyph(ClipGlyph::Direction::outgoing)},
                           8));

    column->addWidget(caption("History rows"));
    // Every row reads the same fixed time, so the offsets below alone decide each row's age text.
    const auto clock = [] { return now; };
    auto* photo = new FileThumbnail(picture(folder), 36, thumbnails);
    auto* notes = new FileThumbnail(textFile(folder), 36, thumbnails);
    // The photo comes first; the test waits only on pictures[0].
    pictures = {photo, notes};
    // The ages of 3 minutes, 26 hours, 20 seconds and 5 hours exercise different ranges of
    // relative time.
    column->addWidget(new HistoryRow(photo, "sunset.png", "From Pixel 8 · 1.2 MB", now - 3min, std::nullopt,
                                     "magnifyingglass", "Show in Folder", {}, clock));
    column->addWidget(hovered(new HistoryRow(notes, "notes from the meeting with a very long name indeed.txt",
                                             "To Galaxy Tab · 6 bytes", now - 26h, std::nullopt, "magnifyingglass",
                                             "Show in Folder", {}, clock)));
    // Markup in the title shows whether rows draw it as text.
    column->addWidget(new HistoryRow(new ClipGlyph(ClipGlyph::Direction::incoming), "Meet at the <b>station</b> at 6",
                                     "From Pixel 8", now - 20s, QString("On clipboard"), "doc.on.doc", "Copy", {},
                                     clock));
    column->addWidget(new HistoryRow(new ClipGlyph(ClipGlyph::Direction::outgoing), "https://example.org/a/long/link",
                                     "To Pixel 8", now - 5h, std::nullopt, "doc.on.doc", "Copy", {}, clock));

    column->addWidget(caption("Progress bars"));
    // Empty, partial and full bars.
    column->addWidget(bar(0));
    column->addWidget(bar(0.45));
    column->addWidget(bar(1));
    // The stretch takes any height the layout gives beyond what the content needs.
    column->addStretch(1);
    return result;
}

TEST(DesignGalleryUi, RendersEveryControlInBothAppearances) {
    MotionScope still(false);
    // Cache and folder are shared by both passes, so the second pass may find thumbnails already
    // decoded.
    ThumbnailCache thumbnails;
    QTemporaryDir folder;
    for (const auto& [appearance, name] :
         {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
        AppearanceScope pinned(appearance);
        std::vector<FileThumbnail*> pictures;
        // A fresh sheet per pass builds every widget under the pinned appearance.
        auto page = sheet(thumbnails, folder, pictures);
        layOut(*page, QSize(sheetWidth, page->heightForWidth(sheetWidth)));
        // Decoding does not finish synchronously, so rendering waits until the photo thumbnail has
        // an image. Only the photo is waited for.
        EXPECT_TRUE(waitUntil([&] { return !pictures[0]->image().isNull(); }));
        const QImage image = renderAt(*page, 2.0, Theme::windowBg.resolved());
        const QString path = galleryFolder(name) + "/design-system.png";
        // Saving is the only thing checked. The image itself is for people to inspect.
        EXPECT_TRUE(image.save(path)) << path.toStdString();
    }
}

}  // namespace
}  // namespace fernlatch::menu
