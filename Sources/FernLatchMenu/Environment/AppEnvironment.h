// What the views of the program are given: the shared state, the settings and the services they read and
// call, all owned by main and the composition root for the life of the process. A view keeps a copy of
// the environment; the references in it stay valid while the view lives.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "DesktopPlatform/LoginItem.h"
#include "FernLatchMenu/Environment/AppRouter.h"
#include "FernLatchMenu/Environment/SettingsNavigation.h"
#include "FernLatchMenu/Models/ClipHistory.h"
#include "FernLatchMenu/Models/Preferences.h"
#include "FernLatchMenu/Models/ViewState.h"

namespace ostrel::reports {
class Reports;
}
namespace ostrel::updates {
class Updater;
}

namespace fernlatch::menu {

class ClipboardText;
class KeyRoute;
class Pairing;
class Renames;

struct AppEnvironment {
    // The state the views read; the services keep the application state behind it.
    ViewState& state;
    Preferences& preferences;
    ClipHistory& clips;
    AppRouter& router;
    SettingsNavigation& settingsNavigation;
    ostrel::updates::Updater& updater;
    ostrel::reports::Reports& reports;
    platform::LoginItem& loginItem;
    // The renames of phones and of this computer; null while the program has no peer sync.
    Renames* renames;
    // How the global keys reach the program on this desktop, for the tray shell and the Shortcuts page;
    // null: the program only grabs them itself.
    KeyRoute* keyRoute = nullptr;
    // A new pairing controller, for each welcome window.
    std::function<std::unique_ptr<Pairing>()> makePairing;
    // The program's clipboard, through which the windows copy and paste; null: the program has none.
    ClipboardText* clipboard = nullptr;
};

}  // namespace fernlatch::menu
