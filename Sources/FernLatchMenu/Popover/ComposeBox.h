// The card at the top of the Clips tab through which the user sends clipboard or typed text to the
// selected phone: an editor, a hairline, and a row with a one-line status and the Send button.
//
//     auto* compose = new ComposeBox(environment, "Pixel");   // the phone the text goes to, for the title
//
// The box keeps no state: the editor shows and writes PopoverControl::composeText (each edit also calls
// composeEdited()), and the status line follows composeStatus: the send-clipboard hot key while ready,
// a spinner and "Sending…", "Sent to <name>" with a check mark, or the failure, at most two lines. Send
// is titled "Send to <target>" when the target has at most 12 characters, else "Send"; it is enabled
// while there is text and no send runs (dimmed only while there is no text), and Ctrl+Return presses it
// then, in the editor or anywhere else in the Clips tab (sendIfReady). The editor meets the clipboard only
// through the model: its copy and cut keys and its menu's Copy and Cut put the selected text there
// (PopoverControl::copyToClipboard), its paste key and Paste insert what the clipboard holds
// (PopoverControl::clipboardText), and a middle click inserts the text selected last
// (PopoverControl::selectionText), so no edit waits for another program. Text is plain. A text of more
// than shownLimit characters is shown by its start, with a caption under the editor that says so: Send
// sends the whole text until the user edits it, and from then on what the editor holds. Main thread only.
#pragma once

#include <QKeySequence>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "FernLatchMenu/Models/Observable.h"
#include "FernLatchMenu/Popover/DeferredRefresh.h"
#include "FernLatchMenu/Popover/PopoverEnvironment.h"

class QHBoxLayout;
class QLabel;
class QPlainTextEdit;

namespace ostrel {
class StyledButton;
}

namespace fernlatch::menu {

class ComposeBox : public QWidget {
    Q_OBJECT
public:
    static constexpr std::size_t targetLimit = 12;
    static constexpr int editorHeight = 57;
    // The characters of a longer text that the editor holds: laying out a whole long text costs the
    // popover's opening a frame's time many times over.
    static constexpr std::size_t shownLimit = 2000;

    ComposeBox(const PopoverEnvironment& environment, const QString& target, QWidget* parent = nullptr);
    ~ComposeBox() override;

    // "Send to <target>", or "Send" for a target of more than 12 characters.
    static QString sendTitle(const QString& target);
    // The phone the text goes to now, for the Send button's title.
    void setTarget(const QString& target);

    QPlainTextEdit* editor() const { return editor_; }
    ostrel::StyledButton* sendButton() const { return send_; }
    // The status line's widget, named "ready", "sending", "sent" or "failed".
    QWidget* status() const { return status_; }
    // The caption under the editor that says it shows only the start of the text, hidden otherwise.
    QLabel* elision() const { return elision_; }

    // What Ctrl+Return does: presses Send while it would take the click.
    void sendIfReady();
    // Shows now what the model changed in this turn, which the box otherwise shows on the next.
    void catchUp() { refresh_.flush(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showModel();
    // The text in the editor, or its first shownLimit characters with the caption that says so.
    void showText(const std::string& text);
    void send();
    // Copy, Cut or Paste of the editor.
    void editWithClipboard(QKeySequence::StandardKey edit);
    // The editor's own menu: the standard edits, with the clipboard's through editWithClipboard().
    void showEditMenu(const QPoint& at);
    // The send-clipboard key where one is bound, else the command that a desktop shortcut can run.
    QString clipTrigger() const;
    QWidget* makeStatus();

    PopoverEnvironment environment_;
    DeferredRefresh refresh_;
    QPlainTextEdit* editor_;
    QLabel* elision_;
    QHBoxLayout* bottomRow_;
    QWidget* status_ = nullptr;
    ostrel::StyledButton* send_;
    bool showing_ = false;  // the editor is being set from the model
    // The whole text while the editor holds only its start; it is what Send sends until an edit.
    std::optional<std::string> elided_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace fernlatch::menu
