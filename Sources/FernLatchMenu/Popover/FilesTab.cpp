/*
 * Builds the Files tab: a top area that follows the file-send phase, with a list of recently sent
 * or received files under it. Model changes reach the view through two deferred refreshes, one for
 * the top and one for the list, so a burst of changes in one turn redraws each part once. showTop
 * swaps the top widget for a drop zone, a progress card, or a done, canceled or failure card made
 * by makeTop, but keeps a progress card across busy phases and a drop zone across idle ones. Rows
 * are made lazily by makeRow, which reads the recent-files state again on each call.
 */
#include "FernLatchMenu/Popover/FilesTab.h"

#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "FernLatchMenu/DesignSystem/FileThumbnail.h"
#include "FernLatchMenu/DesignSystem/HistoryRow.h"
#include "FernLatchMenu/DesignSystem/LazyRowList.h"
#include "FernLatchMenu/DesignSystem/LinkButton.h"
#include "FernLatchMenu/DesignSystem/NoticeCard.h"
#include "FernLatchMenu/DesignSystem/Palette.h"
#include "FernLatchMenu/DesignSystem/ProgressBar.h"
#include "FernLatchMenu/Models/DesktopWords.h"
#include "FernLatchMenu/Models/FileSize.h"
#include "FernLatchMenu/Popover/Disc.h"
#include "FernLatchMenu/Popover/TabColumn.h"
#include "FernLatchMenu/Services/ShownText.h"
#include "Ostrel/ButtonStyles.h"
#include "Ostrel/CardSurface.h"
#include "Ostrel/ElidedLabel.h"
#include "Ostrel/Painting.h"
#include "Ostrel/SymbolImage.h"
#include "Ostrel/ThemeLabel.h"

namespace fernlatch::menu {

namespace fs = std::filesystem;
using Phase = FileSendControl::Phase;

namespace {

QString sizeText(std::int64_t bytes) {
    return QString::fromUtf8(fileSizeText(bytes));
}

// A card's padding: 14 pt at the sides, 12 above and below.
ostrel::CardSurface* paddedCard(QLayout* content, const char* name) {
    auto* card = new ostrel::CardSurface(Theme::radiusCard);
    card->setObjectName(name);
    // The margins go on the content layout that the card's column then holds, not on the card
    // itself.
    content->setContentsMargins(14, 12, 14, 12);
    card->column()->addLayout(content);
    return card;
}

// The progress card's title: the send's words, shortened at their end to fit, then what waits behind the
// send, always whole: "Sending 3 files to Pixel 8…, then 1 more". A label like any other for its size and for
// a reader, who hears the whole title.
class SendTitle : public ostrel::ElidedLabel {
public:
    SendTitle() : ElidedLabel({}, ostrel::themeFont(Theme::bodyStrong), Theme::ink) { setObjectName("title"); }

    void setText(const QString& words, const QString& more) {
        // showPhase calls this on every top refresh, so an unchanged title returns here without
        // resetting the label or repainting it.
        if (words == words_ && more == more_) return;
        words_ = words;
        more_ = more;
        ElidedLabel::setText(words + more);
        update();
    }

protected:
    // Replaces the base shortening so that only words is cut and more is always appended whole:
    // when more takes 70 px, words get the width less 70.
    QString fitted(int width) const override { return FilesTab::fittedTitle(words_, more_, fontMetrics(), width); }

private:
    QString words_;
    QString more_;
};

}  // namespace

// The drop zone: a dashed rounded rectangle that takes dropped files and, clicked, runs the file picker.
class FilesTab::DropZone : public QAbstractButton {
public:
    static constexpr int zoneHeight = 76;

