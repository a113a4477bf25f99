/*
 * Builds and refreshes the Clips tab: a notice card over the compose box, then the clip history as
 * a lazily filled list. Three deferred refreshes divide the work. topRefresh_ rebuilds the notice
 * and the send target, listRefresh_ redraws the list, and clipboardRefresh_ follows the clipboard
 * text while the tab shows. onClipboardId_ is read by both makeRow and rowKey, so rows are remade
 * only when the marked clip changes. The list resets only while the tab is visible, and showEvent
 * brings everything up to date before the first paint.
 */
#include "FernLatchMenu/Popover/ClipsTab.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "FernLatchMenu/DesignSystem/ClipGlyph.h"
#include "FernLatchMenu/DesignSystem/HistoryRow.h"
#include "FernLatchMenu/DesignSystem/LazyRowList.h"
#include "FernLatchMenu/DesignSystem/LinkButton.h"
#include "FernLatchMenu/DesignSystem/NoticeCard.h"
#include "FernLatchMenu/DesignSystem/Palette.h"
#include "FernLatchMenu/Models/DesktopWords.h"
#include "FernLatchMenu/Popover/ComposeBox.h"
#include "FernLatchMenu/Popover/TabColumn.h"
#include "Ostrel/ButtonStyles.h"
#include "Ostrel/ThemeLabel.h"

namespace fernlatch::menu {

using Notice = PopoverControl::Notice;

namespace {

// Between a notice and the compose box under it.
constexpr int noticeSpacing = 8;

// Returned without a parent; the notice card it is handed to takes it in.
ostrel::StyledButton* secondaryButton(const QString& title) {
    return new ostrel::StyledButton(title,
                                    ostrel::SecondaryButtonStyle{28, 12, Theme::control, Theme::ink, QFont::Medium});
}

ostrel::StyledButton* primaryButton(const QString& title) {
    return new ostrel::StyledButton(title, ostrel::PrimaryButtonStyle{28, 12});
}

}  // namespace

ClipsTab::ClipsTab(const PopoverEnvironment& environment, QWidget* parent)
    : QWidget(parent), environment_(environment), topRefresh_(this, [this] { showTop(); }),
      listRefresh_(this, [this] { showClips(); }), clipboardRefresh_(this, [this] { followClipboard(); }) {
    auto* clear = new LinkButton("Clear", LinkButtonStyle{12});
    clear->setObjectName("clear");
    // Emptying the store changes clips(), whose subscription then redraws the list and hides this
    // link.
    connect(clear, &QAbstractButton::clicked, this, [this] { environment_.clips.clear(); });
    clear_ = clear;
    column_ = TabColumn::make(*this, "Recent clips", clear);
    // This spacing applies once showTop inserts a notice at index 0, above the compose box.
    column_.topArea->setSpacing(noticeSpacing);
    // Starts with no target; showTop at the end of the constructor names the phone.
    compose_ = new ComposeBox(environment_, QString());
    compose_->setObjectName("composeBox");
    column_.topArea->addWidget(compose_);

    const ViewState& state = environment_.state;
    PopoverControl& model = environment_.model;
    // These three all feed showTop: the notice itself, and what selectedPhone returns.
    subscriptions_.push_back(model.notice.subscribeToChanges(topRefresh_.on<std::optional<Notice>>()));
    subscriptions_.push_back(state.phones().subscribeToChanges(topRefresh_.on<std::vector<Phone>>()));
    subscriptions_.push_back(state.lastSelectedPeerPubkey().subscribeToChanges(topRefresh_.on<std::string>()));
    subscriptions_.push_back(environment_.clips.clips().subscribeToChanges(listRefresh_.on<std::vector<Clip>>()));
    subscriptions_.push_back(
        model.clipboardText().subscribeToChanges(clipboardRefresh_.on<std::optional<std::string>>()));
    // Today's names of phones, in the compose box and the rows.
    subscriptions_.push_back(state.phones().subscribeToChanges(listRefresh_.on<std::vector<Phone>>()));
    // Covers both the main Return key and the keypad Enter. WidgetWithChildrenShortcut makes these
    // fire anywhere inside this tab, but not elsewhere in the popover.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, compose_, &ComposeBox::sendIfReady);
    }
    showTop();
    showClips();
}

