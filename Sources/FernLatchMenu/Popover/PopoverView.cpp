/*
 * Builds the popover's content from top to bottom (header, a flow of phone tiles, the segmented
 * tab bar, both tabs and the pairing invitation) and keeps it current from the view state and the
 * popover model. Model changes reach three DeferredRefresh objects, one each for the status line,
 * the tiles and which content is shown, and these run showStatus, showPhones or showContent. The
 * constructor also runs all three once, so the view is filled before any change arrives. Both tabs
 * are always made; only their visibility switches. Tab focus moves by screen position rather than
 * by the order the controls were made in.
 */
#include "FernLatchMenu/Popover/PopoverView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "FernLatchMenu/DesignSystem/DeviceTile.h"
#include "FernLatchMenu/DesignSystem/FlowLayout.h"
#include "FernLatchMenu/DesignSystem/Palette.h"
#include "FernLatchMenu/DesignSystem/PlainToolTip.h"
#include "FernLatchMenu/DesignSystem/SegmentedTabs.h"
#include "FernLatchMenu/Models/DesktopWords.h"
#include "FernLatchMenu/Models/ProductTexts.h"
#include "FernLatchMenu/Popover/ClipsTab.h"
#include "FernLatchMenu/Popover/Disc.h"
#include "FernLatchMenu/Popover/FilesTab.h"
#include "FernLatchMenu/Popover/SymbolGlyph.h"
#include "Ostrel/AppIconImage.h"
#include "Ostrel/ButtonStyles.h"
#include "Ostrel/Painting.h"
#include "Ostrel/SymbolImage.h"
#include "Ostrel/ThemeLabel.h"