    // The zone holds a reference to the tab's environment, and it is deleted by showTop when the
    // phase leaves idle or along with the tab.
    explicit DropZone(const PopoverEnvironment& environment) : environment_(environment) {
        setObjectName("dropZone");
        setAcceptDrops(true);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(zoneHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setToolTip("Click to choose files");
        ostrel::repaintOnAppearanceChange(this);
        connect(this, &QAbstractButton::clicked, this, [this] { environment_.model.chooseFiles(); });
        // Sets the text and accessible name before the first paint, since refresh() otherwise runs
        // only on drag changes or a top refresh.
        refresh();
    }

    // Lit by a drag over the zone itself, or by any drag for which the model reports a count, even
    // while that drag is not over this widget.
    bool highlighted() const { return targeted_ || environment_.model.externalDragCount.value().has_value(); }

    void refresh() {
        const std::optional<Phone> phone = environment_.state.selectedPhone();
        const QString name = phone ? QString::fromUtf8(phone->name) : QString("your phone");
        // With highlighted true, a count of 3 and the phone "Pixel", this gives "Release to send 3
        // files to Pixel"; a drag over the zone that the model does not count falls back to 0 and
        // gives "Release to send to Pixel".
        setText(dropZoneText(highlighted(), environment_.model.externalDragCount.value().value_or(0), name));
        // The accessible name follows the drawn text, so a reader hears the same words after every
        // refresh.
        setAccessibleName(QAbstractButton::text());
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool lit = highlighted();
        // The stroke is centred on the path, so insetting by half its width keeps the whole line
        // inside the widget, and shrinking the radius by the same amount keeps the outer curve at
        // radiusCard.
        const QRectF edge = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);  // the 1.5 pt line lies inside
        const QPainterPath shape = ostrel::roundedShape(edge, Theme::radiusCard - 0.75);
        if (lit) painter.fillPath(shape, Theme::accentTint.resolved());
        QPen border(lit ? Theme::accent.resolved() : Theme::dashed.resolved(), 1.5, Qt::SolidLine, Qt::FlatCap,
                    Qt::MiterJoin);
        border.setMiterLimit(10);
        // Qt measures a dash pattern in multiples of the pen width, so dividing by 1.5 gives
        // dashes of 5 and gaps of 4.
        if (!lit) border.setDashPattern({5 / 1.5, 4 / 1.5});  // in line widths
        painter.strokePath(shape, border);

        const QColor ink = (lit ? Theme::accentText : Theme::inkSecondary).resolved();
        const QFont font = ostrel::themeFont(13, lit ? QFont::DemiBold : QFont::Normal);
        const QFontMetricsF metrics(font);
        const qreal symbol = 16;
        // The room for text is the width less 24 of margin, the 16 of the symbol and the 10 of the
        // gap after it: a zone 300 wide leaves 250.
        const qreal room = width() - 24 - symbol - 10;
        const QString line = metrics.elidedText(text(), Qt::ElideRight, room);
        const qreal total = symbol + 10 + metrics.horizontalAdvance(line);
        const qreal left = (width() - total) / 2;
        ostrel::paintSymbol(painter, lit ? "arrow.down.to.line" : "square.and.arrow.up",
                            QRectF(left, (height() - symbol) / 2, symbol, symbol), ink);
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(QRectF(left + symbol + 10, 0, total - symbol - 10 + 1, height()),
                         Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, line);
        // Drawn last, so the focus ring lies over the border and the fill.
        ostrel::paintFocusRing(painter, *this, rect(), Theme::radiusCard);
    }

    // The tray's drop target decides: it refuses a drag without a phone, during a send or without local
    // files, and an accepted one shows its count here.
    void dragEnterEvent(QDragEnterEvent* event) override {
        // A refused drag returns before setTargeted, so the zone is not marked as targeted for it.
        if (!environment_.drops.dragEntered(*event->mimeData())) return event->ignore();
        event->acceptProposedAction();
        setTargeted(true);
    }
    void dragLeaveEvent(QDragLeaveEvent*) override {
        // The drop target hears of the exit before the zone redraws, so the redraw already reads
        // the drag count the model holds after it.
        environment_.drops.dragExited();
        setTargeted(false);
    }
    void dropEvent(QDropEvent* event) override {
        // concludeDrop runs and the zone goes dark whether or not performDrop took the files.
        if (environment_.drops.performDrop(*event->mimeData())) event->acceptProposedAction();
        environment_.drops.concludeDrop();
        setTargeted(false);
    }

private:
    void setTargeted(bool targeted) {
        targeted_ = targeted;
        refresh();
    }

