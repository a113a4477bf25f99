// The content of the settings window, given the program's environment (its router and settings
// navigation among it). The window shows a placeholder until the settings pages are part of the program.
#pragma once

#include "FernLatchMenu/App/AppEnvironment.h"
#include "FernLatchMenu/Windows/PlaceholderView.h"

namespace fernlatch::menu {

class SettingsView : public PlaceholderView {
public:
    explicit SettingsView(const AppEnvironment& environment, QWidget* parent = nullptr);
};

}  // namespace fernlatch::menu