namespace fernlatch::menu {

namespace {

using Receive = ViewState::ReceiveStatus::Case;

// The amber of the status dot while phones are paired but nothing is received.
constexpr ostrel::Color notReceiving = ostrel::Color::fixed(0xE5A000);

// A header button: the symbol alone on a 30 pt square that takes clicks everywhere; its label is its tool
// tip and its accessible name.
class HeaderButton : public QAbstractButton {
public:
    HeaderButton(const QString& systemName, const QString& label) : systemName_(systemName) {
        // Fixed at 30 by 30, so the whole square, not only the 15 pt glyph, takes clicks.
        setFixedSize(30, 30);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(label);
        setPlainToolTip(*this, label);
        ostrel::repaintOnAppearanceChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The pressed look is 70 % opacity, applied to the symbol and the focus ring alike.
        painter.setOpacity(isDown() ? 0.7 : 1.0);
        // The 15 pt symbol box starts at 7.5, so it is centred in the 30 pt square: 7.5 + 15 + 7.5
        // = 30. The ink is resolved on every paint, so a redraw follows the current appearance.
        ostrel::paintSymbol(painter, systemName_, QRectF(7.5, 7.5, 15, 15), Theme::inkSecondary.resolved());
        ostrel::paintFocusRing(painter, *this, rect(), Theme::radiusSmall);
    }

private:
    QString systemName_;
};

// The 36 pt program icon in the room of a 30 pt image, as its picture has a margin of its own.
QWidget* headerIcon() {
    auto* holder = new QWidget;
    holder->setFixedSize(30, 30);
    auto* icon = new ostrel::AppIconImage(36, holder);
    // The offset is (36 − 30) / 2 = 3 on each side, so the icon is centred and its outer margin is
    // clipped by the 30 pt holder.
    icon->move(-3, -3);
    return holder;
}

}  // namespace

PopoverView::PopoverView(const PopoverEnvironment& environment, QWidget* parent)
    : QWidget(parent), environment_(environment), statusRefresh_(this, [this] { showStatus(); }),
      phonesRefresh_(this, [this] { showPhones(); }), contentRefresh_(this, [this] { showContent(); }) {
    setObjectName("popover");
    setFixedWidth(popoverWidth);
    setFocusPolicy(Qt::StrongFocus);
    ostrel::repaintOnAppearanceChange(this);
    auto* column = new QVBoxLayout(this);
    // There are no outer margins or spacing; each section sets its own insets.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(makeHeader());

    phoneRow_ = new QWidget;
    phoneRow_->setObjectName("phoneRow");
    auto* flow = new FlowLayout(6, phoneRow_);
    flow->setContentsMargins(12, 4, 12, 10);
    column->addWidget(phoneRow_);

    tabBarHolder_ = new QWidget;
    auto* tabBarLayout = new QVBoxLayout(tabBarHolder_);
    tabBarLayout->setContentsMargins(12, 0, 12, 10);
    PopoverControl& model = environment_.model;
    // The tab bar holds no state of its own. Its getter reads model.tab as its raw value, and its
    // setter maps "clips" to clips and any other value to files. The model is captured by
    // reference, which is valid because everything in the environment outlives the popover.
    tabs_ = new SegmentedTabs({{"files", "Files"}, {"clips", "Clips"}},
                              {[&model] { return QString::fromUtf8(PopoverControl::rawValue(model.tab.value())); },
                               [&model](const QString& value) {
                                   model.tab =
                                       value == "clips" ? PopoverControl::Tab::clips : PopoverControl::Tab::files;
                               }});
    tabBarLayout->addWidget(tabs_);
    column->addWidget(tabBarHolder_);

    // Both tabs are made and added here; showContent shows at most one of them.
    files_ = new FilesTab(environment_);
    clips_ = new ClipsTab(environment_);
    column->addWidget(files_);
    column->addWidget(clips_);
    empty_ = makeEmptyState();
    column->addWidget(empty_);

    const ViewState& state = environment_.state;
    subscriptions_.push_back(state.receiveStatus().subscribeToChanges(statusRefresh_.on<ViewState::ReceiveStatus>()));
    subscriptions_.push_back(
        state.receiveFolderProblem().subscribeToChanges(statusRefresh_.on<std::optional<std::string>>()));
    // Every refresh depends on whether any phone is paired: the status text, the tiles, and the
    // choice between the tabs and the invitation. So a change to the phones requests all three.
    for (DeferredRefresh* refresh : {&statusRefresh_, &phonesRefresh_, &contentRefresh_}) {
        subscriptions_.push_back(state.phones().subscribeToChanges(refresh->on<std::vector<Phone>>()));
    }
    subscriptions_.push_back(state.lastSelectedPeerPubkey().subscribeToChanges(phonesRefresh_.on<std::string>()));
    // A send's progress ticks many times a second and leaves the tiles as they are; only its start and
    // end change them.
    subscriptions_.push_back(model.sends().phase().subscribeToChanges([this](const FileSendControl::Phase& phase) {
        // tilesBusy_ holds the busy flag the tiles were last built with. Progress ticks while the
        // send is already busy therefore request nothing; only a change from idle to busy or back
        // rebuilds the tiles.
        if (phase.busy() != tilesBusy_) phonesRefresh_.request();
    }));
    subscriptions_.push_back(model.tab.subscribeToChanges(contentRefresh_.on<PopoverControl::Tab>()));
    // These run once here because the subscriptions above only report later changes.
    showStatus();
    showPhones();
    showContent();
}

PopoverView::~PopoverView() = default;

QWidget* PopoverView::makeHeader() {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 14, 14, 10);
    row->setSpacing(10);
    row->addWidget(headerIcon());

    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->addWidget(new ostrel::ThemeLabel("FernLatch", ostrel::themeFont(14, QFont::DemiBold), Theme::ink));
    statusLine_ = new QWidget;
    statusLine_->setObjectName("statusLine");
    auto* status = new QHBoxLayout(statusLine_);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(6);
    // The disc asks statusColor each time it paints, so showStatus only has to call update() to
    // recolour it.
    dot_ = new Disc(7, [this] { return statusColor(); });
    statusLabel_ = new ostrel::ThemeLabel({}, ostrel::themeFont(12, QFont::Normal), Theme::inkSecondary);
    statusLabel_->setObjectName("statusText");
    status->addWidget(dot_, 0, Qt::AlignVCenter);
    status->addWidget(statusLabel_, 0, Qt::AlignVCenter);
    status->addStretch(1);
    titles->addWidget(statusLine_);
    row->addLayout(titles, 1);

    auto* add = new HeaderButton("plus", "Add a phone");
    add->setObjectName("addPhone");
    connect(add, &QAbstractButton::clicked, this, [this] { environment_.router.showWelcome(true); });
    auto* settings = new HeaderButton("gearshape", "Settings");
    settings->setObjectName("settings");
    connect(settings, &QAbstractButton::clicked, this, [this] { environment_.router.showSettings(std::nullopt); });
    row->addWidget(add);
    row->addWidget(settings);
    return header;
}