    const PopoverEnvironment& environment_;
    bool targeted_ = false;
};

// The card of a send that wakes the phone, runs or waits for its files; updated in place so the bar slides.
class FilesTab::ProgressCard : public ostrel::CardSurface {
public:
    explicit ProgressCard(const PopoverEnvironment& environment)
        : CardSurface(Theme::radiusCard), environment_(environment) {
        setObjectName("progressCard");
        auto* content = new QVBoxLayout;
        content->setSpacing(8);
        content->setContentsMargins(14, 12, 14, 12);
        // The card's lines change with the send and their room never does: none lays anything out anew, and
        // the card keeps its height from its first file to its last, however many go at once.
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(8);
        title_ = new SendTitle;
        auto* cancel = new LinkButton("Cancel", LinkButtonStyle{12});
        // Cancelling goes through the model; the card itself changes or goes away only when the
        // phase that follows reaches showTop.
        connect(cancel, &QAbstractButton::clicked, this, [this] { environment_.model.sends().cancel(); });
        titleRow->addWidget(title_, 1);
        // Aligned on the title's baseline, so the smaller link text sits on the same line as the
        // title.
        titleRow->addWidget(cancel, 0, Qt::AlignBaseline);
        underWay_ = new ostrel::ElidedLabel({}, ostrel::themeFont(Theme::meta), Theme::inkSecondary);
        underWay_->setObjectName("underWay");
        auto* heading = new QVBoxLayout;
        heading->setSpacing(2);
        heading->addLayout(titleRow);
        heading->addWidget(underWay_);
        bar_ = new ProgressBar;
        caption_ = new ostrel::ElidedLabel({}, ostrel::themeFont(Theme::meta), Theme::inkSecondary);
        caption_->setObjectName("caption");
        content->addLayout(heading);
        content->addWidget(bar_);
        content->addWidget(caption_);
        column()->addLayout(content);
        // Starts the caption's timer at construction, so the elapsed time and the stall notice
        // update even when no phase change arrives.
        tick();
    }

    void showPhase(const Phase& phase) {
        const FileSendControl& sends = environment_.model.sends();
        const auto now = environment_.clock.now();
        // movedAt_ is reset when the kind, the phone or the bytes done change; if none of these
        // changes for stillShown while running, showCaption adds the waiting-for-the-phone notice.
        if (phase.kind != kind_ || phase.peerName != peerName_ || phase.progress.bytesDone != progress_.bytesDone) {
            movedAt_ = now;
        }
        kind_ = phase.kind;
        peerName_ = phase.peerName;
        progress_ = phase.progress;
        const QString title = titleOf(phase);
        const int waiting = sends.sendsWaiting().value();
        // Two sends queued behind this one give the suffix ", then 2 more", which fittedTitle
        // always keeps whole.
        title_->setText(title, waiting > 0 ? ", then " + QString::number(waiting) + " more" : QString());
        // A reader hears which send the bar measures: "Sending 2 files to Pixel, progress bar, 40 percent".
        // Set only when it changes, as every setting is told to the reader as a new name.
        if (bar_->accessibleName() != title_->text()) bar_->setAccessibleName(title_->text());
        QStringList names;
        for (const std::string& name : sends.filesUnderWay().value()) names << QString::fromUtf8(shownFileName(name));
        underWay_->setText(names.join(", "));
        // The fraction is capped at 1 and is 0 without a positive total: 40 of 100 bytes gives
        // 0.4, 120 of 100 gives 1.0, and a total of 0 gives 0.
        bar_->setFraction(progress_.bytesTotal >= 1 ? std::min(1.0, static_cast<double>(progress_.bytesDone) /
                                                                        static_cast<double>(progress_.bytesTotal))
                                                    : 0.0);
        // The caption is redrawn on each phase change as well as on each tick, so new byte counts
        // show at once.
        showCaption();
    }

private:
    // Waking and waiting get their own words; every other kind falls through to the sending
    // titles, such as "Sending 3 files to Pixel".
    static QString titleOf(const Phase& phase) {
        const QString phone = QString::fromUtf8(phase.peerName);
        switch (phase.kind) {
        case Phase::Case::waking:
            return "Waking " + phone + "\u2026";
        case Phase::Case::waiting:
            return "Waiting for files to send to " + phone + "\u2026";
        default:
            break;
        }
        // "The rest" of a send an earlier run left: short, so that the phone's name still shows.
        if (phase.earlier) return "Sending the rest to " + phone;
        return "Sending " + countedFiles(phase.progress.fileCount) + " to " + phone;
    }

    // Every second for as long as the card lives, whether or not progress arrives.
    void tick() {
        // The callback schedules the next one, so there is one tick every captionInterval; this
        // card is passed to after() along with the callback.
        environment_.clock.after(captionInterval, this, [this] {
            showCaption();
            tick();
        });
    }

