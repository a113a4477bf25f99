/*
 * Builds the Shortcuts settings page from three cards. The first shows the clipboard hotkey with
 * its recorder. The second lists command lines for keys the desktop route cannot register, and the
 * third covers the file manager's share entry. Changes to the stored hotkey or the key route ask
 * LaterRefresh for a later render(). The share status is queried each time the page is shown and
 * each time the program becomes active while it is visible. Recording installs an event filter on
 * the whole application that turns the next suitable key press into a HotkeyCombo. stopRecording
 * removes that filter, and it also runs on hide and on destruction. render() is the one place that
 * sets visibility and text from the current state, and it rebuilds the keycaps and the status pill
 * on every call.
 */
#include "FernLatchMenu/Windows/Settings/ShortcutsPane.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <string>

#include "DesktopPlatform/KeyboardLayout.h"
#include "FernLatchMenu/DesignSystem/Keycap.h"
#include "FernLatchMenu/DesignSystem/LinkButton.h"
#include "FernLatchMenu/DesignSystem/Palette.h"
#include "FernLatchMenu/Models/DesktopWords.h"
#include "FernLatchMenu/Models/KeyCommands.h"
#include "FernLatchMenu/Services/ClipboardText.h"
#include "FernLatchMenu/Services/ShareExtensionStatus.h"
#include "FernLatchMenu/Windows/LaterRefresh.h"
#include "FernLatchMenu/Windows/Settings/ShareMenuDrawing.h"
#include "FernLatchMenu/Windows/ShareMenuSettings.h"
#include "Ostrel/CardSurface.h"
#include "Ostrel/StatusPill.h"
#include "Ostrel/ThemeLabel.h"

