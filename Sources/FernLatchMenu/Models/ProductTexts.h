// The program's own texts that its design leaves open, in one place so that screens and tests agree.
#pragma once

#include <string_view>

namespace fernlatch::menu::texts {

// What the task bar and the window switcher show for the two windows.
inline constexpr std::string_view settingsWindowTitle = "FernLatch Settings";
inline constexpr std::string_view welcomeWindowTitle = "Welcome to FernLatch";

}  // namespace fernlatch::menu::texts
