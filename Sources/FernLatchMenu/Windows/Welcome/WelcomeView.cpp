/*
 * Builds the welcome window's content and swaps it one step at a time. The step number picks the
 * builder that makes the centre widget (showContent) and the buttons that fill the footer
 * (showFooter). setStep, the footer's actions, the step dots and the pairing controller's phase
 * changes all lead to these two rebuilds. Subscriptions made in the constructor copy the
 * controller's phase, short code and advertised flag into members, which the pairing, comparison
 * and closing builders read. Each rebuild drops the old widgets with deleteLater and gives the
 * keyboard focus to the footer's primary button when there is one.
 */
#include "FernLatchMenu/Windows/Welcome/WelcomeView.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QPainter>
#include <QShowEvent>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "FernLatchMenu/DesignSystem/Format.h"
#include "FernLatchMenu/DesignSystem/NoticeCard.h"
#include "FernLatchMenu/DesignSystem/Palette.h"
#include "FernLatchMenu/DesignSystem/PlainToolTip.h"
#include "FernLatchMenu/DesignSystem/SymbolTile.h"
#include "FernLatchMenu/Models/DesktopWords.h"
#include "FernLatchMenu/Models/ProductTexts.h"
#include "FernLatchMenu/Services/QrImage.h"
#include "FernLatchMenu/Services/ShareExtensionStatus.h"
#include "FernLatchMenu/Services/ShownText.h"
#include "FernLatchMenu/Windows/ShareMenuSettings.h"
#include "FernLatchMenu/Windows/Welcome/DigitRow.h"
#include "FernLatchMenu/Windows/Welcome/PairOptionsCard.h"
#include "FernLatchMenu/Windows/Welcome/QRTile.h"
#include "FernLatchMenu/Windows/Welcome/StepDots.h"
#include "Ostrel/ActivitySpinner.h"
#include "Ostrel/AppIconImage.h"
#include "Ostrel/ButtonStyles.h"
#include "Ostrel/CardSurface.h"
#include "Ostrel/LinkButton.h"
#include "Ostrel/Painting.h"
#include "Ostrel/SymbolImage.h"
#include "Ostrel/ThemeLabel.h"

