// The navigation that the views ask for without knowing who carries it out. The composition root
// installs the three actions at launch, each holding the root weakly and doing nothing once it is gone;
// until then they do nothing.
//
//     environment.router.showSettings(SettingsSection::updates);   // that page, in front
//     environment.router.showSettings(std::nullopt);               // the page shown last
//     environment.router.showWelcome(/*skipIntro=*/true);          // straight to getting the phone app
//     environment.router.closePopover();
#pragma once

#include <functional>
#include <optional>

#include "FernLatchMenu/Environment/SettingsNavigation.h"

namespace fernlatch::menu {

struct AppRouter {
    // Selects the page when one is given, closes the popover and brings the settings window forward.
    std::function<void(std::optional<SettingsSection> section)> showSettings = [](std::optional<SettingsSection>) {};
    // Closes the popover and brings the welcome window forward, opening a new one (at its intro, or past
    // it with `skipIntro`) when none is shown.
    std::function<void(bool skipIntro)> showWelcome = [](bool) {};
    // Closes the popover when it is shown.
    std::function<void()> closePopover = [] {};
};

}  // namespace fernlatch::menu