namespace fernlatch::menu {

using ostrel::themeFont;
using ostrel::ThemeLabel;

namespace {

// Compared with the place code from platform::macKeyCode; a press that maps to it ends recording
// without storing anything.
constexpr std::uint32_t escapeKey = 53;
// Keycaps are drawn at 40% opacity while a new shortcut is being recorded.
constexpr qreal recordingOpacity = 0.4;

// A card of the page: a row padded 18 pt, its parts 18 pt apart and centred vertically.
ostrel::CardSurface* card(QWidget* texts, QWidget* trailing) {
    // The texts take all spare width (stretch 1) while the trailing part keeps its natural size.
    auto* surface = new ostrel::CardSurface(Theme::radiusLarge);
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(18);
    row->addWidget(texts, 1, Qt::AlignVCenter);
    row->addWidget(trailing, 0, Qt::AlignVCenter);
    surface->column()->addWidget(holder);
    return surface;
}

ThemeLabel* cardTitle(const QString& title) {
    return new ThemeLabel(title, themeFont(14, QFont::DemiBold), Theme::ink);
}

// A caption that wraps and asks for the height of its lines at the width it is given. Beside the keycaps,
// whose row is rebuilt as the shortcut or the share status changes, the card could otherwise keep the
// caption at the height of fewer lines than it now has.
class CardText : public ThemeLabel {
public:
    explicit CardText(const QString& text) : ThemeLabel(text, themeFont(Theme::caption), Theme::inkSecondary) {
        setWordWrap(true);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        ThemeLabel::resizeEvent(event);
        // heightForWidth gives the wrapped height at the current width. It becomes the minimum
        // only when positive and different from the present minimum, so a resize at the same width
        // does not set it again.
        const int lines = heightForWidth(width());
        if (lines > 0 && lines != minimumHeight()) setMinimumHeight(lines);
    }
};

ThemeLabel* cardText(const QString& text) {
    return new CardText(text);
}

// The mask of the modifiers held, in the bits the program stores for Ctrl, Alt, Shift and Super.
std::uint32_t modifierMask(Qt::KeyboardModifiers modifiers) {
    // Shift is recorded into the mask too, but record() does not accept it as the only modifier.
    std::uint32_t mask = 0;
    if (modifiers & Qt::ControlModifier) mask |= HotkeyCombo::control;
    if (modifiers & Qt::AltModifier) mask |= HotkeyCombo::option;
    if (modifiers & Qt::ShiftModifier) mask |= HotkeyCombo::shift;
    if (modifiers & Qt::MetaModifier) mask |= HotkeyCombo::command;
    return mask;
}

}  // namespace

ShortcutsPane::ShortcutsPane(Preferences& preferences, KeyRoute* route, ClipboardText* clipboard, QWidget* parent)
    : QWidget(parent), preferences_(preferences), route_(route), clipboard_(clipboard),
      refresh_(new LaterRefresh(this, [this] { render(); })) {
    setObjectName(QStringLiteral("shortcutsPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    // Card order is hotkey, commands, share. commandsCard_ is kept because render() hides the
    // whole card when neither command row applies.
    column->addWidget(hotkeyCard());
    commandsCard_ = commandsCard();
    column->addWidget(commandsCard_);
    column->addWidget(shareCard());
    subscriptions_.push_back(preferences_.clipHotkey.subscribeToChanges([this](const auto&) { refresh_->request(); }));
    // Without a route there is no route subscription, and render() falls back to a default
    // KeyRoute::State.
    if (route_ != nullptr)
        subscriptions_.push_back(route_->state().subscribeToChanges([this](const auto&) { refresh_->request(); }));
    // Re-queries the share status each time the program becomes active while this page is visible.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && isVisible()) refreshShareStatus();
    });
    // The first render fills the labels, keycaps and visibility before the page is ever shown.
    render();
}

ShortcutsPane::~ShortcutsPane() {
    // Ends any recording, which removes the application-wide event filter before the pane is
    // destroyed.
    stopRecording();
}

QWidget* ShortcutsPane::hotkeyCard() {
    auto* texts = new QWidget;
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(cardTitle(QStringLiteral("Send clipboard")));
    // With no route, or with one that reads the selection, the caption describes the selection;
    // otherwise it describes the clipboard.
    auto* caption = cardText(
        QString::fromUtf8(route_ == nullptr || route_->readsSelection() ? selectionCaption : clipboardCaption));
    caption->setObjectName(QStringLiteral("hotkeyCaption"));
    column->addWidget(caption);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(12);
    recordButton_ = new LinkButton(QStringLiteral("Record new shortcut"), LinkButtonStyle{12});
    recordButton_->setObjectName(QStringLiteral("recordButton"));
    // The same button starts recording and cancels it, depending on recording_.
    connect(recordButton_, &QAbstractButton::clicked, this, [this] {
        if (recording_) {
            stopRecording();
        } else {
            startRecording();
        }
    });
    resetButton_ = new LinkButton(QStringLiteral("Reset"), LinkButtonStyle{12});
    resetButton_->setObjectName(QStringLiteral("resetButton"));
    // Assigning the default notifies the clipHotkey subscription, whose deferred render then hides
    // this Reset button.
    connect(resetButton_, &QAbstractButton::clicked, this,
            [this] { preferences_.clipHotkey = HotkeyCombo::clipboardDefault(); });
    changeLink_ = new LinkButton(QString::fromUtf8(changeTitle), LinkButtonStyle{12});
    changeLink_->setObjectName(QStringLiteral("changeLink"));
    connect(changeLink_, &QAbstractButton::clicked, this, [this] {
        if (route_ != nullptr) route_->change();
    });
    buttons->addWidget(recordButton_);
    buttons->addWidget(resetButton_);
    buttons->addWidget(changeLink_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // Stays empty and hidden until record() rejects a press.
    hint_ = new ThemeLabel(QString(), themeFont(Theme::meta), Theme::danger);
    hint_->setObjectName(QStringLiteral("recordHint"));
    column->addWidget(hint_);
    routeNote_ = new ThemeLabel(QString(), themeFont(Theme::meta), Theme::inkSecondary);
    routeNote_->setObjectName(QStringLiteral("routeNote"));
    // Plain text keeps a trigger name from being read as markup.
    routeNote_->setTextFormat(Qt::PlainText);
    column->addWidget(routeNote_);

    auto* trailing = new QWidget;
    auto* trailingRow = new QHBoxLayout(trailing);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    // Visible only when the route is portal and has a clip trigger; render() sets its text.
    clipTrigger_ = new ThemeLabel(QString(), themeFont(14, QFont::DemiBold), Theme::ink);
    clipTrigger_->setObjectName(QStringLiteral("clipTrigger"));
    clipTrigger_->setTextFormat(Qt::PlainText);
    trailingRow->addWidget(clipTrigger_);
    // This holder stays in place while render() replaces the Keycap widgets inside keycapRow_.
    keycaps_ = new QWidget;
    keycaps_->setObjectName(QStringLiteral("keycaps"));
    keycapRow_ = new QHBoxLayout(keycaps_);
    keycapRow_->setContentsMargins(0, 0, 0, 0);
    keycapRow_->setSpacing(6);
    trailingRow->addWidget(keycaps_);
    return card(texts, trailing);
}

QWidget* ShortcutsPane::commandsCard() {
    auto* texts = new QWidget;
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(cardTitle(QString::fromUtf8(commandsTitle)));
    column->addWidget(cardText(QString::fromUtf8(commandsText)));
    column->addSpacing(6);
    // Both rows are always built; render() shows each one only when its key could not be
    // registered.
    popoverCommand_ =
        commandRow(keyCommands::popoverDescription, keyCommands::popoverOption, QStringLiteral("popoverCommand"));
    clipCommand_ = commandRow(keyCommands::clipDescription, keyCommands::clipOption, QStringLiteral("clipCommand"));
    column->addWidget(popoverCommand_);
    column->addWidget(clipCommand_);
    // An empty widget fills the trailing slot so this card shares the row layout of the others.
    auto* surface = card(texts, new QWidget);
    surface->setObjectName(QStringLiteral("commandsCard"));
    return surface;
}

// One command: what it does, the command line in a fixed-width font, and a link that copies it.
QWidget* ShortcutsPane::commandRow(std::string_view what, std::string_view option, const QString& name) {
    const QString command = keyCommands::commandLine(option);
    auto* row = new QWidget;
    row->setObjectName(name + QStringLiteral("Row"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(12);
    auto* label = new ThemeLabel(QString::fromUtf8(what), themeFont(Theme::caption), Theme::inkSecondary);
    QFont fixed = themeFont(Theme::caption);
    // Only the family changes to the system's fixed-width font; the caption size is kept.
    fixed.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    auto* code = new ThemeLabel(command, fixed, Theme::ink);
    code->setObjectName(name);
    code->setTextFormat(Qt::PlainText);
    // The command can be selected with the mouse even when there is no Copy link.
    code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(label, 1);
    line->addWidget(code);
    // The Copy link exists only when a clipboard service was given.
    if (clipboard_ != nullptr) {
        auto* copy = new LinkButton(QStringLiteral("Copy"), LinkButtonStyle{12});
        copy->setObjectName(name + QStringLiteral("Copy"));
        copy->setAccessibleName(QStringLiteral("Copy ") + command);
        // command is captured by value, so each link copies its own line.
        connect(copy, &QAbstractButton::clicked, this, [this, command] { clipboard_->copy(command.toStdString()); });
        line->addWidget(copy);
    }
    return row;
}

QWidget* ShortcutsPane::shareCard() {
    auto* texts = new QWidget;
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    titleRow_ = new QHBoxLayout;
    titleRow_->setSpacing(8);
    const QString menu = words::text(words::shareMenu);
    // Only the first character of the menu's name is upper-cased, and the file manager's name is
    // added after " in the ".
    titleRow_->addWidget(
        cardTitle(menu.left(1).toUpper() + menu.mid(1) + QStringLiteral(" in the ") + words::text(words::fileManager)));
    // The stretch sits at index 1, right after the title; render() inserts the status pill at
    // index 1, between the two.
    titleRow_->addStretch(1);
    column->addLayout(titleRow_);
    column->addWidget(cardText(QStringLiteral("Right-click any file, then choose ") + words::text(words::shareItem) +
                               QStringLiteral(" (in GNOME Files, under Scripts; in Thunar, under Send To).")));
    turnOnLink_ =
        new LinkButton(QStringLiteral("Turn it on in ") + words::text(words::entriesFolder), LinkButtonStyle{12});
    turnOnLink_->setObjectName(QStringLiteral("turnOnLink"));
    // Hidden by render() unless the share status is known to be off.
    connect(turnOnLink_, &QAbstractButton::clicked, this, &openShareMenuSettings);
    auto* linkRow = new QHBoxLayout;
    linkRow->setContentsMargins(0, 4, 0, 0);
    linkRow->addWidget(turnOnLink_);
    linkRow->addStretch(1);
    column->addLayout(linkRow);
    return card(texts, new ShareMenuDrawing);
}

void ShortcutsPane::startRecording() {
    // Clears any hint from an earlier attempt before listening again.
    recordHint_.reset();
    recording_ = true;
    // An event filter on qApp sees key events for every object before they reach it.
    qApp->installEventFilter(this);
    render();
}

void ShortcutsPane::stopRecording() {
    // The filter is removed before the check, so every call leaves it uninstalled whatever
    // recording_ holds.
    qApp->removeEventFilter(this);
    if (!recording_) return;
    recording_ = false;
    render();
}

bool ShortcutsPane::eventFilter(QObject* watched, QEvent* event) {
    // When not recording, every event passes through untouched.
    if (!recording_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Accepted, the press is not taken for a shortcut; filtered, nothing else sees it.
        event->accept();
        return true;
    case QEvent::KeyPress:
        // Every key press is consumed, whether record() keeps it or not, so no focused control
        // acts on keys during recording.
        record(static_cast<const QKeyEvent&>(*event));
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void ShortcutsPane::record(const QKeyEvent& press) {
    // The native scan code is mapped to a place code; a press with no mapping is ignored, and
    // recording goes on.
    const std::optional<std::uint32_t> place = platform::macKeyCode(press.nativeScanCode());
    if (!place) return;
    if (*place == escapeKey) {
        stopRecording();
        return;
    }
    const std::uint32_t mask = modifierMask(press.modifiers());
    // At least Ctrl, Alt or Super is required. Shift+A gives a mask holding only shift, so it
    // shows the hint and recording continues.
    if ((mask & (HotkeyCombo::control | HotkeyCombo::option | HotkeyCombo::command)) == 0) {
        recordHint_ = QString::fromUtf8(modifierHint);
        render();
        return;
    }
    // Storing the combo notifies the clipHotkey subscription. stopRecording then renders at once
    // with the new keycaps.
    preferences_.clipHotkey = HotkeyCombo{*place, mask};
    stopRecording();
}

void ShortcutsPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The share status is asked for again on every show, not only once.
    refreshShareStatus();
}

void ShortcutsPane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hiding the page ends recording, so the application filter never outlives the visible page.
    stopRecording();
}

void ShortcutsPane::refreshShareStatus() {
    // Each answer overwrites the last; the page is there when one arrives.
    ShareExtensionStatus::isEnabled(this, [this](std::optional<bool> enabled) {
        // nullopt means the status is unknown: render() then shows no pill and hides the link.
        shareEnabled_ = enabled;
        shareChecked_ = true;
        render();
    });
}

void ShortcutsPane::render() {
    using Kind = KeyRoute::Kind;
    // Without a route, the default state is used.
    const KeyRoute::State route = route_ != nullptr ? route_->state().value() : KeyRoute::State{};
    // Only in these two kinds does the program register its own keys, so only they show the
    // recorder and keycaps.
    const bool ownKeys = route.kind == Kind::unset || route.kind == Kind::grabs;
    // The desktop decides the keys: the recorder would store a combination nothing registers.
    if (!ownKeys && recording_) {
        stopRecording();  // which renders again
        return;
    }
    recordButton_->setVisible(ownKeys);
    recordButton_->setText(recording_ ? QStringLiteral("Press the new shortcut\u2026")
                                      : QStringLiteral("Record new shortcut"));
    // The button text changes length with recording_, so the layout is told to recompute its size.
    recordButton_->updateGeometry();
    // Reset is hidden while recording and whenever the stored combo already equals the default.
    resetButton_->setVisible(ownKeys && !recording_ &&
                             preferences_.clipHotkey.value() != HotkeyCombo::clipboardDefault());
    keycaps_->setVisible(ownKeys);
    // An empty trigger text is shown as the notSet wording.
    const auto trigger = [](const QString& text) { return text.isEmpty() ? QString::fromUtf8(notSet) : text; };
    const bool desktop = route.kind == Kind::portal;
    changeLink_->setVisible(desktop);
    clipTrigger_->setVisible(desktop && route.clipTrigger.has_value());
    clipTrigger_->setText(trigger(route.clipTrigger.value_or(QString())));
    // The asking note takes precedence over a popover trigger.
    if (route.kind == Kind::asking) {
        routeNote_->setText(QString::fromUtf8(askingNote));
    } else if (route.popoverTrigger) {
        routeNote_->setText(QString::fromUtf8(popoverTriggerPrefix) + trigger(*route.popoverTrigger));
    } else {
        routeNote_->clear();
    }
    // Visibility follows the text, so an empty note takes no space.
    routeNote_->setVisible(!routeNote_->text().isEmpty());
    // Each key that could not be registered, once the route knows: its command stands in.
    const bool known = route.kind == Kind::grabs || route.kind == Kind::portal || route.kind == Kind::commands;
    // For example, grabs without a popover trigger shows only the popover command, because the
    // clip command is never shown under grabs. Portal with neither trigger shows both. Unset and
    // asking count as not known, so the whole card stays hidden.
    const bool popoverCommand = known && !route.popoverTrigger;
    const bool clipCommand = known && route.kind != Kind::grabs && !route.clipTrigger;
    popoverCommand_->setVisible(popoverCommand);
    clipCommand_->setVisible(clipCommand);
    commandsCard_->setVisible(popoverCommand || clipCommand);
    hint_->setText(recordHint_.value_or(QString()));
    hint_->setVisible(recordHint_.has_value());

    // takeAt(0) returns null once the row is empty; each old keycap widget is deleted along with
    // its layout item.
    while (QLayoutItem* item = keycapRow_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const std::string& key : preferences_.clipHotkey.value().keycaps()) {
        auto* cap = new Keycap(QString::fromStdString(key));
        cap->setAttribute(Qt::WA_TransparentForMouseEvents);
        // While recording, the old combination stays visible but dimmed.
        cap->setOpacity(recording_ ? recordingOpacity : 1.0);
        keycapRow_->addWidget(cap);
    }
    keycaps_->setAccessibleName(QStringLiteral("Shortcut ") +
                                QString::fromStdString(preferences_.clipHotkey.value().text()));

    // Any earlier pill is removed from the title row and deleted, so there is never more than one.
    if (pill_ != nullptr) {
        titleRow_->removeWidget(pill_);
        delete pill_;
        pill_ = nullptr;
    }
    // A pill appears only once the status is known: "On" as success, "Off" as neutral.
    if (shareEnabled_) {
        pill_ = *shareEnabled_
                    ? new ostrel::StatusPill(QStringLiteral("On"), ostrel::StatusPill::Kind::success, true)
                    : new ostrel::StatusPill(QStringLiteral("Off"), ostrel::StatusPill::Kind::neutral, false);
        pill_->setObjectName(QStringLiteral("sharePill"));
        titleRow_->insertWidget(1, pill_);
    }
    // Comparing the optional with false holds only when it contains false; while unknown (nullopt)
    // the link stays hidden.
    turnOnLink_->setVisible(shareEnabled_ == false);
}

}  // namespace fernlatch::menu
