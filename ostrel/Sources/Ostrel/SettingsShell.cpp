/*
 * Builds a two-pane settings window: a fixed-width sidebar with the app's header, one PageRow per
 * page and a version line, then a hairline, then the content area. The current page id lives in
 * the caller's Selection, read with get and written with set; each click goes through
 * setSelection, which stores the id and calls refresh. refresh marks the matching row selected,
 * discards the old header and body and asks the caller's builders for new ones, so page widgets
 * are rebuilt on every selection.
 */
#include "Ostrel/SettingsShell.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <string_view>

#include "Ostrel/AppIconImage.h"
#include "Ostrel/IconTile.h"
#include "Ostrel/KitAccessible.h"
#include "Ostrel/Painting.h"
#include "Ostrel/ThemeLabel.h"
#include "Platform/AppIdentity.h"

namespace ostrel {
namespace {

std::optional<BundleInfo>& storedBundleInfo() {
    // Initialised on the first call from the build's identity; setMainBundleInfo replaces it, and
    // the sidebar reads it once when built, so a replacement shows only in shells built
    // afterwards.
    static std::optional<BundleInfo> info = SettingsShell::generatedBundleInfo();
    return info;
}

QString fromView(std::string_view text) {
    // A string_view need not end in a null, so its length is passed explicitly.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A plain widget filled with one theme colour.
class Backdrop : public QWidget {
public:
    Backdrop(Color color, QWidget* parent = nullptr) : QWidget(parent), color_(color) {
        repaintOnAppearanceChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_.resolved()); }

private:
    Color color_;
};

// The 0.5 pt hairline between sidebar and content; the rest of its one point shows the content's colour.
class Hairline : public QWidget {
public:
    explicit Hairline(QWidget* parent = nullptr) : QWidget(parent) {
        setFixedWidth(1);
        repaintOnAppearanceChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::windowBg.resolved());
        painter.fillRect(QRectF(0, 0, 0.5, height()), Theme::sidebarBg.resolved());
        // The hairline colour goes over the sidebar's, so a translucent hairline blends with the
        // sidebar rather than with the content.
        painter.fillRect(QRectF(0, 0, 0.5, height()), Theme::hairline.resolved());
    }
};

void discard(QVBoxLayout* layout, QWidget*& widget) {
    if (widget == nullptr) return;
    // Removed from the layout and hidden at once so the old page vanishes now, though deletion
    // waits for the event loop.
    layout->removeWidget(widget);
    widget->hide();
    widget->deleteLater();  // a builder's widget may be the sender of the signal that led here
    // Nulling the caller's pointer lets a later discard, or a page without a header, find nothing
    // to remove.
    widget = nullptr;
}

QWidget* column(const QList<QWidget*>& widgets, const QMargins& margins, Qt::Alignment alignment) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(margins);
    layout->setSpacing(18);
    for (QWidget* widget : widgets) {
        // Null entries are skipped, so a builder can leave out a widget by returning null in its
        // place.
        if (widget != nullptr) layout->addWidget(widget, 0, alignment);
    }
    return holder;
}

}  // namespace

// One sidebar entry: a flat button whose whole face takes clicks, on a card when selected. Assistive
// technology sees a button named by the page's title, selected when its page is.
class SettingsShell::PageRow : public QAbstractButton {
public:
    PageRow(const SettingsPage& page, QWidget* parent)
        : QAbstractButton(parent), title_(new ThemeLabel(page.title, themeFont(13, QFont::Medium), Theme::ink)) {
        // Installed once, on the first row built; the factory answers only for PageRow objects and
        // returns null for others, leaving them to other factories.
        static const bool accessibleAsARow = (QAccessible::installFactory(&accessibleFor), true);
        (void)accessibleAsARow;
        setFixedHeight(34);
        setCheckable(true);
        setAccessibleName(page.title);
        setCursor(Qt::PointingHandCursor);
        auto* tile = new IconTile(page.symbol, page.tile, 24, 12);
        // Without this the tile and label would take presses over them away from the button.
        tile->setAttribute(Qt::WA_TransparentForMouseEvents);
        title_->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* face = new QHBoxLayout(this);
        face->setContentsMargins(8, 0, 8, 0);
        face->setSpacing(10);
        face->addWidget(tile);
        face->addWidget(title_, 1);
        // A faint shadow (black at 10 %, blur 1.5, 1 pt down) under the selected card, shown only
        // while active.
        shadow_ = new ShadowBehind(this, {Color::fixed(0x000000, 0.10), 1.5, 1.0}, Theme::radiusItem);
        repaintOnAppearanceChange(this);
        // Sets the unselected font and hides the shadow, the same state refresh would give a row.
        setSelected(false);
    }

