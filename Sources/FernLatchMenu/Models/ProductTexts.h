// The program's own texts that its design leaves open, in one place so that screens and tests agree.
#pragma once

#include <string_view>

namespace fernlatch::menu::texts {

// What the task bar and the window switcher show for the two windows.
inline constexpr std::string_view settingsWindowTitle = "FernLatch Settings";
inline constexpr std::string_view welcomeWindowTitle = "Welcome to FernLatch";

// The product's web page (the About page's Website button, the welcome window's phone-app step), and the
// short form the welcome window shows: the address without its scheme and trailing slash.
inline constexpr std::string_view productWebAddress = "https://pellwick.com/fernlatch";
inline constexpr std::string_view productWebAddressShort = "pellwick.com/fernlatch";

}  // namespace fernlatch::menu::texts