namespace fernlatch::menu {

namespace {

using Case = Pairing::Phase::Case;
using ostrel::Color;
using ostrel::PrimaryButtonStyle;
using ostrel::SecondaryButtonStyle;
using ostrel::StyledButton;
using ostrel::ThemeLabel;

constexpr int titleBand = 38;
// Side margins of the content: 720 − 2 × 64 leaves the 592 pixels used below as the widest text
// width.
constexpr int sideMargin = 64;
constexpr int footerHeight = 64;
// Scale passed to qrImage for the web-address code on step 1.
constexpr int qrScale = 8;
// The pairing card's digits and its quieter words: the design's greys on the light card, the window's
// inks on the dark one.
constexpr Color cardInk = Color::adaptive(0x141414, 0xF2F3F5);
constexpr Color cardMuted = Color::adaptive(0x6B6B6B, 0xA2A8B2);
// Text looked for in a failed phase's message to tell a code mismatch from any other failure.
constexpr char mismatchMark[] = "did not match";

// Plain text in a font and colour; wrapped within `maxWidth` when given, its lines aligned as told.
ThemeLabel* text(const QString& content, const QFont& font, Color color, Qt::Alignment alignment = Qt::AlignLeft,
                 int maxWidth = 0) {
    auto* label = new ThemeLabel(content, font, color);
    // Vertical centring is added to whatever horizontal alignment the caller asked for.
    label->setAlignment(alignment | Qt::AlignVCenter);
    // With maxWidth 0 the label keeps its natural size and does not wrap. Otherwise its width is
    // the one-line advance plus 1, capped at maxWidth. A 200-pixel line gets a fixed width of 201
    // and stays on one line; a 700-pixel line with maxWidth 592 is fixed at 592 and wraps.
    if (maxWidth > 0) {
        label->setWordWrap(true);
        const int natural = QFontMetrics(font).horizontalAdvance(content) + 1;
        label->setFixedWidth(std::min(natural, maxWidth));
    }
    return label;
}

// Letter spacing in absolute pixels; a negative value such as the intro title's -0.28 tightens the
// text.
QFont tracked(QFont font, qreal tracking) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

// "STEP 2 OF 3" over the step's title.
ThemeLabel* stepLabel(int step) {
    auto* label = text(QStringLiteral("STEP %1 OF 3").arg(step), tracked(ostrel::themeFont(12, QFont::DemiBold), 0.5),
                       Theme::accentText);
    label->setObjectName(QStringLiteral("stepLabel"));
    return label;
}

// A margin-free vertical stack of the given widgets, each added without stretch and with the same
// alignment.
QWidget* column(int spacing, Qt::Alignment alignment, std::initializer_list<QWidget*> items) {
    auto* holder = new QWidget;
    auto* stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    for (QWidget* item : items) stack->addWidget(item, 0, alignment);
    return holder;
}

// `widget` with room above it, inside a column of spacing 0.
void addPadded(QVBoxLayout& stack, QWidget* widget, int top, Qt::Alignment alignment = Qt::AlignHCenter) {
    stack.addSpacing(top);
    stack.addWidget(widget, 0, alignment);
}

// A primary-styled button carrying the object name shared by the footer and the failure notice;
// the caller connects its click.
StyledButton* primary(const QString& title, int height, int fontSize) {
    auto* button = new StyledButton(title, PrimaryButtonStyle{height, fontSize});
    button->setObjectName(QStringLiteral("primaryButton"));
    return button;
}

// A card of the intro: its title over its text.
QWidget* introCard(const QString& title, const QString& body) {
    auto* card = new ostrel::CardSurface(10);
    card->column()->setContentsMargins(12, 12, 12, 12);
    card->column()->setSpacing(4);
    card->column()->addWidget(text(title, ostrel::themeFont(Theme::bodyStrong), Theme::ink));
    auto* bodyLabel = text(body, ostrel::themeFont(Theme::caption), Theme::inkSecondary);
    bodyLabel->setWordWrap(true);
    card->column()->addWidget(bodyLabel);
    card->column()->addStretch(1);
    return card;
}

// The success disc with its check mark.
class SuccessMark : public QWidget {
public:
    // A fixed 64 × 64 disc. The 28-pixel check mark starts at 18,18 and so ends at 46, leaving 18
    // pixels on each side.
    SuccessMark() { setFixedSize(64, 64); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::success.resolved());
        painter.drawEllipse(rect());
        ostrel::paintSymbol(painter, QStringLiteral("checkmark"), QRectF(18, 18, 28, 28), Qt::white);
    }
};

}  // namespace

// step_ starts at 1 when skipIntro is set, so the first content built is getting the app. phase_,
// shortCode_ and codeAdvertised_ start as copies of the controller's current values, and the
// subscriptions below keep them current.
WelcomeView::WelcomeView(const AppEnvironment& environment, bool skipIntro, std::function<void()> onFinish,
                         QWidget* parent)
    : QWidget(parent), environment_(environment), skipIntro_(skipIntro), onFinish_(std::move(onFinish)),
      pair_(environment.makePairing()), step_(skipIntro ? 1 : 0), phase_(pair_->phase.value()),
      shortCode_(pair_->shortCode.value()), codeAdvertised_(pair_->codeAdvertised.value()) {
    setObjectName(QStringLiteral("welcomeView"));
    setFixedSize(720, 500);
    auto* stack = new QVBoxLayout(this);
    // The content fills all the height left between the 38-pixel top margin and the fixed 64-pixel
    // footer (stretch 1).
    stack->setContentsMargins(0, titleBand, 0, 0);
    stack->setSpacing(0);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("welcomeContent"));
    contentLayout_ = new QVBoxLayout(content);
    contentLayout_->setContentsMargins(sideMargin, 0, sideMargin, 0);
    stack->addWidget(content, 1);

    auto* footer = new QWidget;
    footer->setObjectName(QStringLiteral("welcomeFooter"));
    footer->setFixedHeight(footerHeight);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(10);
    // The dots report clicks by index; dotClicked decides which clicks are honoured.
    dots_ = new StepDots([this](int dot) { dotClicked(dot); });
    row->addWidget(dots_);
    row->addStretch(1);
    buttons_ = new QHBoxLayout;
    buttons_->setSpacing(10);
    row->addLayout(buttons_);
    stack->addWidget(footer);

    // Each watch is kept in a member so the destructor can cancel it.
    phaseWatch_ = pair_->phase.subscribeToChanges([this](const Pairing::Phase& next) { phaseChanged(next); });
    // The short code and the advertisement matter only to the pairing step, whose card shows the
    // code. On any other step the new value is only stored for the next build.
    codeWatch_ = pair_->shortCode.subscribeToChanges([this](const std::string& code) {
        shortCode_ = code;
        if (step_ == 2) showContent();
    });
    advertWatch_ = pair_->codeAdvertised.subscribeToChanges([this](bool advertised) {
        codeAdvertised_ = advertised;
        if (step_ == 2) showContent();
    });
    ostrel::repaintOnAppearanceChange(this);
    // Both rebuilds run once here, so the view has its content and footer before it is first
    // shown.
    showContent();
    showFooter();
}

