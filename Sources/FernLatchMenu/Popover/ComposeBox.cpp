#include "FernLatchMenu/Popover/ComposeBox.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include <limits>

#include "DesktopPlatform/Appearance.h"
#include "FernLatchMenu/DesignSystem/EditMenu.h"
#include "FernLatchMenu/DesignSystem/LineLimitedText.h"
#include "FernLatchMenu/DesignSystem/Palette.h"
#include "FernLatchMenu/Models/KeyCommands.h"
#include "FernLatchMenu/Popover/SymbolGlyph.h"
#include "Ostrel/ActivitySpinner.h"
#include "Ostrel/ButtonStyles.h"
#include "Ostrel/CardSurface.h"
#include "Ostrel/ThemeLabel.h"
#include "Platform/UnicodeText.h"

namespace fernlatch::menu {

using Status = PopoverControl::ComposeStatus;

namespace {

// The hairline between the editor and the bottom row.
class Hairline : public QWidget {
public:
    Hairline() {
        setFixedHeight(1);
        ostrel::repaintOnAppearanceChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRectF(0, 0, width(), 0.5), Theme::hairline.resolved());
    }
};

// The editor's text and placeholder colours, in the appearance of the moment.
void applyEditorColours(QPlainTextEdit& editor) {
    QPalette palette = editor.palette();
    palette.setColor(QPalette::Text, Theme::ink.resolved());
    palette.setColor(QPalette::PlaceholderText, Theme::inkSecondary.resolved());
    palette.setColor(QPalette::Base, Qt::transparent);
    editor.setPalette(palette);
}

// A status made of a few pieces side by side, vertically centred.
QWidget* statusRow(const char* name, int spacing, std::initializer_list<QWidget*> pieces) {
    auto* row = new QWidget;
    row->setObjectName(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* piece : pieces) layout->addWidget(piece, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return row;
}

}  // namespace

ComposeBox::ComposeBox(const PopoverEnvironment& environment, const QString& target, QWidget* parent)
    : QWidget(parent), environment_(environment), refresh_(this, [this] { showModel(); }) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new ostrel::CardSurface(Theme::radiusCard);
    outer->addWidget(card);
    auto* content = new QVBoxLayout;
    content->setContentsMargins(12, 10, 12, 10);
    content->setSpacing(8);
    card->column()->addLayout(content);

    editor_ = new QPlainTextEdit;
    editor_->setObjectName("editor");
    editor_->setPlaceholderText("Copy something, or type here");
    editor_->setAccessibleName("Text to send");
    editor_->setFont(ostrel::themeFont(Theme::body));
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setFixedHeight(editorHeight);
    // Lines wrap at the box's width, so there is never anything to the side; left on, the bar showed while
    // the wrap caught up with the vertical bar taking its room.
    editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor_->document()->setDocumentMargin(0);
    editor_->viewport()->setAutoFillBackground(false);
    editor_->setTabChangesFocus(true);
    applyEditorColours(*editor_);
    connect(&platform::AppearanceProvider::shared(), &platform::AppearanceProvider::changed, editor_,
            [this] { applyEditorColours(*editor_); });
    // A layout that does not keep its glyphs shapes them again at each paint, and not only the lines shown:
    // the whole run of one script they are part of, which is the whole paragraph of a long text's start.
    QTextDocument* document = editor_->document();
    connect(document, &QTextDocument::contentsChange, editor_, [document](int from, int, int added) {
        for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() <= from + added;
             block = block.next()) {
            block.layout()->setCacheEnabled(true);
        }
    });
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        if (showing_) return;
        // An edit of the start of a long text keeps what the editor holds, as the caption says.
        elided_.reset();
        environment_.model.composeText = editor_->toPlainText().toStdString();
        environment_.model.composeEdited();
    });
    content->addWidget(editor_);
    elision_ = new ostrel::ThemeLabel(QString(), ostrel::themeFont(Theme::meta), Theme::inkSecondary);
    elision_->setObjectName("elision");
    elision_->setWordWrap(true);
    elision_->hide();
    content->addWidget(elision_);
    content->addWidget(new Hairline);

    bottomRow_ = new QHBoxLayout;
    bottomRow_->setSpacing(8);
    send_ = new ostrel::StyledButton(sendTitle(target), ostrel::PrimaryButtonStyle{28, 12});
    send_->setObjectName("send");
    connect(send_, &QAbstractButton::clicked, this, [this] { send(); });
    bottomRow_->addWidget(send_);
    content->addLayout(bottomRow_);

    editor_->installEventFilter(this);
    editor_->viewport()->installEventFilter(this);
    editor_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(editor_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { showEditMenu(at); });

    PopoverControl& model = environment_.model;
    subscriptions_.push_back(model.composeText.subscribeToChanges(refresh_.on<std::string>()));
    subscriptions_.push_back(model.composeStatus.subscribeToChanges(refresh_.on<Status>()));
    subscriptions_.push_back(environment_.preferences.clipHotkey.subscribeToChanges(refresh_.on<HotkeyCombo>()));
    if (environment_.keyRoute != nullptr)
        subscriptions_.push_back(environment_.keyRoute->state().subscribeToChanges(refresh_.on<KeyRoute::State>()));
    showModel();
}

