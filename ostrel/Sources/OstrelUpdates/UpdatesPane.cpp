/*
 * Builds the updates settings pane from an Updater: a status card, a release-notes section that
 * can open a version-history sheet, and a switch for automatic installs. UpdatesPane::body creates
 * these widgets on each call. The status card and the switch connect to Updater::changed and
 * re-render from the updater's fields on every emission. The card holds one action widget at a
 * time (the split install button, a busy button, the download pair or "Check now") and swaps it
 * according to the CheckState, rebuilding it only when its kind or title must change. Clicks reach
 * the updater through QPointer copies, so clicks made after it is destroyed do nothing.
 */
#include "OstrelUpdates/UpdatesPane.h"

#include <QCursor>
#include <QDialog>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

#include "Ostrel/AppIconImage.h"
#include "Ostrel/ButtonStyles.h"
#include "Ostrel/CardSurface.h"
#include "Ostrel/KeyboardRule.h"
#include "Ostrel/LinkButton.h"
#include "Ostrel/Painting.h"
#include "Ostrel/StatusPill.h"
#include "Ostrel/SymbolImage.h"
#include "Ostrel/ThemeLabel.h"
#include "Ostrel/ThemeToggle.h"
#include "OstrelUpdates/RelativeDate.h"
#include "OstrelUpdates/TabularDigits.h"
#include "OstrelUpdates/WhiteSpinner.h"

namespace ostrel::updates {
namespace {

using Case = CheckState::Case;

// A fixed colour that does not follow the theme, used for text on the accent-coloured busy button.
const Color white = Color::fixed(0xFFFFFF);

// The new row becomes holder's layout, so holder owns it.
QHBoxLayout* rowIn(QWidget* holder, const QMargins& margins, int spacing) {
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(margins);
    row->setSpacing(spacing);
    return row;
}

QWidget* padded(QWidget* content, const QMargins& margins) {
    auto* holder = new QWidget;
    rowIn(holder, margins, 0)->addWidget(content);
    return holder;
}

// One note: an accent dot whose bottom sits 1 pt below the first line's baseline, 10 pt before the text,
// which wraps onto as many lines as it needs.
class NoteRow : public QWidget {
public:
    // The left margin of dotSize + 10 reserves the space the dot is painted into; with a 6 pt dot
    // the text starts at 16.
    NoteRow(const QString& note, int dotSize, QWidget* parent = nullptr)
        : QWidget(parent), dotSize_(dotSize), text_(new ThemeLabel(note, themeFont(Theme::body), Theme::ink)) {
        text_->setObjectName(QStringLiteral("noteText"));
        text_->setWordWrap(true);
        rowIn(this, QMargins(dotSize + 10, 0, 0, 0), 0)->addWidget(text_);
        repaintOnAppearanceChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::accent.resolved());
        // Example: label top 0, ascent 12 and a 6 pt dot give a circle spanning 7 to 13
        // vertically.
        const qreal baseline = text_->geometry().top() + QFontMetricsF(text_->font()).ascent();
        painter.drawEllipse(QRectF(0, baseline + 1 - dotSize_, dotSize_, dotSize_));
    }

private:
    int dotSize_;
    ThemeLabel* text_;
};

// A primary button that only shows that work is under way: always disabled, a spinner and the text.
class BusyButton : public StyledButton {
public:
    explicit BusyButton(QWidget* parent = nullptr)
        : StyledButton(QString(), PrimaryButtonStyle{30, 12}, parent), spinner_(new WhiteSpinner),
          label_(new TabularDigitsLabel(QString(), themeFont(12, QFont::DemiBold), white)) {
        setObjectName(QStringLiteral("busyButton"));
        label_->setObjectName(QStringLiteral("busyLabel"));
        setEnabled(false);
        // The spinner and the label sit on one child widget so that a single opacity effect dims
        // them together.
        auto* content = new QWidget(this);
        QHBoxLayout* row = rowIn(content, QMargins(12, 0, 12, 0), 7);
        row->addWidget(spinner_, 0, Qt::AlignVCenter);
        row->addWidget(label_, 0, Qt::AlignVCenter);
        // The label dims with the button, as the kit draws a disabled button's own text.
        auto* dim = new QGraphicsOpacityEffect(content);
        dim->setOpacity(disabledOpacity);
        content->setGraphicsEffect(dim);
        // The content fills the button through a zero-margin layout; the button's own text stays
        // empty.
        rowIn(this, QMargins(), 0)->addWidget(content);
    }