WelcomeView::~WelcomeView() {
    // The controller's own end gives the port back; nothing here should hear of it.
    phaseWatch_.cancel();
    codeWatch_.cancel();
    advertWatch_.cancel();
}

void WelcomeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The view is filled with the window background, then a half-pixel line is drawn at y = height
    // − footerHeight, which is 436 for the fixed 500-pixel height.
    painter.fillRect(rect(), Theme::windowBg.resolved());
    // The footer's hairline along its top edge.
    painter.fillRect(QRectF(0, height() - footerHeight, width(), 0.5), Theme::hairline.resolved());
}

void WelcomeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The focus given while the view had no window yet did not come along into it.
    if (window()->focusWidget() == nullptr) settleFocus();
}

void WelcomeView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The window closes (a minimised window is hidden by the system: a spontaneous event).
    if (!event->spontaneous()) pair_->cancel();
}

// Rebuilds both the content and the footer, even when the step is unchanged.
void WelcomeView::setStep(int step) {
    step_ = step;
    showContent();
    showFooter();
}

void WelcomeView::phaseChanged(const Pairing::Phase& next) {
    // Observers hear a value before the controller stores it, so a value equal to the stored phase
    // is no change and is ignored.
    if (next == pair_->phase.value()) return;
    phase_ = next;
    const int before = step_;
    // Only the confirm and saved phases move the step. Failed, awaiting and idle keep it, so a
    // failure on step 2 only swaps the pairing card for the notice.
    if (next.kind == Case::confirm) step_ = 3;
    if (next.kind == Case::saved) step_ = doneStep;
    // Steps 0 and 1 show nothing of the phase, so their content is not rebuilt. The footer is
    // rebuilt only when the step moved: awaiting → confirm on step 2 sets step 3 and rebuilds
    // both.
    if (step_ >= 2) showContent();
    if (step_ != before) showFooter();
}

void WelcomeView::dotClicked(int dot) {
    // Dots 3 and 4 cannot be reached by a click; those steps follow the controller's phase.
    if (dot > 2) return;
    // Going from a pairing step back to the intro or to getting the app cancels the open pairing.
    // Clicking dot 2 from step 3 keeps it.
    if (dot != 2 && step_ > 1) pair_->cancel();
    setStep(dot);
}

// Where the keyboard goes when the control that had the focus went with what the window showed.
void WelcomeView::settleFocus() {
    // defaultButton_ is a QPointer, so it is null on the pairing step or once its button is gone.
    // The view itself then takes the focus, so no stale control keeps it.
    if (defaultButton_) {
        defaultButton_->setFocus(Qt::OtherFocusReason);
    } else {
        setFocus(Qt::OtherFocusReason);
    }
}

void WelcomeView::showContent() {
    // The focus is checked before the old content goes. It is given back only if it was inside
    // that content, so a focused footer button keeps its focus.
    const QWidget* focused = window()->focusWidget();
    const bool hadFocus = shown_ && focused != nullptr && shown_->isAncestorOf(focused);
    if (shown_) {
        // The step may change inside a click on one of its own buttons.
        shown_->hide();
        contentLayout_->removeWidget(shown_);
        // hide and removeWidget take the old content off screen and out of the layout at once.
        // deleteLater lets a click handler running in that content finish before its widget is
        // destroyed.
        shown_->deleteLater();
    }
    QWidget* next = nullptr;
    // Steps 0 to 3 each have a builder; doneStep (4) and any other value build the closing step.
    switch (step_) {
    case 0:
        next = intro();
        break;
    case 1:
        next = getApp();
        break;
    case 2:
        next = pairStep();
        break;
    case 3:
        next = confirmStep();
        break;
    default:
        next = done();
        break;
    }
    shown_ = next;
    // Stretch 1 with centre alignment keeps the step's widget in the middle of the space between
    // the top margin and the footer.
    contentLayout_->addWidget(next, 1, Qt::AlignCenter);
    // A widget added to a shown layout would only show on the next turn of the event loop.
    if (isVisible()) next->show();
    if (hadFocus) settleFocus();
}