    void showCaption() {
        const auto now = environment_.clock.now();
        // Stillness is reported only while running, and only once nothing has moved for at least
        // stillShown.
        const bool still = kind_ == Phase::Case::running && now - movedAt_ >= stillShown;
        const QString line = progressLine(progress_, environment_.model.sends().startedAt(), now, still);
        caption_->setText(line);
        // The bar tells a reader what is left, as the caption tells the eye.
        if (bar_->accessibleDescription() != line) bar_->setAccessibleDescription(line);
    }

    const PopoverEnvironment& environment_;
    // Idle until the first showPhase, so the caption the constructor draws never calls the send
    // stalled, and the first busy phase always resets movedAt_.
    Phase::Case kind_ = Phase::Case::idle;
    std::string peerName_;
    std::chrono::steady_clock::time_point movedAt_;  // when the send last moved a byte, or changed
    FileSendControl::Progress progress_;
    SendTitle* title_;
    ostrel::ElidedLabel* underWay_;
    ProgressBar* bar_;
    ostrel::ElidedLabel* caption_;
};

// Both refreshes are owned by this widget, so a pending refresh does not run once the tab is gone.
FilesTab::FilesTab(const PopoverEnvironment& environment, QWidget* parent)
    : QWidget(parent), environment_(environment), topRefresh_(this, [this] { showTop(); }),
      listRefresh_(this, [this] { showRecentFiles(); }) {
    auto* open = new LinkButton("Open folder", LinkButtonStyle{12});
    open->setObjectName("openFolder");
    connect(open, &QAbstractButton::clicked, this, [this] { openFolder(); });
    column_ = TabColumn::make(*this, "Recent files", open);

    ViewState& state = environment_.state;
    PopoverControl& model = environment_.model;
    // Everything the top area shows feeds topRefresh_: the phase, the files under way and the
    // queue size for the progress card, and the drag count, phones and selected peer for the drop
    // zone's words.
    subscriptions_.push_back(model.sends().phase().subscribeToChanges(topRefresh_.on<Phase>()));
    subscriptions_.push_back(
        model.sends().filesUnderWay().subscribeToChanges(topRefresh_.on<std::vector<std::string>>()));
    subscriptions_.push_back(model.sends().sendsWaiting().subscribeToChanges(topRefresh_.on<int>()));
    subscriptions_.push_back(model.externalDragCount.subscribeToChanges(topRefresh_.on<std::optional<int>>()));
    subscriptions_.push_back(state.phones().subscribeToChanges(topRefresh_.on<std::vector<Phone>>()));
    subscriptions_.push_back(state.lastSelectedPeerPubkey().subscribeToChanges(topRefresh_.on<std::string>()));
    subscriptions_.push_back(state.recentFiles().subscribeToChanges(listRefresh_.on<std::vector<FileLog>>()));
    // Today's names of phones, in the drop zone and the rows.
    subscriptions_.push_back(state.phones().subscribeToChanges(listRefresh_.on<std::vector<Phone>>()));
    // The first showing runs at once rather than on the next turn, so the tab has content as soon
    // as it is built.
    showTop();
    showRecentFiles();
}

FilesTab::~FilesTab() = default;

// 1 gives "1 file"; any other count, 0 included, gives the plural.
QString FilesTab::countedFiles(int count) {
    return QString::number(count) + (count == 1 ? " file" : " files");
}

// Three files of five with 40 MB of 100 MB done after 8 s: the rate is 5 MB/s and 60 MB remain, so
// the line becomes "3 of 5 · 40 MB of 100 MB · about" followed by the duration of 12 s and "left".
QString FilesTab::progressLine(const FileSendControl::Progress& progress,
                               std::chrono::steady_clock::time_point startedAt,
                               std::chrono::steady_clock::time_point now, bool still) {
    QString line = QString::number(progress.fileIndex) + " of " + QString::number(progress.fileCount) + " \u00B7 " +
                   sizeText(progress.bytesDone) + " of " + sizeText(progress.bytesTotal);
    // A stalled, unfinished send shows the waiting notice instead of an estimate, since a rate
    // measured over the stall would mislead.
    if (still && progress.bytesTotal > progress.bytesDone) return line + " \u00B7 waiting for the phone";
    const double elapsed = std::chrono::duration<double>(now - startedAt).count();
    // An estimate needs more than a second of history, at least one byte sent so the rate is not
    // zero, and bytes still to send.
    if (elapsed > 1.0 && progress.bytesDone >= 1 && progress.bytesTotal > progress.bytesDone) {
        const double rate = static_cast<double>(progress.bytesDone) / elapsed;
        const double left = static_cast<double>(progress.bytesTotal - progress.bytesDone) / rate;
        line += " \u00B7 about " + QString::fromUtf8(Format::duration(left)) + " left";
    }
    return line;
}

QString FilesTab::fittedTitle(const QString& words, const QString& more, const QFontMetrics& metrics, int width) {
    return metrics.elidedText(words, Qt::ElideRight, width - metrics.horizontalAdvance(more)) + more;
}

// Unlit, the zone invites a drop; lit, it says "Release", with the file count only when the model
// counts at least one file.
QString FilesTab::dropZoneText(bool highlighted, int dragCount, const QString& phoneName) {
    if (!highlighted) return "Drop files here to send to " + phoneName;
    if (dragCount < 1) return "Release to send to " + phoneName;
    return "Release to send " + countedFiles(dragCount) + " to " + phoneName;
}

// Busy kinds get an empty progress card that showTop fills right after; idle, and any kind without
// a case here, gets the drop zone.
QWidget* FilesTab::makeTop(const Phase& phase) {
    switch (phase.kind) {
    case Phase::Case::waking:
    case Phase::Case::running:
    case Phase::Case::waiting:
        return new ProgressCard(environment_);
    case Phase::Case::done: {
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        // For example "Sent 2 files to Pixel", with the size and the time taken on the line below.
        auto* title = new ostrel::ElidedLabel(
            "Sent " + countedFiles(phase.filesSent) + " to " + QString::fromUtf8(phase.peerName),
            ostrel::themeFont(Theme::bodyStrong), Theme::ink);
        title->setObjectName("title");
        auto* detail = new ostrel::ThemeLabel(
            sizeText(phase.totalBytes) + " in " + QString::fromUtf8(Format::duration(phase.durationSeconds)),
            ostrel::themeFont(Theme::meta), Theme::inkSecondary);
        detail->setObjectName("detail");
        texts->addWidget(title);
        texts->addWidget(detail);
        return endedCard(new Disc(
                             30, [] { return Theme::success.resolved(); }, "checkmark", 13),
                         texts, "Done", "doneCard");
    }
    case Phase::Case::canceled: {
        auto* texts = new QVBoxLayout;
        auto* title =
            new ostrel::ThemeLabel(QString::fromUtf8(phase.message), ostrel::themeFont(Theme::bodyStrong), Theme::ink);
        title->setObjectName("title");
        // The message is free text from the model, so it wraps instead of being cut short.
        title->setWordWrap(true);
        texts->addWidget(title);
        return endedCard(new Disc(
                             30, [] { return Theme::inkSecondary.resolved(); }, "xmark", 12),
                         texts, "OK", "canceledCard");
    }
    case Phase::Case::failed: {
        QList<QWidget*> actions;
        // Try Again is offered only when the phase marks the failure as retryable; OK is always
        // offered and clears the phase.
        if (phase.retryable) {
            auto* again = new ostrel::StyledButton("Try Again", ostrel::PrimaryButtonStyle{28, 12});
            again->setObjectName("tryAgain");
            connect(again, &QAbstractButton::clicked, this, [this] { environment_.model.sends().retry(); });
            actions.append(again);
        }
        auto* ok = new ostrel::StyledButton(
            "OK", ostrel::SecondaryButtonStyle{28, 12, Theme::control, Theme::ink, QFont::Medium});
        connect(ok, &QAbstractButton::clicked, this, [this] { environment_.model.sends().acknowledge(); });
        actions.append(ok);
        auto* card = new NoticeCard(NoticeCard::Kind::warning, "wifi.exclamationmark", "Not sent",
                                    QString::fromUtf8(phase.message), std::nullopt, false, actions);
        card->setObjectName("failureCard");
        return card;
    }
    case Phase::Case::idle:
        break;
    }
    return new DropZone(environment_);
}

// Lays out the disc, the texts stretched to take the spare width, and the link at the right; the
// link acknowledges the phase, which the next top refresh replaces with the drop zone or whatever
// phase follows.
QWidget* FilesTab::endedCard(QWidget* disc, QLayout* texts, const QString& link, const char* name) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* away = new LinkButton(link, LinkButtonStyle{12});
    connect(away, &QAbstractButton::clicked, this, [this] { environment_.model.sends().acknowledge(); });
    row->addWidget(disc);
    row->addLayout(texts, 1);
    row->addWidget(away);
    return paddedCard(row, name);
}

