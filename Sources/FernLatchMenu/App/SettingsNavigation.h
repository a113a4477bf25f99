// Which page the settings window shows. The application delegate makes the one navigation and keeps it for
// the life of the process, so the window opens again on the page it showed last; anything that opens
// the window on a page sets `section` first (AppRouter::showSettings).
#pragma once

#include "FernLatchMenu/Models/Observable.h"

namespace fernlatch::menu {

// The settings window's pages, in their order.
enum class SettingsSection { devices, general, shortcuts, updates, about };

class SettingsNavigation {
public:
    Published<SettingsSection> section{SettingsSection::devices};
};

}  // namespace fernlatch::menu