ComposeBox::~ComposeBox() = default;

QString ComposeBox::sendTitle(const QString& target) {
    const std::string name = target.toStdString();
    const bool fits =
        platform::characterPrefix(name, targetLimit, std::numeric_limits<std::size_t>::max()).size() == name.size();
    return fits ? "Send to " + target : QString("Send");
}

void ComposeBox::setTarget(const QString& target) {
    send_->setText(sendTitle(target));
}

void ComposeBox::showModel() {
    const PopoverControl& model = environment_.model;
    const std::string& text = model.composeText.value();
    if (elided_ ? *elided_ != text : editor_->toPlainText().toStdString() != text) showText(text);
    elision_->setVisible(elided_.has_value());
    delete status_;
    status_ = makeStatus();
    bottomRow_->insertWidget(0, status_, 1);
    send_->setEnabled(!text.empty() && model.composeStatus.value().kind != Status::Case::sending);
    // Dimmed only for want of text; while a send runs it keeps its look.
    send_->setDimmedWhenDisabled(text.empty());
}

void ComposeBox::showText(const std::string& text) {
    const std::string start = platform::characterPrefix(text, shownLimit, std::numeric_limits<std::size_t>::max());
    if (start.size() < text.size()) {
        elided_ = text;
        elision_->setText(QString("The first %1 of %2 characters are shown. Send sends them all; an edit "
                                  "keeps only those shown.")
                              .arg(QLocale().toString(shownLimit), QLocale().toString(platform::characterCount(text))));
    } else {
        elided_.reset();
    }
    showing_ = true;
    editor_->setPlainText(QString::fromStdString(start));
    showing_ = false;
}

QString ComposeBox::clipTrigger() const {
    using Kind = KeyRoute::Kind;
    const KeyRoute::State route = environment_.keyRoute ? environment_.keyRoute->state().value() : KeyRoute::State{};
    // The program's own grab (and the moment before the route is known) uses the preference's key.
    if (route.kind == Kind::grabs || route.kind == Kind::unset)
        return QString::fromStdString(environment_.preferences.clipHotkey.value().text());
    return route.clipTrigger && !route.clipTrigger->isEmpty() ? *route.clipTrigger
                                                              : keyCommands::commandLine(keyCommands::clipOption);
}

