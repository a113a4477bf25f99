// The General page: this computer's name, the receive folder, asking before receiving, the clipboard and
// its history, opening at login and notifications, in five titled groups. Every control writes its setting
// at once; there is no Save step.
//
//     auto* general = new GeneralPane(appState, clips, &renames, &clipboard, loginItem);
//
// The receive folder's hint names the folder and, while it cannot take files, why. The folder is chosen
// in a folder dialog (tests give their own chooser); a folder that is the one in use, however it is
// spelled (through a link, with "..", a trailing slash), changes nothing, and any other is stored (the
// receive service follows the setting). "Clear" asks first and then
// empties the clip history. The login switch starts from the desktop's autostart state, and after a
// change shows that state again; a change the desktop refused shows a note under the title instead of the
// hint until the page is made again. The page follows changes made elsewhere (a clip received, a setting
// changed) a turn of the main loop after they happen. Main thread only; everything it is given must
// outlive it.
#pragma once

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "DesktopPlatform/LoginItem.h"
#include "FernLatchMenu/Models/ClipHistory.h"
#include "FernLatchMenu/Models/Observable.h"
#include "FernLatchMenu/Models/ViewState.h"

class QAbstractButton;

namespace ostrel {
class SettingsRow;
class ThemeToggle;
}  // namespace ostrel

namespace fernlatch::menu {

class ClipboardText;
class LaterRefresh;
class Renames;

class GeneralPane : public QWidget {
    Q_OBJECT
public:
    // Asks the user for a folder, starting in the given one; none when the user cancelled.
    using FolderChooser = std::function<std::optional<std::filesystem::path>(const std::filesystem::path& start)>;

    // `clipboard`: the program's, which the rename field pastes from and copies to; null: none.
    GeneralPane(ViewState& appState, ClipHistory& clips, Renames* renames, ClipboardText* clipboard,
                platform::LoginItem& loginItem, FolderChooser chooseFolder = &GeneralPane::folderDialog,
                QWidget* parent = nullptr);

    // The desktop's folder dialog: folders only, may create one, "Choose", modal to the whole program.
    static std::optional<std::filesystem::path> folderDialog(const std::filesystem::path& start);

private:
    QWidget* group(const QString& title, const std::vector<QWidget*>& rows);
    ostrel::ThemeToggle* toggle(const QString& title, Published<bool>& setting);
    void render();
    void renameComputer();
    void chooseFolder();
    void clearHistory();
    void setLogin(bool wanted);

    ViewState& appState_;
    Preferences& preferences_;
    ClipHistory& clips_;
    Renames* renames_;
    ClipboardText* clipboard_;
    platform::LoginItem& loginItem_;
    FolderChooser chooseFolder_;
    LaterRefresh* refresh_;
    std::optional<QString> loginNote_;
    bool rendering_ = false;

    ostrel::SettingsRow* computerRow_ = nullptr;
    ostrel::SettingsRow* folderRow_ = nullptr;
    QAbstractButton* folderButton_ = nullptr;
    ostrel::SettingsRow* askRow_ = nullptr;
    ostrel::SettingsRow* historyRow_ = nullptr;
    QAbstractButton* clearButton_ = nullptr;
    ostrel::SettingsRow* loginRow_ = nullptr;
    ostrel::ThemeToggle* loginToggle_ = nullptr;
    std::vector<std::pair<ostrel::ThemeToggle*, Published<bool>*>> toggles_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace fernlatch::menu
