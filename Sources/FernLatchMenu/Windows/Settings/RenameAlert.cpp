/*
 * Builds the name-entry alert. NameField routes paste, copy, cut, middle click and its context
 * menu through the program's ClipboardText instead of QLineEdit's own clipboard handling, and
 * renameAlert places one such field in a SettingsAlert. Each edit is filtered through
 * shownFileName as it happens. On "Rename", the text is cleaned with shownName and handed to the
 * callback only when it is not empty and differs from the current name.
 */
#include "FernLatchMenu/Windows/Settings/RenameAlert.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <algorithm>
#include <optional>
#include <utility>

#include "FernLatchMenu/DesignSystem/EditMenu.h"
#include "FernLatchMenu/Services/ClipboardText.h"
#include "FernLatchMenu/Services/ShownText.h"
#include "FernLatchMenu/Windows/Settings/SettingsAlert.h"
#include "Ostrel/Theme.h"
#include "Ostrel/ThemePalette.h"

namespace fernlatch::menu {

namespace {

// The name field, whose clipboard is the program's.
class NameField : public QLineEdit {
public:
    explicit NameField(ClipboardText* clipboard) : clipboard_(clipboard) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Returning early keeps QLineEdit's own clipboard code from running for these keys; with a
        // null clipboard they do nothing.
        if (event->matches(QKeySequence::Paste)) return paste(held());
        if (event->matches(QKeySequence::Copy)) return copySelection(false);
        if (event->matches(QKeySequence::Cut)) return copySelection(true);
        QLineEdit::keyPressEvent(event);
    }

    // A middle click inserts the text selected last, as the program follows it.
    void mousePressEvent(QMouseEvent* event) override {
        // The middle press is swallowed so QLineEdit does not act on it; the insert happens on
        // release, at the release point.
        if (event->button() != Qt::MiddleButton) QLineEdit::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::MiddleButton) return QLineEdit::mouseReleaseEvent(event);
        const std::optional<std::string> selected = clipboard_ != nullptr ? clipboard_->selectedText() : std::nullopt;
        if (!selected) return;
        // Deselecting first makes the text go in at the click point rather than replace a
        // selection.
        deselect();
        setCursorPosition(cursorPositionAt(event->position().toPoint()));
        paste(selected);
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        const bool selected = hasSelectedText();
        // Cut and Copy need both a selection and a clipboard; Paste needs the clipboard to hold
        // text.
        const bool copies = selected && clipboard_ != nullptr;
        EditMenu{.undo = {[this] { undo(); }, isUndoAvailable()},
                 .redo = {[this] { redo(); }, isRedoAvailable()},
                 .cut = {[this] { copySelection(true); }, copies},
                 .copy = {[this] { copySelection(false); }, copies},
                 .paste = {[this] { paste(held()); }, held().has_value()},
                 .remove = {[this] { del(); }, selected},
                 .selectAll = {[this] { selectAll(); }, !text().isEmpty()}}
            .popUp(this, event->globalPos());
    }

private:
    std::optional<std::string> held() const { return clipboard_ != nullptr ? clipboard_->heldText() : std::nullopt; }

    // As typed: the field drops what a name never holds as the text is edited.
    void paste(const std::optional<std::string>& text) {
        if (text) insert(QString::fromStdString(*text));
    }

    void copySelection(bool cut) {
        if (clipboard_ == nullptr || !hasSelectedText()) return;
        // Only the selected text is copied; cut removes it after the copy, so nothing is lost when
        // the clipboard is null, because the method has already returned.
        clipboard_->copy(selectedText().toStdString());
        if (cut) del();
    }

    ClipboardText* clipboard_;
};

}  // namespace

void renameAlert(const QString& title, const QString& information, const std::string& current, ClipboardText* clipboard,
                 std::function<void(const std::string& name)> onRename) {
    auto* field = new NameField(clipboard);
    field->setObjectName(QStringLiteral("nameField"));
    field->setFixedSize(260, 24);
    field->setFont(ostrel::themeFont(ostrel::Theme::body));
    field->setPlaceholderText(QString::fromStdString(current));
    ostrel::useThemePalette(field);
    QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString& typed) {
        const QString kept = QString::fromStdString(shownFileName(typed.toStdString()));
        if (kept == typed) return;
        // The cursor moves back by the number of characters the filter dropped, clamped at 0. For
        // example, 12 typed characters with the cursor at 12, cut to 10 kept, put the cursor at
        // 10.
        const int cursor = field->cursorPosition() - static_cast<int>(typed.size() - kept.size());
        field->setText(kept);
        field->setCursorPosition(std::max(cursor, 0));
    });
    auto* alert =
        new SettingsAlert(title, information, {{QStringLiteral("Rename")}, {QStringLiteral("Cancel")}}, field);
    // Button 0 is "Rename". current is captured by value, so the comparison uses the name as it
    // was when the alert opened.
    alert->present([field, current, onRename = std::move(onRename)](int button) {
        if (button != 0) return;
        const std::string name = shownName(field->text().toStdString());
        if (!name.empty() && name != current) onRename(name);
    });
}

}  // namespace fernlatch::menu