void FilesTab::showTop() {
    const Phase& phase = environment_.model.sends().phase().value();
    // A progress card stays through its updates, so its bar slides and its tick keeps time; a drop zone
    // stays while nothing is sent. Every other phase gets a card of its own.
    const bool showingProgress =
        shownKind_ == Phase::Case::waking || shownKind_ == Phase::Case::running || shownKind_ == Phase::Case::waiting;
    // Running to running keeps the card and its timer; running to done, or idle to running, builds
    // anew; with top_ still null, on the first call, something is always built.
    const bool keep = top_ != nullptr && ((phase.busy() && showingProgress) ||
                                          (phase.kind == Phase::Case::idle && shownKind_ == Phase::Case::idle));
    if (!keep) {
        // showTop runs from the deferred refresh or the constructor, so when a card's own button
        // caused the change, its click has already returned by the time the card is deleted.
        delete top_;
        top_ = makeTop(phase);
        column_.topArea->addWidget(top_);
    }
    // Recorded on every call, kept or not, so the next decision compares with the kind now shown.
    shownKind_ = phase.kind;
    // A kept progress card takes every new phase, and a kept drop zone rereads the phone's name
    // and the drag state.
    if (auto* card = dynamic_cast<ProgressCard*>(top_)) card->showPhase(phase);
    if (auto* zone = dynamic_cast<DropZone*>(top_)) zone->refresh();
}

