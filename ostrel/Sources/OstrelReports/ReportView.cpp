/*
 * Shows one of two screens for a ReportModel: a form for writing a report, or a receipt once the
 * model's state is sent or waiting. refresh builds the first screen, replaces it whenever the
 * state crosses between form and receipt, and otherwise only brings the form's controls up to
 * date. Typed input goes into the model through its setters, and the model's changed signal comes
 * back into refresh. Every pointer to a screen control is reset and then rebuilt together with
 * that screen. The injected delay_ times the reset of the copy button's title.
 */
#include "OstrelReports/ReportView.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <utility>

#include "Ostrel/ActivitySpinner.h"
#include "Ostrel/ButtonStyles.h"
#include "Ostrel/ElidedLabel.h"
#include "Ostrel/LinkButton.h"
#include "Ostrel/OverlayScrollBars.h"
#include "Ostrel/Painting.h"
#include "Ostrel/SymbolImage.h"
#include "Ostrel/Theme.h"
#include "Ostrel/ThemeLabel.h"
#include "Ostrel/ThemePalette.h"
#include "OstrelReports/ReportModel.h"
#include "OstrelReports/ReportSender.h"
#include "OstrelReports/Reports.h"
#include "Platform/AppIdentity.h"

namespace ostrel::reports {

namespace {

using fernlatch::platform::AppIdentity;
using State = ReportModel::State;

// All sizes are in pixels. margin surrounds both screens, formSpacing separates the rows of the
// form, and the heights fix the message box, the email box and the expanded preview.
constexpr int margin = 20;
constexpr int formSpacing = 14;
constexpr int editorHeight = 110;
constexpr int fieldHeight = 28;
constexpr int previewHeight = 170;
constexpr qreal boxRadius = 6;
constexpr int buttonHeight = 28;
constexpr int largeButtonHeight = 32;
constexpr int buttonFontSize = 13;
// Length of the preview's height animation. showPreview skips the animation when motion is reduced
// or the view is hidden.
constexpr int previewMilliseconds = 150;

// The toggle link and the copy button switch between these pairs. refreshForm sets the first pair
// from showDetails and showCopied sets the second.
const QString hideTitle = QStringLiteral("Hide");
const QString showTitle = QStringLiteral("Show what's sent");
const QString copyTitle = QStringLiteral("Copy reference");
const QString copiedTitle = QStringLiteral("Copied");

QFont bodyFont() {
    return themeFont(Theme::body);
}

QFont calloutFont() {
    return themeFont(12, QFont::Normal);
}

QFont captionFont() {
    return themeFont(Theme::meta);
}

QFont monospacedFont(int size, QFont::Weight weight) {
    return themeFont(FontToken{size, weight, true});
}

// A text control on the text background inside a rounded rectangle with a hairline border, `inset` in
// from its edges.
class TextBox : public QWidget {
public:
    // The layout margins place the content `inset` from the painted edge. The content's own fill
    // is turned off so that the rounded fill painted below shows through it.
    TextBox(QWidget* content, QMargins inset, int height) {
        setFixedHeight(height);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(inset);
        layout->addWidget(content);
        content->setAutoFillBackground(false);
        repaintOnAppearanceChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = roundedShape(QRectF(rect()), boxRadius);
        painter.fillPath(shape, Theme::textBackground.resolved());
        // The border lies inside the shape.
        painter.setPen(QPen(Theme::hairline.resolved(), 1));
        // A 1-pixel pen centred on a path covers half a pixel on each side of it. Moving the path
        // in by 0.5 and shrinking the radius by the same amount puts the whole stroke on the
        // pixels just inside the fill, with the same curve.
        painter.drawPath(roundedShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), boxRadius - 0.5));
    }
};

// A plain-text editor without a frame or a background of its own, for a TextBox.
QPlainTextEdit* bareEditor(const QFont& font, qreal documentMargin) {
    auto* editor = new QPlainTextEdit;
    editor->setFrameShape(QFrame::NoFrame);
    editor->setFont(font);
    editor->viewport()->setAutoFillBackground(false);
    editor->document()->setDocumentMargin(documentMargin);
    // Tab moves on to the next control instead of typing a tab character. There is no horizontal
    // scrolling, so lines wrap inside the box.
    editor->setTabChangesFocus(true);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useThemePalette(editor);
    return editor;
}