    // Called on every render. The accessible name follows the visible text, and updateGeometry
    // lets the layout pick up a new width as the label changes.
    void display(const QString& text, std::optional<double> progress) {
        label_->setText(text);
        setAccessibleName(text);
        spinner_->setProgress(progress);
        updateGeometry();
    }

    // Width is 12 padding on each side, plus the spinner, the 7 spacing and the label's width.
    // Height is fixed at 30, matching the other 30 pt buttons.
    QSize sizeHint() const override { return {24 + WhiteSpinner::size + 7 + label_->sizeHint().width(), 30}; }

private:
    static constexpr qreal disabledOpacity = 0.45;

    WhiteSpinner* spinner_;
    TabularDigitsLabel* label_;
};

// While a download the user asked for runs: "Cancel" beside the busy button.
class DownloadButtons : public QWidget {
public:
    // The updater is captured as a QPointer, and Updater::cancelDownload checks canCancelDownload
    // itself, so a late click does nothing harmful.
    explicit DownloadButtons(QPointer<Updater> updater) : busy_(new BusyButton) {
        auto* cancel = new StyledButton(QStringLiteral("Cancel"),
                                        SecondaryButtonStyle{30, 12, Theme::control, Theme::ink, QFont::Medium});
        cancel->setObjectName(QStringLiteral("cancelDownloadButton"));
        QObject::connect(cancel, &QAbstractButton::clicked, [updater] {
            if (updater) updater->cancelDownload();
        });
        QHBoxLayout* row = rowIn(this, QMargins(), 8);
        row->addWidget(cancel, 0, Qt::AlignVCenter);
        row->addWidget(busy_, 0, Qt::AlignVCenter);
    }