    void setSelected(bool selected) {
        setChecked(selected);
        title_->setFont(themeFont(13, selected ? QFont::DemiBold : QFont::Medium));
        shadow_->setActive(selected);
        update();
    }

protected:
    // The shell decides what is selected; a click only asks it to.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (isChecked()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::card.resolved());
            painter.drawPath(roundedShape(rect(), Theme::radiusItem));
        }
        paintFocusRing(painter, *this, rect(), Theme::radiusItem);
    }

private:
    // Checked is how the row draws itself; what it tells is that it is selected.
    class Accessible : public KitAccessible {
    public:
        explicit Accessible(PageRow* row) : KitAccessible(row, QAccessible::Button) {}

        QAccessible::State state() const override {
            QAccessible::State state = KitAccessible::state();
            state.checkable = false;
            state.checked = false;
            state.selectable = true;
            state.selected = static_cast<PageRow*>(widget())->isChecked();
            return state;
        }

        QStringList actionNames() const override { return {pressAction()}; }

        void doAction(const QString& action) override {
            // click() emits clicked, which reaches setSelection just as a mouse click does.
            if (action == pressAction()) static_cast<PageRow*>(widget())->click();
        }
    };

    static QAccessibleInterface* accessibleFor(const QString&, QObject* object) {
        if (auto* row = dynamic_cast<PageRow*>(object)) return new Accessible(row);
        return nullptr;
    }

    ThemeLabel* title_;
    ShadowBehind* shadow_;
};

SettingsShell::SettingsShell(const QString& appName, QList<SettingsPage> pages, Selection selection, PageBuilder page,
                             AccessoryBuilder accessory, QWidget* parent)
    : QWidget(parent), pages_(std::move(pages)), selection_(std::move(selection)), page_(std::move(page)),
      accessory_(std::move(accessory)) {
    auto* contentArea = new Backdrop(Theme::windowBg);
    contentArea->setMinimumWidth(0);
    content_ = new QVBoxLayout(contentArea);
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(0);

    auto* whole = new QHBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    whole->setSpacing(0);
    whole->addWidget(buildSidebar(appName));
    whole->addWidget(new Hairline);
    whole->addWidget(contentArea, 1);
    // Runs after buildSidebar has filled rows_, so the initial selection is marked and its page
    // built before the shell first shows.
    refresh();
}

QWidget* SettingsShell::buildSidebar(const QString& appName) {
    auto* sidebar = new Backdrop(Theme::sidebarBg);
    sidebar->setFixedWidth(sidebarWidth);
    auto* layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(12, 0, 12, 12);
    layout->setSpacing(0);
    layout->addSpacing(40);

    // The icon draws 40 pt but counts as 32 in the layout: its 4 pt overhang comes off the insets and
    // the spacing around it.
    constexpr int overhang = 4;
    auto* header = new QHBoxLayout;
    // With overhang 4 this gives margins 2, 4, 6 and 12 and spacing 6, so the icon's 32 pt body
    // sits 6 pt in, 8 pt down, 16 pt above the list and 10 pt before the names.
    header->setContentsMargins(6 - overhang, 8 - overhang, 6, 16 - overhang);
    header->setSpacing(10 - overhang);
    header->addWidget(new AppIconImage(32 + 2 * overhang));
    QFont nameFont = themeFont(14, QFont::Bold);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.14);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(new ThemeLabel(appName, nameFont, Theme::ink));
    names->addWidget(new ThemeLabel(tr("Settings"), themeFont(Theme::meta), Theme::inkSecondary));
    header->addLayout(names, 1);
    layout->addLayout(header);

    auto* list = new QVBoxLayout;
    list->setSpacing(2);
    for (const SettingsPage& page : pages_) {
        // No gap before the first page even when it starts a group; the test compares ids.
        if (page.startsGroup && page.id != pages_.front().id) {
            // An entry of its own, so that the list's spacing lies on both sides of it.
            auto* gap = new QWidget(sidebar);
            gap->setFixedHeight(12);
            list->addWidget(gap);
        }
        auto* row = new PageRow(page, sidebar);
        // The click only requests the page; the row's look changes when refresh calls setSelected.
        connect(row, &QAbstractButton::clicked, this, [this, id = page.id] { setSelection(id); });
        list->addWidget(row);
        // Filled in page order, so rows_[i] belongs to pages_[i], which refresh relies on.
        rows_.push_back(row);
    }
    layout->addLayout(list);
    layout->addStretch(1);

    auto* version = new ThemeLabel(versionLine(), themeFont(Theme::meta), Theme::inkSecondary);
    version->setObjectName(QStringLiteral("versionLine"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    version->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(version);
    return sidebar;
}

QString SettingsShell::selection() const {
    return selection_.get();
}

void SettingsShell::setSelection(const QString& id) {
    selection_.set(id);
    refresh();
}

void SettingsShell::refresh() {
    const QString selected = selection_.get();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // A stored id that matches no page leaves every row unselected.
        rows_[i]->setSelected(pages_[static_cast<qsizetype>(i)].id == selected);
    }
    const auto current =
        std::find_if(pages_.cbegin(), pages_.cend(), [&](const SettingsPage& page) { return page.id == selected; });
    // Null when the selection names no page; the body builder is still called, and no header is
    // built.
    const SettingsPage* page = current == pages_.cend() ? nullptr : &*current;

    // The old widgets go before new ones are built, so the layout never holds two pages.
    discard(content_, header_);
    discard(content_, body_);
    if (page != nullptr && page->showsHeader) {
        header_ = buildHeader(*page, selected);
        content_->addWidget(header_);
    }
    body_ = buildBody(page, selected);
    content_->addWidget(body_, 1);
}