ClipsTab::~ClipsTab() = default;

void ClipsTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;  // the window coming back, not the tab
    // All now, so that the tab's first paint shows the list, the filled box and its notice, and the window
    // takes its size once rather than again after that paint.
    environment_.model.refreshCompose();
    // The model is refilled first, so the compose box and the flushed notice both read the new
    // compose text.
    compose_->catchUp();
    topRefresh_.flush();
    showClips();
}

// Makes a new card on every call, and the caller deletes the old one. There are three cases: a
// password notice with "Send anyway" and "Don't send"; a text notice not yet copied, with "Copy"
// and "OK"; and a copied one, with only an "OK" link and the paste hint.
QWidget* ClipsTab::makeNotice() {
    const std::optional<Notice>& notice = environment_.model.notice.value();
    PopoverControl& model = environment_.model;
    if (!notice) return nullptr;
    if (notice->kind == Notice::Case::passwordBlocked) {
        auto* sendAnyway = secondaryButton("Send anyway");
        connect(sendAnyway, &QAbstractButton::clicked, this, [&model] {
            model.notice = std::nullopt;
            // Reads the clipboard at click time rather than when the notice appeared, and sends an
            // empty string when it holds no text. The notice is cleared before sending.
            model.sendText(model.clipboardText().value().value_or(std::string()), false);
        });
        auto* dontSend = primaryButton("Don't send");
        connect(dontSend, &QAbstractButton::clicked, this, [&model] { model.notice = std::nullopt; });
        auto* card = new NoticeCard(NoticeCard::Kind::warning, "lock.fill", "Your clipboard holds a password",
                                    "It was copied from a password manager, so FernLatch won't send it unless you "
                                    "say so.",
                                    std::nullopt, false, {sendAnyway, dontSend});
        card->setObjectName("passwordNotice");
        return card;
    }
    const Clip& clip = notice->clip;
    const QString name = QString::fromUtf8(clip.peerName);  // the name the text came with
    QList<QWidget*> actions;
    if (notice->copied) {
        auto* ok = new LinkButton("OK", LinkButtonStyle{12});
        connect(ok, &QAbstractButton::clicked, this, [&model] { model.notice = std::nullopt; });
        actions = {ok};
    } else {
        auto* copy = primaryButton("Copy");
        // The text is captured by value, so Copy still works after the notice or the clip history
        // changes.
        connect(copy, &QAbstractButton::clicked, this, [&model, copied = clip.text] {
            model.copyToClipboard(copied);
            model.notice = std::nullopt;
        });
        auto* ok = secondaryButton("OK");
        connect(ok, &QAbstractButton::clicked, this, [&model] { model.notice = std::nullopt; });
        actions = {copy, ok};
    }
    auto* card = new NoticeCard(
        NoticeCard::Kind::info, "doc.on.clipboard",
        ostrel::withoutLoneLastWord("Text from " + name + (notice->copied ? " is on your clipboard" : " is in Clips")),
        QString::fromUtf8(Format::preview(clip.text)),
        notice->copied ? std::optional<QString>("Press " + words::text(words::pasteKeys) + " to paste it anywhere")
                       : std::nullopt,
        notice->copied, actions);
    card->setObjectName("textNotice");
    return card;
}

void ClipsTab::showTop() {
    const std::optional<Phone> phone = environment_.state.selectedPhone();
    // "your phone" stands in for the target when nothing is paired.
    compose_->setTarget(phone ? QString::fromUtf8(phone->name) : QString("your phone"));
    // Deleting the old card also takes it out of the layout; deleting null does nothing.
    delete notice_;
    notice_ = makeNotice();
    if (notice_ != nullptr) column_.topArea->insertWidget(0, notice_);
}