// A symbol image of a fixed size in one theme colour.
class SymbolView : public QWidget {
public:
    // The colour is kept as a theme Color and resolved at each paint. A repaint after an
    // appearance change therefore picks up the new value.
    SymbolView(QString name, Color color, int size) : name_(std::move(name)), color_(color) {
        setFixedSize(size, size);
        repaintOnAppearanceChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintSymbol(painter, name_, QRectF(rect()), color_.resolved());
    }

private:
    QString name_;
    Color color_;
};

// The receipt's symbol: a circle in the receipt's colour with a white check mark (sent) or clock hands
// (waiting) on it.
class ReceiptBadge : public QWidget {
public:
    ReceiptBadge(bool sent, Color color) : sent_(sent), color_(color) {
        setFixedSize(20, 20);
        repaintOnAppearanceChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The circle is inset by 1 pixel so its antialiased edge is not clipped by the 20×20
        // widget.
        const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_.resolved());
        painter.drawEllipse(circle);
        const QPointF centre = circle.center();
        if (sent_) {
            paintSymbol(painter, QStringLiteral("checkmark"), QRectF(centre - QPointF(5, 5), QSizeF(10, 10)),
                        Qt::white);
            return;
        }
        // Two round-capped white strokes from the centre: a 5.5-pixel hand pointing up and a
        // 4-pixel hand pointing right.
        painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(centre, centre + QPointF(0, -5.5));
        painter.drawLine(centre, centre + QPointF(4, 0));
    }

private:
    bool sent_;
    Color color_;
};

// Primary buttons use PrimaryButtonStyle. All others are secondary buttons on the control colour
// with normal-weight ink text. The object name lets a button be looked up with findChild.
StyledButton* pushButton(const QString& title, const char* name, int height, bool primary = false) {
    StyledButton* button =
        primary ? new StyledButton(title, PrimaryButtonStyle{height, buttonFontSize})
                : new StyledButton(
                      title, SecondaryButtonStyle{height, buttonFontSize, Theme::control, Theme::ink, QFont::Normal});
    button->setObjectName(QLatin1String(name));
    return button;
}

ThemeLabel* wrappingLabel(const QString& content, const QFont& font, Color color, const char* name = nullptr) {
    auto* label = new ThemeLabel(content, font, color);
    label->setWordWrap(true);
    // Without a name, the label's object name is left unset.
    if (name != nullptr) label->setObjectName(QLatin1String(name));
    return label;
}

// A build without report settings can send nothing, and the form says so before anything is typed.
bool canSend(const ReportModel& model) {
    return model.reports().config().isComplete();
}

// The sent and waiting states both show the receipt. Every other state, including sending and
// failed, keeps the form.
bool isReceipt(const State& state) {
    return state.is == State::Case::sent || state.is == State::Case::waiting;
}

bool reduceMotion() {
    // Qt's general UI effect flag being off is taken as a request to show changes without
    // animation.
    return !QApplication::isEffectEnabled(Qt::UI_General);
}

}  // namespace

// The default delay uses QTimer::singleShot with the view as context. Qt then drops the call if
// the view is destroyed before the period ends.
ReportView::ReportView(std::shared_ptr<ReportModel> model, std::function<void()> close, Delay delay, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), close_(std::move(close)), delay_(std::move(delay)) {
    if (!delay_) {
        delay_ = [](std::chrono::milliseconds period, QObject* context, std::function<void()> call) {
            QTimer::singleShot(period, context, std::move(call));
        };
    }
    setFixedWidth(width);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(model_.get(), &ReportModel::changed, this, &ReportView::refresh);
    // screen_ is still null here, so this first refresh always builds a screen and fills it from
    // the model.
    refresh();
}

ReportView::~ReportView() = default;

bool ReportView::isAnimating() const {
    return previewAnimation_ != nullptr && previewAnimation_->state() == QAbstractAnimation::Running;
}