void WelcomeView::showFooter() {
    dots_->setStep(step_);
    // Every old button is taken out of the row. It is hidden and deleted later because the footer
    // can be rebuilt from inside one of these buttons' click handlers.
    while (QLayoutItem* item = buttons_->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    // Cleared so that settleFocus cannot aim at a button of the previous footer.
    defaultButton_ = nullptr;
    // Secondary buttons never become the default button. Only primaryAction sets defaultButton_,
    // so a footer without a primary button leaves the focus on the view.
    auto secondary = [this](const QString& title, std::function<void()> action) {
        auto* button = new StyledButton(title, SecondaryButtonStyle{32, 13, Theme::control, Theme::ink, QFont::Medium});
        button->setObjectName(QStringLiteral("secondaryButton"));
        connect(button, &QAbstractButton::clicked, this, std::move(action));
        buttons_->addWidget(button);
        // A button added to the layout of a visible view is shown at once, as in showContent.
        if (isVisible()) button->show();
    };
    auto primaryAction = [this](const QString& title, std::function<void()> action) {
        auto* button = primary(title, 32, 13);
        connect(button, &QAbstractButton::clicked, this, std::move(action));
        buttons_->addWidget(button);
        if (isVisible()) button->show();
        defaultButton_ = button;
    };
    switch (step_) {
    case 0:
        primaryAction(QStringLiteral("Get started"), [this] { setStep(1); });
        break;
    case 1:
        // With skipIntro there is no Back to the intro, so step 1 offers only Continue.
        if (!skipIntro_) secondary(QStringLiteral("Back"), [this] { setStep(0); });
        primaryAction(QStringLiteral("Continue"), [this] { setStep(2); });
        break;
    case 2:
        // Back from pairing cancels the open pairing before step 1 is shown; a later Continue
        // builds the pairing step afresh.
        secondary(QStringLiteral("Back"), [this] {
            pair_->cancel();
            setStep(1);
        });
        break;
    case 3:
        // After a reported mismatch the view returns to step 2, where the controller's resulting
        // phase decides what is shown. "They match" only tells the controller; its saved phase
        // later moves the step through phaseChanged.
        secondary(QStringLiteral("They don't match"), [this] {
            pair_->confirmMismatch();
            setStep(2);
        });
        primaryAction(QStringLiteral("They match"), [this] { pair_->confirmMatches(); });
        break;
    default:
        // Finish calls onFinish_ only if one was given; the view closes nothing itself.
        primaryAction(QStringLiteral("Finish"), [this] {
            if (onFinish_) onFinish_();
        });
        break;
    }
    // The focus goes to the new primary button, or to the view itself on the pairing step.
    settleFocus();
}

// Builds step 0: the glowing app icon, the headline, a one-line pitch and a row of three cards.
QWidget* WelcomeView::intro() {
    auto* holder = new QWidget;
    auto* stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The title starts where the icon's glow ends, below its blur and its drop, whatever its lines.
    constexpr qreal glowBlur = 12;
    constexpr qreal glowDrop = 8;
    auto* icon = new ostrel::AppIconImage(100);
    new ostrel::ShadowBehind(icon, {Theme::accent, glowBlur, glowDrop, 0.3}, 22);
    stack->addWidget(icon, 0, Qt::AlignHCenter);
    // 592 is the content width (720 minus two 64-pixel margins). The gap above the title is
    // glowBlur + glowDrop = 20 pixels.
    addPadded(
        *stack,
        text(QStringLiteral("Your ") + words::text(words::computer) + QStringLiteral(" and your phone, one tap apart"),
             tracked(ostrel::themeFont(Theme::heroTitle), -0.28), Theme::ink, Qt::AlignHCenter, 592),
        static_cast<int>(glowBlur + glowDrop));
    addPadded(*stack,
              text(QStringLiteral("FernLatch puts your Android phone in the ") + words::text(words::fileManager) +
                       QStringLiteral("'s ") + words::text(words::shareMenu) + QStringLiteral(", and your ") +
                       words::text(words::computer) + QStringLiteral(" in the phone's share sheet."),
                   ostrel::themeFont(15, QFont::Normal), Theme::inkSecondary, Qt::AlignHCenter, 470),
              18);
    auto* cards = new QWidget;
    // Three cards at equal stretch share the fixed 560 pixels less two 12-pixel gaps, about 178
    // pixels each.
    cards->setFixedWidth(560);
    auto* row = new QHBoxLayout(cards);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(
        introCard(QStringLiteral("Share from anywhere"), QStringLiteral("The ") + words::text(words::fileManager) +
                                                             QStringLiteral(", or drop files on FernLatch.")),
        1);
    row->addWidget(introCard(QStringLiteral("Private by design"),
                             QStringLiteral("Straight over your Wi-Fi, encrypted end to end.")),
                   1);
    row->addWidget(
        introCard(QStringLiteral("No account"), QStringLiteral("Pair once with a code. Nothing to sign up for.")), 1);
    addPadded(*stack, cards, 18 + 8);
    return holder;
}

// Builds step 1: a QR code of the product's web address beside the instructions, and a link to
// that address.
QWidget* WelcomeView::getApp() {
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(40);
    // The QR code encodes the full web address. The link beside it shows the short form and opens
    // the full address through QDesktopServices.
    auto* tile = new QRTile(
        qrImage(QByteArray(texts::productWebAddress.data(), static_cast<qsizetype>(texts::productWebAddress.size())),
                qrScale),
        false);
    tile->setObjectName(QStringLiteral("webAddressCode"));
    row->addWidget(tile, 0, Qt::AlignVCenter);

    auto* link = new ostrel::LinkButton(QString::fromUtf8(texts::productWebAddressShort),
                                        ostrel::themeFont(13, QFont::Normal), Theme::accentText);
    link->setObjectName(QStringLiteral("webAddressLink"));
    connect(link, &QAbstractButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(QString::fromUtf8(texts::productWebAddress))); });
    auto* linkRow = new QWidget;
    auto* linkLine = new QHBoxLayout(linkRow);
    linkLine->setContentsMargins(0, 0, 0, 0);
    linkLine->setSpacing(4);
    linkLine->addWidget(text(QStringLiteral("Or open"), ostrel::themeFont(13, QFont::Normal), Theme::inkSecondary));
    linkLine->addWidget(link);
    linkLine->addWidget(
        text(QStringLiteral("on the phone."), ostrel::themeFont(13, QFont::Normal), Theme::inkSecondary));

    QWidget* words = column(12, Qt::AlignLeft,
                            {stepLabel(1),
                             text(QStringLiteral("Get FernLatch on your phone"), ostrel::themeFont(Theme::stepTitle),
                                  Theme::ink, Qt::AlignLeft, 300),
                             text(QStringLiteral("Point your phone's camera at the code to download the app. "
                                                 "Android 10 or later."),
                                  ostrel::themeFont(14, QFont::Normal), Theme::inkSecondary, Qt::AlignLeft, 300),
                             linkRow});
    // The text column is capped at 300 pixels, matching its wrapped labels, so it fits beside the
    // QR tile.
    words->setMaximumWidth(300);
    row->addWidget(words, 0, Qt::AlignVCenter);
    return holder;
}