void ClipsTab::showClips() {
    const std::vector<Clip>& clips = environment_.clips.clips().value();
    clear_->setVisible(!clips.empty());
    if (clips.empty()) {
        // The old list goes with clearList, so list_ is reset to null and the next non-empty
        // history builds a new one.
        column_.clearList();
        list_ = nullptr;
        column_.showEmpty("Text you send or receive shows up here.", "emptyClips");
        return;
    }
    // Once made, the list is reused across refreshes, so LazyRowList can keep rows whose rowKey is
    // unchanged.
    if (list_ == nullptr) {
        column_.clearList();
        list_ = new LazyRowList(
            HistoryRow::rowHeight, [this](std::size_t index) { return makeRow(index); },
            [this](std::size_t index) { return rowKey(index); });
        list_->setObjectName("clipList");
        list_->setAccessibleName("Recent clips");
        column_.list->addWidget(list_);
    }
    // With 7 clips, 4 rows show and the rest scroll. With 2 clips, the list is exactly 2 rows
    // high.
    const int rowsShown = std::min<int>(static_cast<int>(clips.size()), visibleRows);
    list_->setFixedHeight(rowsShown * HistoryRow::rowHeight);
    // A hidden tab keeps its height but makes no rows, which would be for nobody; showing the tab brings
    // them up to date.
    if (!isVisible()) return;
    // This must be set before reset, because makeRow and rowKey both compare against it.
    onClipboardId_ = clipOnClipboardId();
    list_->reset(clips.size());
}

void ClipsTab::followClipboard() {
    // A hidden tab skips this; showEvent refreshes the compose box and rows when the tab shows
    // again.
    if (!isVisible()) return;
    environment_.model.refreshCompose();
    showOnClipboard();
}

void ClipsTab::showOnClipboard() {
    // A null list means the history is empty, so there is no row to mark.
    if (list_ == nullptr) return;
    std::string id = clipOnClipboardId();
    if (id == onClipboardId_) return;
    onClipboardId_ = std::move(id);
    list_->reset(environment_.clips.clips().value().size());
}

std::string ClipsTab::clipOnClipboardId() const {
    const std::optional<Clip> onClipboard =
        environment_.clips.clipOnClipboard(environment_.model.clipboardText().value());
    // This is empty when no clip matches the clipboard's text or the clipboard holds none.
    return onClipboard ? onClipboard->id : std::string();
}

QWidget* ClipsTab::makeRow(std::size_t index) {
    const std::vector<Clip>& clips = environment_.clips.clips().value();
    if (index >= clips.size()) return nullptr;  // the list changed; its refresh is on the way
    const Clip& clip = clips[index];
    const bool incoming = clip.direction == Clip::Direction::incoming;
    const QString meta = QString(incoming ? "From" : "To") + " " +
                         QString::fromUtf8(environment_.state.currentName(clip.peerName, clip.peerPubkey));
    return new HistoryRow(
        new ClipGlyph(incoming ? ClipGlyph::Direction::incoming : ClipGlyph::Direction::outgoing),
        QString::fromUtf8(Format::preview(clip.text)), meta, Format::Date(clip.date),
        clip.id == onClipboardId_ ? std::optional<QString>("On clipboard") : std::nullopt, "doc.on.doc", "Copy again",
        [this, copied = clip.text] { copyAgain(copied); }, environment_.now);
}

std::string ClipsTab::rowKey(std::size_t index) const {
    const Clip& clip = environment_.clips.clips().value()[index];
    // The key leaves out the date, since the row ages itself. A move of the chip or a phone rename
    // changes the key, and only that row is remade. For example, id "a1" marked and from "Desk"
    // gives "a1 on clipboard, from Desk".
    return clip.id + (clip.id == onClipboardId_ ? " on clipboard, from " : ", from ") +
           environment_.state.currentName(clip.peerName, clip.peerPubkey);
}

void ClipsTab::copyAgain(const std::string& copied) {
    environment_.model.copyToClipboard(copied);
}

}  // namespace fernlatch::menu