QWidget* SettingsShell::buildHeader(const SettingsPage& page, const QString& selection) {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("pageHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(32, 30, 32, 18);
    row->setSpacing(12);
    QFont titleFont = themeFont(Theme::pageTitle);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.48);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(new ThemeLabel(page.title, titleFont, Theme::ink));
    texts->addWidget(new ThemeLabel(page.subtitle, themeFont(Theme::body), Theme::inkSecondary));
    row->addLayout(texts);
    row->addStretch(1);
    if (accessory_) {
        // The accessory builder is optional and may return null for pages without an accessory.
        if (QWidget* accessory = accessory_(selection)) row->addWidget(accessory, 0, Qt::AlignVCenter);
    }
    return header;
}

QWidget* SettingsShell::buildBody(const SettingsPage* page, const QString& selection) {
    const QList<QWidget*> widgets = page_(selection);
    // Pages without a header get their widgets centred both ways within 32 pt margins and no
    // scrolling; the stretches above and below do the vertical centring.
    if (page != nullptr && !page->showsHeader) {
        auto* centred = new QWidget;
        centred->setObjectName(QStringLiteral("pageBody"));
        auto* layout = new QVBoxLayout(centred);
        layout->setContentsMargins(32, 32, 32, 32);
        layout->addStretch(1);
        layout->addWidget(column(widgets, {}, Qt::AlignHCenter), 0, Qt::AlignHCenter);
        layout->addStretch(1);
        return centred;
    }
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("pageBody"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes from control to control, and the page scrolls to the one it reaches; the page itself would
    // be a stop that shows nothing.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The vertical bar is the style's usual one, shown whenever the page is taller than the window: a bar
    // that lies over the content hides until the page scrolls, and nothing would say there is more below.
    scroll->setWidgetResizable(true);
    QWidget* inner = column(widgets, QMargins(32, 0, 32, 28), {});
    // column always lays out with a QVBoxLayout, so the cast holds; the closing stretch keeps a
    // short page at the top.
    qobject_cast<QVBoxLayout*>(inner->layout())->addStretch(1);
    scroll->setWidget(inner);
    // Turned off after setWidget, which sets autoFillBackground on the widget it receives; with it
    // and the viewport not filling, the Backdrop's window colour shows through.
    inner->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

QString SettingsShell::versionLine() {
    const std::optional<BundleInfo>& info = storedBundleInfo();
    // Without info or a short version, a placeholder character stands for the version.
    const QString shortVersion = info && info->shortVersion ? *info->shortVersion : QString(QChar(0x2013));
    const std::optional<QString> build = info ? info->build : std::nullopt;
    // Example: short 2.1 with build 215 gives "Version 2.1 (215)"; a build equal to the short
    // version, or none, gives "Version 2.1".
    if (build && *build != shortVersion) {
        return QStringLiteral("Version %1 (%2)").arg(shortVersion, *build);
    }
    return QStringLiteral("Version ") + shortVersion;
}

void SettingsShell::setMainBundleInfo(std::optional<BundleInfo> info) {
    storedBundleInfo() = std::move(info);
}

std::optional<BundleInfo> SettingsShell::mainBundleInfo() {
    return storedBundleInfo();
}

BundleInfo SettingsShell::generatedBundleInfo() {
    using fernlatch::platform::AppIdentity;
    BundleInfo info{fromView(AppIdentity::shortVersion), std::nullopt};
    // An empty build version leaves build unset, so versionLine shows the short version alone.
    if (!AppIdentity::buildVersion.empty()) info.build = fromView(AppIdentity::buildVersion);
    return info;
}

}  // namespace ostrel