QWidget* WelcomeView::pairStep() {
    // Only awaiting and confirm build the pairing card; confirm gets here when the dots lead back
    // from step 3 to step 2. A failure shows the notice. Idle and saved show the placeholder,
    // which starts a new pairing.
    switch (phase_.kind) {
    case Case::awaiting:
    case Case::confirm:
        break;
    case Case::failed:
        return failureNotice(phase_.message);
    case Case::idle:
    case Case::saved:
        return startPlaceholder();
    }
    auto* holder = new QWidget;
    auto* stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(stepLabel(2), 0, Qt::AlignHCenter);
    addPadded(*stack, text(QStringLiteral("Pair your phone"), ostrel::themeFont(Theme::stepTitle), Theme::ink), 6);
    // Without the advertisement no phone can find this computer by the short code: only the QR code is offered,
    // and the hint says what brings the code back (Back and Continue open a new pairing, which advertises again).
    auto* hint =
        text(codeAdvertised_
                 ? QStringLiteral("Open FernLatch on your phone, tap Pair with a Mac, then use either one.")
                 : QStringLiteral("Open FernLatch on your phone, tap Pair with a Mac, then scan the code. "
                                  "To type a code, install or start avahi-daemon, then press Back and Continue."),
             ostrel::themeFont(13, QFont::Normal), Theme::inkSecondary, Qt::AlignHCenter, 480);
    hint->setObjectName(QStringLiteral("pairHint"));
    addPadded(*stack, hint, 6);
    // The phase's QR content always goes to the card. The short code goes to it only while the
    // code is advertised, and nullopt otherwise.
    auto* card = new PairOptionsCard(phase_.qr,
                                     codeAdvertised_ ? std::optional(QString::fromStdString(shortCode_)) : std::nullopt,
                                     cardInk, cardMuted);
    card->setObjectName(QStringLiteral("pairOptionsCard"));
    addPadded(*stack, card, 20);
    auto* waiting = new QWidget;
    auto* line = new QHBoxLayout(waiting);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(new ostrel::ActivitySpinner, 0, Qt::AlignVCenter);
    line->addWidget(text(QStringLiteral("Waiting for your phone\u2026"), ostrel::themeFont(12, QFont::Normal),
                         Theme::inkSecondary));
    addPadded(*stack, waiting, 16);
    return holder;
}