void ReportView::refresh() {
    const bool receipt = isReceipt(model_->state());
    // A screen is built only the first time, or when the model moves between form and receipt.
    // Between those moments the existing editors stay in place and keep their cursor and
    // selection.
    if (screen_ == nullptr || receipt != showsReceipt()) {
        // Focus is checked before the old screen is hidden, because hiding it moves focus
        // elsewhere.
        const bool hadFocus = screen_ != nullptr && screen_->isAncestorOf(QApplication::focusWidget());
        if (screen_ != nullptr) {
            // Later, as one of the old screen's own controls may be what led here.
            screen_->hide();
            screen_->deleteLater();
        }
        // Every pointer into the old screen is cleared so that nothing reaches widgets that are
        // waiting for deletion. buildForm or buildReceipt then sets only the ones its own screen
        // has. previewShown_ is cleared to match the new form's hidden preview.
        receipt_ = nullptr;
        message_ = nullptr;
        email_ = nullptr;
        crashRow_ = nullptr;
        crashName_ = nullptr;
        includeDetails_ = nullptr;
        toggleDetails_ = nullptr;
        previewBox_ = nullptr;
        preview_ = nullptr;
        previewAnimation_ = nullptr;
        previewShown_ = false;
        failure_ = nullptr;
        send_ = nullptr;
        sendSpinner_ = nullptr;
        copy_ = nullptr;
        if (receipt) {
            buildReceipt();
        } else {
            buildForm();
        }
        layout()->addWidget(screen_);
        // setFocus on the view passes focus on to the focus proxy that the new screen just set.
        if (hadFocus) setFocus();
    }
    // The form is filled from the model after each refresh, including right after it is built. The
    // receipt reads the state once, when it is built.
    if (!receipt) refreshForm();
}

