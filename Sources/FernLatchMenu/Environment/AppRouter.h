// The navigation that the views ask for without knowing who carries it out. Its three routes are fixed
// when it is made, and a view that holds it can take them but never change them: the composition root
// makes the one router, whose routes hold the root weakly and do nothing until the launch turns routing on,
// and nothing once the root is gone.
//
//     environment.router.showSettings(SettingsSection::updates);   // that page, in front
//     environment.router.showSettings(std::nullopt);               // the page shown last
//     environment.router.showWelcome(/*skipIntro=*/true);          // straight to getting the phone app
//     environment.router.closePopover();
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "FernLatchMenu/Environment/SettingsNavigation.h"

namespace fernlatch::menu {

class AppRouter {
public:
    struct Routes {
        std::function<void(std::optional<SettingsSection> section)> showSettings;
        std::function<void(bool skipIntro)> showWelcome;
        std::function<void()> closePopover;
    };

    explicit AppRouter(Routes routes) : routes_(std::move(routes)) {}
    AppRouter(const AppRouter&) = default;
    AppRouter& operator=(const AppRouter&) = delete;

    // Selects the page when one is given, closes the popover and brings the settings window forward.
    void showSettings(std::optional<SettingsSection> section) const { routes_.showSettings(section); }
    // Closes the popover and brings the welcome window forward, opening a new one (at its intro, or past
    // it with `skipIntro`) when none is shown.
    void showWelcome(bool skipIntro) const { routes_.showWelcome(skipIntro); }
    // Closes the popover when it is shown.
    void closePopover() const { routes_.closePopover(); }

private:
    const Routes routes_;
};

}  // namespace fernlatch::menu