QWidget* WelcomeView::failureNotice(const std::string& message) {
    // A mismatch is recognised only by finding mismatchMark's text in the controller's message;
    // any other message gets the Wi-Fi advice.
    const bool mismatch = message.find(mismatchMark) != std::string::npos;
    auto* retry = primary(QStringLiteral("Try again"), 28, 12);
    retry->setObjectName(QStringLiteral("tryAgainButton"));
    // Try again resets the controller and starts a new pairing at once. The phase changes this
    // causes rebuild the step through phaseChanged.
    connect(retry, &QAbstractButton::clicked, this, [this] {
        pair_->reset();
        pair_->startPairing();
    });
    auto* card = new NoticeCard(
        NoticeCard::Kind::warning, QStringLiteral("exclamationmark.triangle.fill"),
        mismatch ? QStringLiteral("The codes didn't match") : QStringLiteral("Pairing didn't finish"),
        mismatch ? QStringLiteral("Nothing was saved. Start again and compare the four digits on both screens.")
                 : QStringLiteral("Check that your phone and ") + words::text(words::computer) +
                       QStringLiteral(" are on the same Wi-Fi, then try again."),
        std::nullopt, false, {retry});
    card->setObjectName(QStringLiteral("failureNotice"));
    card->setFixedWidth(440);
    // The controller's full message stays reachable as the card's tool tip.
    setPlainToolTip(*card, QString::fromStdString(message));
    return column(16, Qt::AlignHCenter, {card});
}

QWidget* WelcomeView::startPlaceholder() {
    auto* spinner = new ostrel::ActivitySpinner(ostrel::ActivitySpinner::Size::regular);
    spinner->setObjectName(QStringLiteral("startPlaceholder"));
    // Once on screen: a pairing starts unless one is open or failed. A saved one is over: the next phone
    // gets a new pairing.
    QTimer::singleShot(0, spinner, [this, spinner] {
        // A rebuild may have replaced the spinner, or the view may have been hidden, before the
        // timer fires; either way nothing starts.
        if (shown_ != spinner || !isVisible()) return;
        if (pair_->phase.value().kind == Case::saved) pair_->reset();
        // The phase is read again after a reset of a saved pairing, so a reset that leaves it idle
        // leads straight to a start. Awaiting, confirm and failed start nothing.
        if (pair_->phase.value().kind == Case::idle) pair_->startPairing();
    });
    return spinner;
}