void ReportView::buildForm() {
    const std::string& appName = model_->reports().config().appName;
    screen_ = new QWidget;
    auto* form = new QVBoxLayout(screen_);
    form->setContentsMargins(margin, margin, margin, margin);
    form->setSpacing(formSpacing);

    // When the configuration is incomplete, every input and the Attach button are disabled. Cancel
    // still works and takes the focus.
    const bool sendable = canSend(*model_);
    if (sendable) {
        form->addWidget(
            wrappingLabel(QString::fromUtf8("Say what happened, or just send it: " + appName + " adds what it knows."),
                          bodyFont(), Theme::inkSecondary));
    } else {
        // The note reuses notConfigured's message, so the window says the same thing that a failed
        // send would.
        form->addWidget(wrappingLabel(QString::fromUtf8(std::string(ReportSendError::notConfigured().what()) +
                                                        " Nothing can be sent from this window."),
                                      bodyFont(), Theme::ink, "notSetUp"));
    }

    message_ = bareEditor(bodyFont(), 5);
    message_->setObjectName(QStringLiteral("message"));
    message_->setPlaceholderText(QStringLiteral("What went wrong, or what did you expect?"));
    message_->setPlainText(QString::fromUtf8(model_->message()));
    // textChanged also fires when refreshForm sets the text. refreshForm only does that when the
    // text differs from the model, so writing the text back does not loop.
    connect(message_, &QPlainTextEdit::textChanged, this,
            [this] { model_->setMessage(message_->toPlainText().toStdString()); });
    message_->setEnabled(sendable);
    form->addWidget(new TextBox(message_, QMargins(6, 1, 6, 1), editorHeight));

    email_ = new QLineEdit(QString::fromUtf8(model_->email()));
    email_->setObjectName(QStringLiteral("email"));
    email_->setFrame(false);
    email_->setFont(bodyFont());
    email_->setPlaceholderText(QStringLiteral("Your email, for a reply (optional)"));
    useThemePalette(email_);
    // textEdited fires only for the user's own edits. The setText in refreshForm is therefore not
    // written back to the model.
    connect(email_, &QLineEdit::textEdited, this,
            [this](const QString& typed) { model_->setEmail(typed.toStdString()); });
    email_->setEnabled(sendable);
    form->addWidget(new TextBox(email_, QMargins(6, 0, 6, 0), fieldHeight));

    crashRow_ = new QWidget;
    auto* crashLine = new QHBoxLayout(crashRow_);
    crashLine->setContentsMargins(0, 0, 0, 0);
    crashLine->setSpacing(8);
    crashLine->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), Theme::warning, 13));
    crashName_ = new ElidedLabel(QString(), calloutFont(), Theme::ink, Qt::ElideMiddle);
    crashName_->setObjectName(QStringLiteral("crashName"));
    crashLine->addWidget(crashName_, 1);
    auto* remove = new LinkButton(QStringLiteral("Remove"), calloutFont());
    remove->setObjectName(QStringLiteral("removeCrash"));
    // The row itself is not touched here. refreshForm hides it once the model no longer has a
    // crash.
    connect(remove, &QAbstractButton::clicked, this, [this] { model_->dismissCrash(); });
    crashLine->addWidget(remove);
    form->addWidget(crashRow_);

    auto* detailsLine = new QHBoxLayout;
    detailsLine->setSpacing(8);
    includeDetails_ = new QCheckBox(QStringLiteral("Include technical details"));
    includeDetails_->setObjectName(QStringLiteral("includeDetails"));
    includeDetails_->setFont(bodyFont());
    useThemePalette(includeDetails_);
    // refreshForm blocks this box's signals while it sets the check mark, so syncing does not call
    // setIncludeDetails again.
    connect(includeDetails_, &QCheckBox::toggled, this, [this](bool on) { model_->setIncludeDetails(on); });
    includeDetails_->setEnabled(sendable);
    detailsLine->addWidget(includeDetails_);
    detailsLine->addStretch(1);
    toggleDetails_ = new LinkButton(showTitle, bodyFont());
    toggleDetails_->setObjectName(QStringLiteral("toggleDetails"));
    // Only the model's flag is flipped here. refreshForm changes the link's title and opens or
    // closes the preview.
    connect(toggleDetails_, &QAbstractButton::clicked, this,
            [this] { model_->setShowDetails(!model_->showDetails()); });
    toggleDetails_->setEnabled(sendable);
    detailsLine->addWidget(toggleDetails_);
    form->addLayout(detailsLine);

    preview_ = bareEditor(monospacedFont(11, QFont::Normal), 4);
    preview_->setObjectName(QStringLiteral("preview"));
    preview_->setReadOnly(true);
    preview_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Wrapping is allowed anywhere, so long tokens without spaces still break, because there is no
    // horizontal scroll bar.
    preview_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    useOverlayScrollBars(*preview_);
    previewBox_ = new TextBox(preview_, QMargins(4, 4, 4, 4), previewHeight);
    previewBox_->hide();
    // Parented to the box, so it is deleted together with the old screen. Each frame sets the
    // box's fixed height.
    previewAnimation_ = new QVariantAnimation(previewBox_);
    previewAnimation_->setDuration(previewMilliseconds);
    previewAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(previewAnimation_, &QVariantAnimation::valueChanged, previewBox_,
            [box = previewBox_](const QVariant& height) { box->setFixedHeight(height.toInt()); });
    // The box is hidden only once a collapse has finished, since hiding it earlier would cut the
    // animation short. previewShown_ is read at the end, so a reversal during the animation leaves
    // the box shown.
    connect(previewAnimation_, &QVariantAnimation::finished, previewBox_, [this] {
        if (!previewShown_) previewBox_->hide();
    });
    form->addWidget(previewBox_);

    // Where nothing can be sent, nothing goes anywhere: the note would say otherwise.
    if (sendable) {
        form->addWidget(wrappingLabel(
            QString::fromUtf8("It goes to " + std::string(AppIdentity::maker) + ", the maker of " + appName +
                              ", and nowhere else. No screenshots, files or clipboard contents are sent."),
            captionFont(), Theme::inkSecondary, "privacyNote"));
    }

    // Stays hidden until refreshForm finds the failed state and fills in its text.
    failure_ = wrappingLabel(QString(), calloutFont(), Theme::danger, "failure");
    failure_->hide();
    form->addWidget(failure_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* attach = pushButton(QStringLiteral("Attach a Crash Report\u2026"), "attach", buttonHeight);
    connect(attach, &QAbstractButton::clicked, this, [this] { model_->attachCrashReport(); });
    attach->setEnabled(sendable);
    buttons->addWidget(attach);
    buttons->addStretch(1);
    auto* cancel = pushButton(QStringLiteral("Cancel"), "cancel", buttonHeight);
    connect(cancel, &QAbstractButton::clicked, this, [this] { close_(); });
    buttons->addWidget(cancel);
    send_ = pushButton(QStringLiteral("Send"), "send", buttonHeight, true);
    connect(send_, &QAbstractButton::clicked, this, [this] { model_->send(); });
    buttons->addWidget(send_);
    form->addLayout(buttons);

    setFocusProxy(sendable ? static_cast<QWidget*>(message_) : cancel);
}

