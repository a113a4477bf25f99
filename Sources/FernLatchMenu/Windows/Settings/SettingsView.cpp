#include "FernLatchMenu/Windows/Settings/SettingsView.h"

namespace fernlatch::menu {

SettingsView::SettingsView(const AppEnvironment&, QWidget* parent)
    : PlaceholderView(QStringLiteral("Settings aren't available in this build yet."), parent) {
    setObjectName(QStringLiteral("settingsView"));
}

}  // namespace fernlatch::menu