    BusyButton* busy() const { return busy_; }

private:
    BusyButton* busy_;
};

// A part of the split button: a white title or symbol on the shape its parent draws.
class SplitPart : public QAbstractButton {
public:
    SplitPart(const QString& title, const QString& symbol, QMargins padding, QWidget* parent)
        : QAbstractButton(parent), symbol_(symbol), padding_(padding) {
        setText(title);
        setFont(themeFont(13, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
        // A fixed size policy makes the layout use sizeHint exactly, so the parent's shape fits
        // its parts.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        // Width is the text's advance, or the 10 pt symbol when one is set, rounded up, plus both
        // paddings. Example: a 60.3-wide title with 14 and 10 padding gives 61 + 24 = 85.
        const qreal content = symbol_.isEmpty() ? QFontMetricsF(font()).horizontalAdvance(text()) : symbolSize;
        return {static_cast<int>(std::ceil(content)) + padding_.left() + padding_.right(), 30};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pressed part draws at 85% opacity; the accent shape underneath is painted by
        // InstallSplitButton.
        painter.setOpacity(isDown() ? 0.85 : 1.0);
        const QRectF content = QRectF(rect()).marginsRemoved(padding_);
        // When a symbol is set, only the centred symbol is drawn and the text is ignored.
        if (!symbol_.isEmpty()) {
            const QPointF centre = content.center();
            paintSymbol(painter, symbol_,
                        QRectF(centre.x() - symbolSize / 2, centre.y() - symbolSize / 2, symbolSize, symbolSize),
                        Qt::white);
            return;
        }
        painter.setFont(font());
        painter.setPen(Qt::white);
        painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    static constexpr qreal symbolSize = 10;

    QString symbol_;
    QMargins padding_;
};

// The status card: what the updater is doing, and the one button for it.
class StatusCard : public CardSurface {
public:
    explicit StatusCard(Updater& updater)
        : CardSurface(Theme::radiusLarge), updater_(&updater),
          headline_(new ThemeLabel(QString(), themeFont(15, QFont::DemiBold), Theme::ink)),
          statusLine_(new ThemeLabel(QString(), themeFont(Theme::caption), Theme::inkSecondary)) {
        setObjectName(QStringLiteral("updateStatusCard"));
        headline_->setObjectName(QStringLiteral("headline"));
        statusLine_->setObjectName(QStringLiteral("statusLine"));

        auto* content = new QWidget;
        // The icon draws 4 pt beyond its 56 pt layout box, so the card's padding of 18 and the spacing
        // of 16 are measured from that box.
        row_ = rowIn(content, QMargins(14, 14, 18, 14), 12);
        row_->addWidget(new AppIconImage(64), 0, Qt::AlignVCenter);
        auto* textHolder = new QWidget;
        // A Maximum vertical policy keeps the text column at its natural height, so AlignVCenter
        // centres it against the icon.
        textHolder->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        auto* texts = new QVBoxLayout(textHolder);
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(3);
        headlineRow_ = new QHBoxLayout;
        headlineRow_->setSpacing(8);
        headlineRow_->addWidget(headline_, 0, Qt::AlignVCenter);
        // The stretch keeps the headline at the left. The pill is later inserted at index 1,
        // between the headline and this stretch.
        headlineRow_->addStretch(1);
        texts->addLayout(headlineRow_);
        texts->addWidget(statusLine_);
        row_->addSpacing(4);
        row_->addWidget(textHolder, 1, Qt::AlignVCenter);
        row_->addSpacing(8);
        column()->addWidget(content);

        // The card is the connection's context, so the connection ends when the card is destroyed.
        QObject::connect(&updater, &Updater::changed, this, [this] { render(); });
        render();
    }

private:
    // Records which widget button_ holds, so render can reuse it instead of rebuilding. none
    // applies only before the first button is made.
    enum class ButtonKind { none, install, busy, download, check };

    void render() {
        if (!updater_) return;
        const Updater& updater = *updater_;
        const CheckState& state = updater.checkState();
        const QString& appName = updater.appName();

        // The headline and status line are set on every render, regardless of which state changed.
        headline_->setText(headlineText(updater));
        if (state.kind() == Case::failed) {
            statusLine_->setText(QStringLiteral("Check your internet connection, then try again."));
        } else if (state.kind() == Case::installing) {
            statusLine_->setText(appName + QStringLiteral(" will reopen in a moment."));
        } else {
            // The line is the app name, the running version and, once a check date exists, " ·
            // checked " followed by relativeDateText of that date against now.
            QString line = appName + u' ' + Updater::appVersion();
            if (updater.lastChecked()) {
                line += QStringLiteral(" \u00B7 checked ") +
                        relativeDateText(*updater.lastChecked(), QDateTime::currentDateTimeUtc());
            }
            statusLine_->setText(line);
        }

        // The pill shows "New" for an offer, and "Latest" for idle or upToDate only when the
        // engine started. Every other case shows no pill.
        std::optional<QString> pill;
        if (state.kind() == Case::available) {
            pill = QStringLiteral("New");
        } else if ((state.kind() == Case::idle || state.kind() == Case::upToDate) && updater.isAvailable()) {
            pill = QStringLiteral("Latest");
        }
        // The pill is rebuilt only when its text changes, since render runs on every changed()
        // signal.
        if (pill != pillText_) {
            delete pill_;
            pill_ = nullptr;
            if (pill) {
                pill_ = new StatusPill(*pill, StatusPill::Kind::success, false);
                pill_->setObjectName(QStringLiteral("statusPill"));
                headlineRow_->insertWidget(1, pill_, 0, Qt::AlignVCenter);
            }
            pillText_ = pill;
        }

        renderButton(updater, state);
    }

    // The two reasons updates are off are checked first, so such a build never shows a state-based
    // headline.
    static QString headlineText(const Updater& updater) {
        const CheckState& state = updater.checkState();
        if (updater.isUpdatedBySystem())
            return QStringLiteral("Your system's package manager updates ") + updater.appName();
        if (!updater.isAvailable()) return QStringLiteral("Updates aren't set up in this build");
        switch (state.kind()) {
        case Case::available:
            return updater.appName() + u' ' + state.version() + QStringLiteral(" is available");
        case Case::downloading:
        case Case::installing:
            // Falls back to "Updating <appName>" when this updater was never given an offered
            // version.
            return updater.offeredVersion() ? QStringLiteral("Updating to ") + *updater.offeredVersion()
                                            : QStringLiteral("Updating ") + updater.appName();
        case Case::checking:
            return QStringLiteral("Checking for updates");
        case Case::failed:
            return QStringLiteral("Couldn't check for updates");
        case Case::idle:
        case Case::upToDate:
            break;
        }
        return QStringLiteral("You're up to date");
    }

    void renderButton(const Updater& updater, const CheckState& state) {
        switch (state.kind()) {
        case Case::available: {
            const QString title = QStringLiteral("Install ") + state.version();
            // Same kind and same title: the existing split button is kept instead of being rebuilt
            // on each changed().
            if (kind_ == ButtonKind::install && static_cast<InstallSplitButton*>(button_.data())->title() == title)
                return;
            // Each action captures its own QPointer copy, so a click after the updater is gone is
            // ignored.
            QPointer<Updater> target = updater_;
            auto* install = new InstallSplitButton(
                title,
                [target] {
                    if (target) target->install();
                },
                [target] {
                    if (target) target->skip();
                },
                [target] {
                    if (target) target->remindLater();
                });
            replaceButton(ButtonKind::install, install);
            return;
        }
        case Case::downloading: {
            // Example: progress 0.256 becomes 25 after truncation, giving "Downloading 25%".
            // Without progress the text is "Downloading…".
            const QString text = state.progress()
                                     ? QStringLiteral("Downloading %1%").arg(static_cast<int>(*state.progress() * 100))
                                     : QStringLiteral("Downloading\u2026");
            // When the download cannot be cancelled, only the busy button shows. Otherwise the
            // pair is built once, and its busy part is updated in place on later renders.
            if (!updater.canCancelDownload()) {
                showBusy(text, state.progress());
                return;
            }
            if (kind_ != ButtonKind::download) replaceButton(ButtonKind::download, new DownloadButtons(updater_));
            static_cast<DownloadButtons*>(button_.data())->busy()->display(text, state.progress());
            return;
        }
        case Case::checking:
            showBusy(QStringLiteral("Checking\u2026"), std::nullopt);
            return;
        case Case::installing:
            showBusy(QStringLiteral("Installing\u2026"), std::nullopt);
            return;
        case Case::idle:
        case Case::upToDate:
        case Case::failed:
            // Nothing to check where the program does not update itself.
            if (!updater.isAvailable()) return;
            if (kind_ != ButtonKind::check) {
                auto* check = new StyledButton(QStringLiteral("Check now"), PrimaryButtonStyle{30, 12});
                check->setObjectName(QStringLiteral("checkNowButton"));
                QPointer<Updater> target = updater_;
                QObject::connect(check, &QAbstractButton::clicked, [target] {
                    if (target) target->checkNow();
                });
                replaceButton(ButtonKind::check, check);
            }
            return;
        }
    }

    void showBusy(const QString& text, std::optional<double> progress) {
        // The busy button is reused across the checking, installing and uncancellable-download
        // states; only its text and progress change.
        if (kind_ != ButtonKind::busy) replaceButton(ButtonKind::busy, new BusyButton);
        static_cast<BusyButton*>(button_.data())->display(text, progress);
    }

    void replaceButton(ButtonKind kind, QWidget* button) {
        if (button_) {
            // Out of the card at once, but deleted later: it may be the sender of the click that led here.
            button_->setParent(nullptr);
            button_->deleteLater();
        }
        kind_ = kind;
        button_ = button;
        // The new widget is appended at the row's end, after the text column and its trailing
        // spacing.
        row_->addWidget(button, 0, Qt::AlignVCenter);
    }

    QPointer<Updater> updater_;
    ThemeLabel* headline_;
    ThemeLabel* statusLine_;
    QHBoxLayout* row_ = nullptr;
    QHBoxLayout* headlineRow_ = nullptr;
    StatusPill* pill_ = nullptr;
    std::optional<QString> pillText_;
    // A QPointer, because replaceButton passes the old widget to deleteLater.
    QPointer<QWidget> button_;
    ButtonKind kind_ = ButtonKind::none;
};

// The sheet that lists every version's notes, newest first.
class VersionHistorySheet : public QDialog {
public:
    VersionHistorySheet(const QString& appName, const VersionNotes& notes, QWidget* parent) : QDialog(parent) {
        setObjectName(QStringLiteral("versionHistorySheet"));
        setWindowTitle(appName + QStringLiteral(" version history"));
        setWindowModality(Qt::WindowModal);
        // WA_DeleteOnClose frees the sheet when it closes, so the caller can create it with new
        // and forget it.
        setAttribute(Qt::WA_DeleteOnClose);
        setFixedSize(520, 460);
        repaintOnAppearanceChange(this);
        followKeyboardRule(*this);

        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        auto* header = new QWidget;
        QHBoxLayout* headerRow = rowIn(header, QMargins(20, 20, 20, 20), 0);
        auto* title =
            new ThemeLabel(appName + QStringLiteral(" version history"), themeFont(17, QFont::Bold), Theme::ink);
        auto* done = new StyledButton(QStringLiteral("Done"), PrimaryButtonStyle{28, 12});
        done->setObjectName(QStringLiteral("doneButton"));
        connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
        headerRow->addWidget(title, 0, Qt::AlignVCenter);
        headerRow->addStretch(1);
        headerRow->addWidget(done, 0, Qt::AlignVCenter);
        column->addWidget(header);

        auto* line = new QWidget;
        line->setFixedHeight(1);
        line->setObjectName(QStringLiteral("hairline"));
        column->addWidget(line);

        auto* list = new QWidget;
        auto* blocks = new QVBoxLayout(list);
        blocks->setContentsMargins(20, 20, 20, 20);
        blocks->setSpacing(18);
        // One block per version: a heading that carries an "Installed" pill when the version
        // equals the running one, then a NoteRow with a 5 pt dot for each note.
        for (const QString& version : notes.versionsNewestFirst()) {
            auto* block = new QVBoxLayout;
            block->setSpacing(8);
            auto* heading = new QHBoxLayout;
            heading->setSpacing(8);
            auto* name =
                new ThemeLabel(QStringLiteral("Version ") + version, themeFont(13, QFont::DemiBold), Theme::ink);
            name->setObjectName(QStringLiteral("versionTitle"));
            heading->addWidget(name, 0, Qt::AlignVCenter);
            if (version == Updater::appVersion()) {
                heading->addWidget(new StatusPill(QStringLiteral("Installed"), StatusPill::Kind::neutral, false), 0,
                                   Qt::AlignVCenter);
            }
            heading->addStretch(1);
            block->addLayout(heading);
            for (const QString& note : notes.byVersion().value(version)) block->addWidget(new NoteRow(note, 5));
            blocks->addLayout(block);
        }
        blocks->addStretch(1);

        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidgetResizable(true);
        scroll->setWidget(list);
        // With auto-fill off on both the list and the viewport, the sheet's own paintEvent
        // background shows through the scroll area.
        list->setAutoFillBackground(false);
        scroll->viewport()->setAutoFillBackground(false);
        column->addWidget(scroll, 1);
        // Kept so that paintEvent can fill the hairline's geometry with the theme colour.
        line_ = line;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::windowBg.resolved());
        painter.fillRect(line_->geometry(), Theme::hairline.resolved());
    }

    // Return is "Done", the sheet's default action, unless a button has the focus: that one takes it.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            accept();
            return;
        }
        QDialog::keyPressEvent(event);
    }

private:
    QWidget* line_ = nullptr;
};

QWidget* notesSection(Updater& updater, const QStringList& releaseNotes, const std::optional<VersionNotes>& history) {
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("notesSection"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    auto* label = new ThemeLabel(QStringLiteral("In this version"), {}, Theme::inkSecondary);
    applySectionLabelStyle(*label);
    header->addWidget(label, 0, Qt::AlignBaseline);
    header->addStretch(1);
    // The history link appears only when history was given and lists at least one version.
    if (history && !history->byVersion().isEmpty()) {
        auto* showHistory = new LinkButton(QStringLiteral("Version History"), themeFont(Theme::caption));
        showHistory->setObjectName(QStringLiteral("versionHistoryButton"));
        QPointer<Updater> target(&updater);
        // The lambda copies the notes, so each sheet works from its own copy. The link is the
        // context, so the connection ends with it.
        QObject::connect(showHistory, &QAbstractButton::clicked, showHistory, [showHistory, target, notes = *history] {
            if (!target) return;
            (new VersionHistorySheet(target->appName(), notes, showHistory->window()))->open();
        });
        header->addWidget(showHistory, 0, Qt::AlignBaseline);
    }
    column->addLayout(header);

    auto* card = new CardSurface(Theme::radiusCard);
    card->column()->setContentsMargins(0, 6, 0, 6);
    // With no notes for the running version, the card shows a placeholder line instead of staying
    // empty.
    if (releaseNotes.isEmpty()) {
        auto* none =
            new ThemeLabel(QStringLiteral("No notes for this version."), themeFont(Theme::body), Theme::inkSecondary);
        none->setObjectName(QStringLiteral("noNotes"));
        card->column()->addWidget(padded(none, QMargins(16, 8, 16, 8)));
    }
    for (const QString& note : releaseNotes)
        card->column()->addWidget(padded(new NoteRow(note, 6), QMargins(16, 8, 16, 8)));
    column->addWidget(card);
    return section;
}

// The switch for automatic installs, bound both ways to the updater.
class AutoInstallRow : public CardSurface {
public:
    AutoInstallRow(Updater& updater, const QString& hint)
        : CardSurface(Theme::radiusCard), updater_(&updater), toggle_(new ThemeToggle) {
        setObjectName(QStringLiteral("autoInstallRow"));
        toggle_->setObjectName(QStringLiteral("autoInstallSwitch"));
        toggle_->setAccessibleName(QStringLiteral("Install updates automatically"));

        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(
            new ThemeLabel(QStringLiteral("Install updates automatically"), themeFont(13, QFont::Medium), Theme::ink));
        auto* hintLabel = new ThemeLabel(hint, themeFont(Theme::caption), Theme::inkSecondary);
        hintLabel->setObjectName(QStringLiteral("autoInstallHint"));
        hintLabel->setWordWrap(true);
        texts->addWidget(hintLabel);

        auto* content = new QWidget;
        QHBoxLayout* row = rowIn(content, QMargins(16, 12, 16, 12), 12);
        row->addLayout(texts, 1);
        row->addWidget(toggle_, 0, Qt::AlignVCenter);
        column()->addWidget(content);

        // Toggling writes straight through to the updater, which emits changed() and re-renders
        // this row.
        QObject::connect(toggle_, &QAbstractButton::toggled, this, [this](bool on) {
            if (updater_) updater_->setAutomaticallyInstalls(on);
        });
        QObject::connect(&updater, &Updater::changed, this, [this] { render(); });
        render();
    }

private:
    void render() {
        if (!updater_) return;
        // The blocker keeps setChecked from firing toggled, so a value that comes from the updater
        // is not sent back through setAutomaticallyInstalls.
        const QSignalBlocker quiet(toggle_);
        toggle_->setChecked(updater_->automaticallyInstalls());
    }

    QPointer<Updater> updater_;
    ThemeToggle* toggle_;
};

}  // namespace

UpdatesPane::UpdatesPane(Updater& updater, QStringList releaseNotes, QString autoInstallHint)
    : updater_(&updater), releaseNotes_(std::move(releaseNotes)), autoInstallHint_(std::move(autoInstallHint)) {}

// The running version's notes come from notes.current(), and the whole map is kept as history for
// the sheet.
UpdatesPane::UpdatesPane(Updater& updater, VersionNotes notes, QString autoInstallHint)
    : updater_(&updater), releaseNotes_(notes.current()), history_(std::move(notes)),
      autoInstallHint_(std::move(autoInstallHint)) {}

// Returns newly created widgets on every call. Once the updater is gone the list is empty. The
// notes section appears when there are notes or a history.
QList<QWidget*> UpdatesPane::body() const {
    if (!updater_) return {};
    QList<QWidget*> parts{new StatusCard(*updater_)};
    if (!releaseNotes_.isEmpty() || history_) parts.append(notesSection(*updater_, releaseNotes_, history_));
    // Automatic installs are offered only where the program updates itself.
    if (updater_->isAvailable()) parts.append(new AutoInstallRow(*updater_, autoInstallHint_));
    return parts;
}

// The install part has 14 and 10 padding and the chevron part 10 on each side, separated by a 1 by
// 16 divider. The accent shape behind all three is painted in paintEvent.
InstallSplitButton::InstallSplitButton(const QString& title, std::function<void()> install, std::function<void()> skip,
                                       std::function<void()> later, QWidget* parent)
    : QWidget(parent), skip_(std::move(skip)), later_(std::move(later)),
      install_(new SplitPart(title, QString(), QMargins(14, 0, 10, 0), this)),
      menu_(new SplitPart(QString(), QStringLiteral("chevron.down"), QMargins(10, 0, 10, 0), this)) {
    setObjectName(QStringLiteral("installButton"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    install_->setAccessibleName(title);
    menu_->setAccessibleName(QStringLiteral("More update options"));
    auto* divider = new QWidget;
    divider->setFixedSize(1, 16);
    divider->setObjectName(QStringLiteral("divider"));
    QHBoxLayout* row = rowIn(this, QMargins(), 0);
    row->addWidget(install_);
    row->addWidget(divider, 0, Qt::AlignVCenter);
    row->addWidget(menu_);
    // The install callback is moved into the click lambda. skip and later stay as members because
    // showMenu copies them into each new menu.
    connect(install_, &QAbstractButton::clicked, this, [install = std::move(install)] { install(); });
    connect(menu_, &QAbstractButton::clicked, this, &InstallSplitButton::showMenu);
    repaintOnAppearanceChange(this);
}

// renderButton compares this against the wanted title to decide whether the button can be reused.
QString InstallSplitButton::title() const {
    return install_->text();
}

void InstallSplitButton::showMenu() {
    // The menu stands alone: answering it replaces this button.
    auto* menu = new QMenu;
    menu->setObjectName(QStringLiteral("updateOptionsMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Each action copies its callback rather than reaching back into this button.
    menu->addAction(QStringLiteral("Remind Me Later"), menu, [later = later_] { later(); });
    menu->addAction(QStringLiteral("Skip This Version"), menu, [skip = skip_] { skip(); });
    // The menu opens at the cursor and deletes itself when it closes.
    menu->popup(QCursor::pos());
}

void InstallSplitButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::accent.resolved());
    painter.drawPath(roundedShape(rect(), Theme::radiusSmall));
    const QWidget* divider = findChild<QWidget*>(QStringLiteral("divider"));
    // The divider is painted as translucent white (alpha 89 of 255, about 35%) over the accent
    // shape.
    painter.fillRect(divider->geometry(), QColor(255, 255, 255, 89));
}

}  // namespace ostrel::updates