QWidget* ComposeBox::makeStatus() {
    const Status& status = environment_.model.composeStatus.value();
    const QFont meta = ostrel::themeFont(Theme::meta);
    switch (status.kind) {
    case Status::Case::ready: {
        // Beside a long "Send to …" the caption takes a second line rather than losing its end, and that
        // line never holds one word alone.
        auto* label = new ostrel::ThemeLabel(ostrel::withoutLoneLastWord(clipTrigger() + " sends from any app"), meta,
                                             Theme::inkSecondary);
        label->setObjectName("ready");
        label->setWordWrap(true);
        return label;
    }
    case Status::Case::sending:
        return statusRow(
            "sending", 6,
            {new ostrel::ActivitySpinner, new ostrel::ThemeLabel("Sending\u2026", meta, Theme::inkSecondary)});
    case Status::Case::sent:
        return statusRow("sent", 4,
                         {new SymbolGlyph("checkmark", Theme::metaStrong.size, Theme::successInk),
                          new ostrel::ThemeLabel("Sent to " + QString::fromStdString(status.text),
                                                 ostrel::themeFont(Theme::metaStrong), Theme::successInk)});
    case Status::Case::failed:
        break;
    }
    auto* reason = new LineLimitedText(QString::fromStdString(status.text), meta, Theme::danger, 2);
    reason->setObjectName("failed");
    return reason;
}

bool ComposeBox::eventFilter(QObject* watched, QEvent* event) {
    // A middle click pastes the text selected last, as the program follows it.
    if (watched == editor_->viewport() && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton) {
        const auto* click = static_cast<QMouseEvent*>(event);
        if (const std::optional<std::string> selected = environment_.model.selectionText()) {
            editor_->setTextCursor(editor_->cursorForPosition(click->position().toPoint()));
            editor_->insertPlainText(QString::fromStdString(*selected));
        }
        return true;
    }
    if (watched == editor_->viewport() && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton) {
        return true;
    }
    if (watched != editor_ || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    for (const QKeySequence::StandardKey edit : {QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste}) {
        if (key->matches(edit)) {
            editWithClipboard(edit);
            return true;
        }
    }
    const bool sendKeys =
        (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers().testFlag(Qt::ControlModifier);
    if (!sendKeys) return false;
    // Never a line break.
    sendIfReady();
    return true;
}

// The clipboard is the program's (the clipboard service's, through the model), never the toolkit's own
// copy, which a Wayland desktop may have refused and whose read waits for the owner on this thread.
void ComposeBox::editWithClipboard(QKeySequence::StandardKey edit) {
    QTextCursor cursor = editor_->textCursor();
    if (edit == QKeySequence::Paste) {
        if (const std::optional<std::string>& held = environment_.model.clipboardText().value()) {
            editor_->insertPlainText(QString::fromStdString(*held));
        }
        return;
    }
    if (!cursor.hasSelection()) return;
    // The cursor's selection holds paragraph separators where the text has line breaks.
    environment_.model.copyToClipboard(
        cursor.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')).toStdString());
    if (edit == QKeySequence::Cut) cursor.removeSelectedText();
}

void ComposeBox::showEditMenu(const QPoint& at) {
    const bool selected = editor_->textCursor().hasSelection();
    EditMenu{.undo = {[this] { editor_->undo(); }, editor_->document()->isUndoAvailable()},
             .redo = {[this] { editor_->redo(); }, editor_->document()->isRedoAvailable()},
             .cut = {[this] { editWithClipboard(QKeySequence::Cut); }, selected},
             .copy = {[this] { editWithClipboard(QKeySequence::Copy); }, selected},
             .paste = {[this] { editWithClipboard(QKeySequence::Paste); },
                       environment_.model.clipboardText().value().has_value()},
             .remove = {[this] { editor_->textCursor().removeSelectedText(); }, selected},
             .selectAll = {[this] { editor_->selectAll(); }, !editor_->document()->isEmpty()}}
        .popUp(editor_, editor_->viewport()->mapToGlobal(at));
}

void ComposeBox::sendIfReady() {
    if (send_->isEnabled()) send();
}

void ComposeBox::send() {
    PopoverControl& model = environment_.model;
    model.sendText(model.composeText.value(), true);
}

}  // namespace fernlatch::menu