QWidget* WelcomeView::confirmStep() {
    // Built only from a confirm phase; any other phase on step 3 leaves the content empty.
    if (phase_.kind != Case::confirm) return new QWidget;
    auto* digits = new DigitRow(QString::fromStdString(phase_.code), DigitRow::confirmation(), QStringLiteral("Code"));
    digits->setObjectName(QStringLiteral("confirmationCode"));
    // The title names the phone from the confirm phase and wraps within the 592-pixel content
    // width.
    auto* title = text(ostrel::withoutLoneLastWord(QStringLiteral("Does ") + QString::fromStdString(phase_.phoneName) +
                                                   QStringLiteral(" show the same code?")),
                       ostrel::themeFont(Theme::stepTitle), Theme::ink, Qt::AlignHCenter, 592);
    title->setObjectName(QStringLiteral("confirmTitle"));
    return column(
        18, Qt::AlignHCenter,
        {stepLabel(3), title, digits,
         text(QStringLiteral("Matching codes mean nobody else is listening in. Tap Matches on the phone too."),
              ostrel::themeFont(14, QFont::Normal), Theme::inkSecondary, Qt::AlignHCenter, 420)});
}

QWidget* WelcomeView::done() {
    // The saved phase's hostname names the phone; a closing step built under any other phase says
    // "Your phone".
    const QString name =
        phase_.kind == Case::saved ? QString::fromStdString(shownName(phase_.hostname)) : QStringLiteral("Your phone");
    auto* title = text(ostrel::withoutLoneLastWord(name + QStringLiteral(" is paired")),
                       ostrel::themeFont(26, QFont::Bold), Theme::ink, Qt::AlignHCenter, 592);
    title->setObjectName(QStringLiteral("doneTitle"));
    auto* folder = text(QStringLiteral("Files you receive land in ") +
                            QString::fromStdString(Format::displayPath(environment_.preferences.saveFolder.value())) +
                            QStringLiteral("."),
                        ostrel::themeFont(14, QFont::Normal), Theme::inkSecondary, Qt::AlignHCenter, 592);
    folder->setObjectName(QStringLiteral("doneFolder"));

    // Offered only while the share helper's entry is installed and switched off: the folder is where it goes
    // on again. Until the helper answers, and when it is on or not installed, the card is not shown.
    auto* hint = new ostrel::CardSurface(12);
    hint->setObjectName(QStringLiteral("shareMenuHint"));
    hint->setFixedWidth(480);
    hint->hide();
    // The helper is asked on each build of this step, and its answer is stored for shareEnabled()
    // and shareChecked(). Only an explicit false shows the card: nullopt (not installed) and true
    // both compare unequal to false.
    ShareExtensionStatus::isEnabled(hint, [this, hint](std::optional<bool> enabled) {
        shareEnabled_ = enabled;
        shareChecked_ = true;
        hint->setVisible(enabled == false);
    });
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(14);
    row->addWidget(new SymbolTile(QStringLiteral("square.and.arrow.up"), Theme::accentTint, Theme::accentText, 36), 0,
                   Qt::AlignVCenter);
    auto* shareMenuTitle = text(QStringLiteral("Add FernLatch to the ") + words::text(words::shareMenu),
                                ostrel::themeFont(Theme::bodyStrong), Theme::ink);
    shareMenuTitle->setObjectName(QStringLiteral("shareMenuTitle"));
    auto* how = text(QStringLiteral("One switch in ") + words::text(words::entriesFolder) +
                         QStringLiteral(", then right-click any file."),
                     ostrel::themeFont(Theme::caption), Theme::inkSecondary);
    // The system font here is wider than the design's: the line wraps rather than being cut.
    how->setWordWrap(true);
    row->addWidget(column(2, Qt::AlignLeft, {shareMenuTitle, how}), 1, Qt::AlignVCenter);
    auto* open = new StyledButton(QStringLiteral("Open Folder"),
                                  SecondaryButtonStyle{28, 12, Theme::accentTint, Theme::accentText, QFont::DemiBold});
    open->setObjectName(QStringLiteral("openSettingsButton"));
    connect(open, &QAbstractButton::clicked, this, &openShareMenuSettings);
    row->addWidget(open, 0, Qt::AlignVCenter);
    hint->column()->addLayout(row);

    auto* holder = new QWidget;
    auto* stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(new SuccessMark, 0, Qt::AlignHCenter);
    addPadded(*stack, title, 16);
    addPadded(*stack, folder, 16);
    // The 16 + 6 = 22-pixel spacing stays in the layout even while the hint card is hidden.
    addPadded(*stack, hint, 16 + 6);
    return holder;
}

}  // namespace fernlatch::menu