void FilesTab::showRecentFiles() {
    const std::vector<FileLog>& files = environment_.state.recentFiles().value();
    // With no files, the list is dropped along with its pointer, so the next non-empty state
    // builds a fresh list in place of the empty message.
    if (files.empty()) {
        column_.clearList();
        list_ = nullptr;
        column_.showEmpty("Files you send or receive show up here.", "emptyRecentFiles");
        return;
    }
    if (list_ == nullptr) {
        column_.clearList();
        list_ = new LazyRowList(HistoryRow::rowHeight, [this](std::size_t index) { return makeRow(index); });
        list_->setObjectName("recentList");
        list_->setAccessibleName("Recent files");
        list_->setFocusPolicy(Qt::NoFocus);  // all its rows show: nothing to scroll, the rows' buttons take Tab
        column_.list->addWidget(list_);
    }
    // At most recentFilesShown rows, and the list's height is fixed to exactly that many, so it
    // never scrolls and reset only changes how many rows it asks makeRow for.
    const std::size_t shown = std::min<std::size_t>(files.size(), recentFilesShown);
    list_->setFixedHeight(static_cast<int>(shown) * HistoryRow::rowHeight);
    list_->reset(shown);
}

QWidget* FilesTab::makeRow(std::size_t index) {
    const ViewState& state = environment_.state;
    const std::vector<FileLog>& files = state.recentFiles().value();
    // Rows are built lazily and may be asked for after the state has shrunk; returning nullptr for
    // an index past the current count avoids reading past the vector.
    if (index >= std::min<std::size_t>(files.size(), recentFilesShown)) return nullptr;  // a refresh is on its way
    const FileLog& entry = files[index];
    const bool sent = entry.direction == FileLog::Direction::sent;
    const QString size = sizeText(entry.bytes);
    // Without a peer name the line says only the direction and size, "Received · 2 MB"; with one
    // it names the phone through currentName, "To Pixel · 2 MB".
    const QString meta = entry.peerName.empty()
                             ? QString(sent ? "Sent" : "Received") + " \u00B7 " + size
                             : QString(sent ? "To" : "From") + " " +
                                   QString::fromUtf8(state.currentName(entry.peerName, entry.peerPubkey)) + " \u00B7 " +
                                   size;
    const QString path = QString::fromStdString(entry.path.string());
    // The reveal action captures the path by value, so a later click opens the file this row
    // showed even after the list has changed.
    return new HistoryRow(
        new FileThumbnail(path, 36, environment_.thumbnails),
        QString::fromStdString(shownFileName(entry.path.filename().string())), meta,
        std::chrono::time_point_cast<Format::Date::duration>(entry.date), std::nullopt, "magnifyingglass",
        words::text(words::showInFolder), [this, file = entry.path] { environment_.opener.reveal({file}); },
        environment_.now);
}

// The model opens the receive folder through the environment's opener, the same opener the rows
// use to reveal files.
void FilesTab::openFolder() {
    environment_.model.openReceiveFolder(environment_.opener);
}

}  // namespace fernlatch::menu