void ReportView::refreshForm() {
    const ReportModel& model = *model_;
    // Setting the same text again would move the cursor and fire textChanged. The editor is only
    // reset when the model holds something else.
    if (message_->toPlainText().toStdString() != model.message())
        message_->setPlainText(QString::fromUtf8(model.message()));
    if (email_->text().toStdString() != model.email()) email_->setText(QString::fromUtf8(model.email()));

    const auto& crash = model.crash();
    crashRow_->setVisible(crash.has_value());
    // A crash named "x" reads "Crash report from the crash x" when it is stored and "Crash report
    // x" otherwise.
    if (crash)
        crashName_->setText(
            QString::fromUtf8(std::string("Crash report ") + (crash->stored ? "from the crash " : "") + crash->name));

    {
        // The blocker lasts until the end of this block, so only this one setChecked call is
        // silenced.
        const QSignalBlocker quiet(includeDetails_);
        includeDetails_->setChecked(model.includeDetails());
    }
    toggleDetails_->setText(model.showDetails() ? hideTitle : showTitle);
    if (model.showDetails()) {
        // The preview's text is refreshed only while details are shown. It is set before
        // showPreview, so an opening animation already shows the current text.
        const QString shown = QString::fromUtf8(model.preview());
        if (preview_->toPlainText() != shown) preview_->setPlainText(shown);
    }
    // Called only on a change. Otherwise every refresh would restart the animation.
    if (model.showDetails() != previewShown_) showPreview(model.showDetails());

    const bool failed = model.state().is == State::Case::failed;
    failure_->setVisible(failed);
    failure_->setText(failed ? QString::fromUtf8(model.state().text) : QString());

    const bool sending = model.state().is == State::Case::sending;
    // Send stays disabled while a send is running, as well as when the configuration is
    // incomplete.
    send_->setEnabled(!sending && canSend(model));
    send_->setLabelHidden(sending);
    // One spinner is created for the whole sending state, as a child of the button, and centred on
    // the button's size hint. It is deleted once the state leaves sending.
    if (sending && sendSpinner_ == nullptr) {
        sendSpinner_ = new ActivitySpinner(send_);
        sendSpinner_->setObjectName(QStringLiteral("sendSpinner"));
        const QSize button = send_->sizeHint();
        sendSpinner_->move((button.width() - sendSpinner_->width()) / 2,
                           (button.height() - sendSpinner_->height()) / 2);
        sendSpinner_->show();
    } else if (!sending && sendSpinner_ != nullptr) {
        delete std::exchange(sendSpinner_, nullptr);
    }
}

void ReportView::showPreview(bool shown) {
    // Set before anything else, so the finished handler compares against the new target.
    previewShown_ = shown;
    previewAnimation_->stop();
    const int target = shown ? previewHeight : 0;
    // Without animation the box jumps to its final state. Its height goes back to the full
    // previewHeight even when hidden, so a later animated close starts from the full size.
    if (reduceMotion() || !isVisible()) {
        previewBox_->setFixedHeight(previewHeight);
        previewBox_->setVisible(shown);
        return;
    }
    // The animation starts from the box's current height, or 0 when the box is hidden. For
    // example, reopening during a collapse at height 85 animates from 85 to 170 over the remaining
    // 150 ms, instead of starting again from 0.
    const int from = previewBox_->isVisible() ? previewBox_->height() : 0;
    previewBox_->setFixedHeight(from);
    previewBox_->show();
    previewAnimation_->setStartValue(from);
    previewAnimation_->setEndValue(target);
    previewAnimation_->start();
}

