// The Shortcuts page: the send-clipboard shortcut with its recorder, and whether the share helper is
// offered in the file manager's menus.
//
//     auto* shortcuts = new ShortcutsPane(preferences);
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
// Share menu: checked (ShareExtensionStatus) each time the page is shown and each time the program becomes
// the active one while it is shown; "On" or "Off" beside the title once an answer came, nothing while
// the helper is not installed, and a link to where its entry is switched off while it is off. Main thread
// only; the preferences must outlive the page.
#pragma once

#include <QWidget>

#include <optional>
#include <vector>

#include "FernLatchMenu/Models/Observable.h"
#include "FernLatchMenu/Models/Preferences.h"

class QAbstractButton;
class QHBoxLayout;
class QKeyEvent;

namespace ostrel {
class ThemeLabel;
}

namespace fernlatch::menu {

class LaterRefresh;

class ShortcutsPane : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutsPane(Preferences& preferences, QWidget* parent = nullptr);
    ~ShortcutsPane() override;

    static constexpr char modifierHint[] = "Use at least one of Ctrl, Alt or Super.";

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
    void record(const QKeyEvent& press);
    void refreshShareStatus();
    void render();

    Preferences& preferences_;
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
    std::vector<Subscription> subscriptions_;
};

}  // namespace fernlatch::menu
