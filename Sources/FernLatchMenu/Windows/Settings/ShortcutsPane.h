// The Shortcuts page: the send-clipboard shortcut with its recorder, and whether the share helper is
// offered in the file manager's menus.
//
//     // A null route where the program grabs its keys itself.
//     auto* shortcuts = new ShortcutsPane(preferences, &keyRoute, &clipboard);
//
// Recording: "Record new shortcut" makes the page take every key press that reaches the program, shortcuts
// of its windows included, until a combination is stored, Escape is pressed (with any modifiers), the
// button is pressed again or the page goes. A key is stored by its place on the keyboard
// (DesktopPlatform/KeyboardLayout.h) with the modifiers held; it needs at least one of Ctrl, Alt and Super,
// else the page says "Use at least one of Ctrl, Alt or Super." and goes on recording. Modifier keys alone, and keys
// that cannot be a shortcut here (Home, Caps Lock, …), are taken and ignored. The page only stores the
// combination (Preferences::clipHotkey, even when it is the one already stored); the program registers it
// again from there. "Reset" stores the default and is shown only while another combination is stored
// and nothing is being recorded.
//
// Where the program grabs its keys itself (an X11 session) the card also names the popover key. Where it
// has none of its own (KeyRoute.h), the card shows the route instead of the recorder: while the desktop
// is asked, "Asking the desktop for the shortcuts…"; once the desktop has a session, the trigger it chose
// for each shortcut it registered ("Not set" for none) and "Change in desktop settings…", which hands the
// choice to the desktop. For each key that could not be registered (no portal, a desktop that registered
// none or only some, the popover key held by another program) a notice card shows its command, which a
// desktop's own shortcut settings can run, with a button that puts it on the program's clipboard (no
// button without one). The caption says what the key sends on this desktop: the
// text selected or copied last, whichever came later, or where the key cannot read another program's
// selection, the text copied last.
//
// Share menu: checked (ShareExtensionStatus) each time the page is shown and each time the program becomes
// the active one while it is shown; "On" or "Off" beside the title once an answer came, nothing while
// the helper is not installed, and a link to where its entry is switched off while it is off. Main thread
// only; the preferences, the route and the clipboard must outlive the page.
#pragma once

#include <QWidget>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FernLatchMenu/Models/Observable.h"
#include "FernLatchMenu/Models/Preferences.h"
#include "FernLatchMenu/Services/KeyRoute.h"

class QAbstractButton;
class QHBoxLayout;
class QKeyEvent;

namespace ostrel {
class ThemeLabel;
}

namespace fernlatch::menu {

class ClipboardText;
class LaterRefresh;

class ShortcutsPane : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutsPane(Preferences& preferences, KeyRoute* route = nullptr, ClipboardText* clipboard = nullptr,
                           QWidget* parent = nullptr);
    ~ShortcutsPane() override;

    static constexpr char modifierHint[] = "Use at least one of Ctrl, Alt or Super.";
    static constexpr char selectionCaption[] =
        "Sends the text you selected or copied last, in any app, to the selected phone without opening "
        "FernLatch.";
    static constexpr char clipboardCaption[] =
        "Sends the text you last copied to the selected phone, from any app, without opening FernLatch. "
        "On this desktop FernLatch can't read what's selected, so copy it first.";
    static constexpr char askingNote[] = "Asking the desktop for the shortcuts\u2026";
    static constexpr char popoverTriggerPrefix[] = "Open the popover: ";
    static constexpr char notSet[] = "Not set";
    static constexpr char changeTitle[] = "Change in desktop settings\u2026";
    static constexpr char commandsTitle[] = "Keys on this desktop";
    static constexpr char commandsText[] =
        "FernLatch couldn't set these keys on this desktop. Add a custom shortcut in your desktop's keyboard "
        "settings that runs the command instead:";

    bool isRecording() const { return recording_; }
    std::optional<bool> shareEnabled() const { return shareEnabled_; }
    // A share status check has answered since the page was made (shareEnabled() then holds its answer).
    bool shareChecked() const { return shareChecked_; }

    void startRecording();
    void stopRecording();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* hotkeyCard();
    QWidget* shareCard();
    QWidget* commandsCard();
    QWidget* commandRow(std::string_view what, std::string_view option, const QString& name);
    void record(const QKeyEvent& press);
    void refreshShareStatus();
    void render();

    Preferences& preferences_;
    KeyRoute* route_;
    ClipboardText* clipboard_;
    LaterRefresh* refresh_;
    bool recording_ = false;
    std::optional<bool> shareEnabled_;
    bool shareChecked_ = false;
    std::optional<QString> recordHint_;

    QAbstractButton* recordButton_ = nullptr;
    QAbstractButton* resetButton_ = nullptr;
    ostrel::ThemeLabel* hint_ = nullptr;
    QWidget* keycaps_ = nullptr;
    QHBoxLayout* keycapRow_ = nullptr;
    QHBoxLayout* titleRow_ = nullptr;
    QWidget* pill_ = nullptr;
    QAbstractButton* turnOnLink_ = nullptr;
    ostrel::ThemeLabel* routeNote_ = nullptr;
    ostrel::ThemeLabel* clipTrigger_ = nullptr;
    QAbstractButton* changeLink_ = nullptr;
    QWidget* commandsCard_ = nullptr;
    QWidget* popoverCommand_ = nullptr;
    QWidget* clipCommand_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

}  // namespace fernlatch::menu