QWidget* PopoverView::makeEmptyState() {
    auto* empty = new QWidget;
    empty->setObjectName("emptyState");
    auto* column = new QVBoxLayout(empty);
    column->setContentsMargins(32, 28, 32, 28);
    column->setSpacing(14);
    column->addWidget(new SymbolGlyph("iphone.gen3.radiowaves.left.and.right", 30, Theme::accentText), 0,
                      Qt::AlignHCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = new ostrel::ThemeLabel("Pair your phone to start", ostrel::themeFont(Theme::bodyStrong), Theme::ink);
    title->setAlignment(Qt::AlignHCenter);
    auto* detail = new ostrel::ThemeLabel("Scan one code with the FernLatch app on your Android phone.",
                                          ostrel::themeFont(Theme::caption), Theme::inkSecondary);
    detail->setAlignment(Qt::AlignHCenter);
    detail->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(detail);
    column->addLayout(texts);
    auto* add = new ostrel::StyledButton("Add a phone", ostrel::PrimaryButtonStyle{30, 13});
    add->setObjectName("emptyAddPhone");
    connect(add, &QAbstractButton::clicked, this, [this] { environment_.router.showWelcome(true); });
    column->addWidget(add, 0, Qt::AlignHCenter);
    return empty;
}

QSize PopoverView::sizeHint() const {
    // The height is what the layout needs at 360 pt. The flow layout wraps the tiles, so more
    // phones can make the popover taller.
    return {popoverWidth, layout()->heightForWidth(popoverWidth)};
}

QString PopoverView::statusText() const {
    const ViewState& state = environment_.state;
    // Without a phone the receive service has nobody to listen for; that, not its error, is the news.
    if (state.phones().value().empty()) return "No phones paired";
    // A stopped service breaks out of the switch to the shared "Not receiving" below.
    switch (state.receiveStatus().value().kind()) {
    case Receive::listening:
        // While the service listens but the folder cannot take files, the folder problem's title
        // replaces "Ready to receive".
        return state.receiveFolderProblem().value() ? words::text(texts::receiveFolderProblemTitle)
                                                    : "Ready to receive";
    case Receive::error:
        // An error with an empty headline falls back to "Not receiving".
        if (const std::string& headline = state.receiveStatus().value().headline(); !headline.empty())
            return QString::fromUtf8(headline);
        return "Not receiving";
    case Receive::stopped:
        break;
    }
    return "Not receiving";
}

// The dot is grey with no phones and green only while listening with no folder problem. It is
// amber in every other case: stopped, error, or listening with a folder problem.
QColor PopoverView::statusColor() const {
    const ViewState& state = environment_.state;
    if (state.phones().value().empty()) return Theme::asleep.resolved();
    if (state.receiveStatus().value().kind() == Receive::listening && !state.receiveFolderProblem().value()) {
        return Theme::success.resolved();
    }
    return notReceiving.resolved();
}

QString PopoverView::statusDetail() const {
    const ViewState& state = environment_.state;
    const ViewState::ReceiveStatus& status = state.receiveStatus().value();
    // No detail without phones, matching a status text that then ignores the receive service.
    if (state.phones().value().empty()) return {};
    // A folder that cannot take files says more than the error the service stopped with because of it.
    if (const std::optional<std::string>& problem = state.receiveFolderProblem().value();
        problem && status.kind() != Receive::stopped)
        return QString::fromUtf8(*problem);
    // A stopped service has no detail, even when the folder has a problem.
    if (status.kind() == Receive::error) return QString::fromUtf8(status.message());
    return {};
}

void PopoverView::showStatus() {
    statusLabel_->setText(statusText());
    const QString detail = statusDetail();
    setPlainToolTip(*statusLine_, detail);
    // The reader reads the line's text, and hears the detail with it.
    statusLabel_->setAccessibleDescription(detail);
    // This repaints the dot, which reads statusColor again.
    dot_->update();
}

// The tiles are rebuilt from scratch on every call, not patched, so their selection, busy state
// and captured phones always match the current state.
void PopoverView::showPhones() {
    QLayout* flow = phoneRow_->layout();
    // takeAt(0) returns null once the layout is empty. Each item is deleted together with its
    // widget.
    while (QLayoutItem* item = flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const ViewState& state = environment_.state;
    const std::vector<Phone>& phones = state.phones().value();
    // With no phones the whole row is hidden, so its margins take no height either.
    phoneRow_->setVisible(!phones.empty());
    const std::optional<Phone> selected = state.selectedPhone();
    // The same busy flag is stored in tilesBusy_, which the phase subscription compares against.
    const bool sending = environment_.model.sends().phase().value().busy();
    tilesBusy_ = sending;
    for (const Phone& phone : phones) {
        // Only the selected tile can show busy, because busy is passed as isSelected && sending.
        const bool isSelected = selected && selected->key == phone.key;
        const QString subtitle =
            phone.android.empty() ? QString("Android") : "Android " + QString::fromUtf8(phone.android);
        auto* tile = new DeviceTile(
            QString::fromUtf8(phone.name), subtitle, isSelected, isSelected && sending,
            [this, key = phone.key] { environment_.state.choosePhone(key); }, [this, phone] { confirmRemove(phone); });
        flow->addWidget(tile);
    }
    // While a send wakes a phone or runs, the tiles take no clicks, their remove buttons included.
    phoneRow_->setEnabled(!sending);
}

// When paired, the tab bar and exactly one tab are shown, chosen by model.tab. When unpaired, only
// the invitation is shown. tabs_->refresh() re-reads the tab through the getter given to the tab
// bar.
void PopoverView::showContent() {
    const bool paired = !environment_.state.phones().value().empty();
    const bool clips = environment_.model.tab.value() == PopoverControl::Tab::clips;
    tabs_->refresh();
    tabBarHolder_->setVisible(paired);
    empty_->setVisible(!paired);
    files_->setVisible(paired && !clips);
    clips_->setVisible(paired && clips);
}

void PopoverView::confirmRemove(const Phone& phone) {
    // The default ask (askWithAlert) blocks in a modal alert until the user answers.
    const bool remove = environment_.ask({.message = "Remove " + QString::fromUtf8(phone.name) + "?",
                                          .informativeText = "It's removed from " + words::text(words::thisComputer) +
                                                             ", and " + words::text(words::thisComputer) +
                                                             " from the phone. Pair again to use it.",
                                          .confirmTitle = "Remove",
                                          .cancelTitle = "Cancel"});
    if (!remove) return;
    // forget returns a reason when the removal fails and nothing when it succeeds. Only a failure
    // is told to the user.
    if (const std::optional<std::string> why = environment_.state.forget(phone.key, true)) {
        environment_.tell({.message = "Couldn't remove " + QString::fromUtf8(phone.name),
                           .informativeText = QString::fromUtf8(*why)});
    }
}

QList<QWidget*> PopoverView::focusOrder() const {
    struct Place {
        QWidget* control;
        QRect box;
    };
    std::vector<Place> places;
    // A control counts when it is shown, enabled, has no focus proxy and takes Tab focus.
    // mapTo(this) puts every box in popover coordinates, so boxes from different parents compare.
    for (QWidget* control : findChildren<QWidget*>()) {
        if (control->isVisible() && control->isEnabled() && control->focusProxy() == nullptr &&
            (control->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
            places.push_back({control, QRect(control->mapTo(this, QPoint()), control->size())});
    }
    // The stable sort keeps the creation order among controls whose tops are equal.
    std::stable_sort(places.begin(), places.end(),
                     [](const Place& a, const Place& b) { return a.box.top() < b.box.top(); });
    // A line is the topmost control left and every control whose middle lies beside it (a tile's remove
    // button beside the tile's taller face).
    QList<QWidget*> order;
    // Each pass takes one line and sorts it by left edge. Example: a tile spans y 10–60 and its
    // remove button 12–28 (middle 20 ≤ 60), so they share a line; a control spanning 70–90 (middle
    // 80 > 60) starts the next line. The search starts at the line's own control, whose middle
    // never lies below its bottom, so every line holds at least one control and the loop always
    // advances.
    for (auto line = places.begin(); line != places.end();) {
        const int bottom = line->box.bottom();
        const auto end =
            std::find_if(line, places.end(), [bottom](const Place& place) { return place.box.center().y() > bottom; });
        std::stable_sort(line, end, [](const Place& a, const Place& b) { return a.box.left() < b.box.left(); });
        for (auto place = line; place != end; ++place) order.append(place->control);
        line = end;
    }
    return order;
}

bool PopoverView::focusNextPrevChild(bool next) {
    // Qt's own chain follows the order the controls were made in, and the phones and the cards are made
    // anew after the tabs.
    const QList<QWidget*> order = focusOrder();
    // With no control to reach, it returns false and focus does not move.
    if (order.isEmpty()) return false;
    const qsizetype at = order.indexOf(QApplication::focusWidget());
    const qsizetype count = order.size();
    // The index wraps around. With 5 controls, Tab from index 4 gives (4 + 1) % 5 = 0, and
    // Shift+Tab from 0 gives (0 + 4) % 5 = 4. Focus outside the list goes to the first control for
    // Tab and to the last for Shift+Tab.
    const qsizetype to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    order[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void PopoverView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The popover paints its own background in the theme's window colour, re-resolved on each
    // paint.
    painter.fillRect(rect(), Theme::windowBg.resolved());
}

void PopoverView::keyPressEvent(QKeyEvent* event) {
    // Escape is consumed here to close the popover; every other key goes on to QWidget's handling.
    if (event->key() == Qt::Key_Escape) {
        environment_.router.closePopover();
        return event->accept();
    }
    QWidget::keyPressEvent(event);
}

}  // namespace fernlatch::menu