void ReportView::buildReceipt() {
    const State& state = model_->state();
    const bool sent = state.is == State::Case::sent;
    // Only the sent state carries a reference in its text. A waiting report has none.
    const QString reference = sent ? QString::fromUtf8(state.text) : QString();
    const std::string& appName = model_->reports().config().appName;

    screen_ = receipt_ = new QWidget;
    auto* column = new QVBoxLayout(receipt_);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    // The success colour appears only when a reference came back. A report that was delivered with
    // an empty reference, and a waiting report, both get the warning colour.
    header->addWidget(new ReceiptBadge(sent, reference.isEmpty() ? Theme::warning : Theme::success), 0,
                      Qt::AlignVCenter);
    auto* title = new ThemeLabel(sent ? QString::fromUtf8("Sent to " + std::string(AppIdentity::maker))
                                      : QStringLiteral("Saved, it'll be sent when you're online"),
                                 themeFont(16, QFont::DemiBold), Theme::ink);
    title->setObjectName(QStringLiteral("receiptTitle"));
    header->addWidget(title, 1, Qt::AlignVCenter);
    column->addLayout(header);

    column->addSpacing(6);
    column->addWidget(wrappingLabel(
        sent ? QStringLiteral(
                   "Thanks for telling us. Every report is read; if you left your email, you'll hear back there.")
             : QString::fromUtf8("You're offline. " + appName +
                                 " sends the report the next time it opens with a connection."),
        bodyFont(), Theme::inkSecondary, "receiptText"));

    if (!reference.isEmpty()) {
        column->addSpacing(16);
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* caption = new ThemeLabel(QStringLiteral("Your reference"), bodyFont(), Theme::inkSecondary);
        QFont referenceFont = monospacedFont(15, QFont::Bold);
        referenceFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        auto* shown = new ThemeLabel(reference, referenceFont, Theme::ink);
        shown->setObjectName(QStringLiteral("reference"));
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Bottom-aligned, with the caption raised by the difference of the descents: one baseline.
        caption->setContentsMargins(0, 0, 0, shown->fontMetrics().descent() - caption->fontMetrics().descent());
        line->addWidget(caption, 0, Qt::AlignBottom);
        line->addWidget(shown, 1, Qt::AlignBottom);
        column->addLayout(line);
    }

    column->addSpacing(22);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    // Without a reference there is no copy button and copy_ stays null. showCopied then does
    // nothing.
    if (!reference.isEmpty()) {
        copy_ = pushButton(copyTitle, "copyReference", largeButtonHeight);
        copy_->setSymbol(QStringLiteral("doc.on.doc"));
        connect(copy_, &QAbstractButton::clicked, this, &ReportView::copyReference);
        buttons->addWidget(copy_);
    }
    auto* done = pushButton(QStringLiteral("Done"), "done", largeButtonHeight, true);
    connect(done, &QAbstractButton::clicked, this, [this] { close_(); });
    buttons->addWidget(done);
    column->addLayout(buttons);

    setFocusProxy(done);
}

void ReportView::copyReference() {
    // In the receipt, the state's text is the reference that is shown on screen.
    QApplication::clipboard()->setText(QString::fromUtf8(model_->state().text), QClipboard::Clipboard);
    showCopied(true);
    // The title goes back after copiedPeriod. If the screen was rebuilt in the meantime, copy_ is
    // null and showCopied returns at once.
    delay_(copiedPeriod, this, [this] { showCopied(false); });
}

void ReportView::showCopied(bool copied) {
    if (copy_ == nullptr) return;
    copy_->setText(copied ? copiedTitle : copyTitle);
    copy_->setSymbol(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
}

void ReportView::keyPressEvent(QKeyEvent* event) {
    // Only keys that the focused control ignores arrive here. Return in the message editor is
    // taken as a new line and is not handled by this switch.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (showsReceipt()) {
            close_();
        } else if (send_ != nullptr && send_->isEnabled()) {
            model_->send();
        }
        return;
    case Qt::Key_Escape:
        // Escape closes the view from either screen, even while a send is running.
        close_();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

}  // namespace ostrel::reports
