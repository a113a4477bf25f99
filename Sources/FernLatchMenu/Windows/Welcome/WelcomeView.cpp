#include "FernLatchMenu/Windows/Welcome/WelcomeView.h"

namespace fernlatch::menu {

WelcomeView::WelcomeView(const AppEnvironment&, bool, std::function<void()>, QWidget* parent)
    : PlaceholderView(QStringLiteral("Pairing a phone isn't available in this build yet."), parent) {
    setObjectName(QStringLiteral("welcomeView"));
}

}  // namespace fernlatch::menu
