// Which page the settings window shows. The composition root makes the one navigation and keeps it for
// the life of the process, so the window opens again on the page it showed last; anything that opens
// the window on a page sets `section` first (AppRouter::showSettings).
//
//     navigation.section = SettingsSection::updates;
//     rawValue(SettingsSection::about);                 // "about", the page's identity
//     settingsSection("general");                       // SettingsSection::general; "General" gives none
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "FernLatchMenu/Models/Observable.h"

namespace fernlatch::menu {

// The settings window's pages, in their order.
enum class SettingsSection { devices, general, shortcuts, updates, about };

inline constexpr std::array allSettingsSections{SettingsSection::devices, SettingsSection::general,
                                                SettingsSection::shortcuts, SettingsSection::updates,
                                                SettingsSection::about};

// The page's identity: its name in lower case.
constexpr std::string_view rawValue(SettingsSection section) {
    switch (section) {
    case SettingsSection::devices:
        return "devices";
    case SettingsSection::general:
        return "general";
    case SettingsSection::shortcuts:
        return "shortcuts";
    case SettingsSection::updates:
        return "updates";
    case SettingsSection::about:
        return "about";
    }
    return {};
}

// The page whose identity is exactly `raw`; none for any other text.
constexpr std::optional<SettingsSection> settingsSection(std::string_view raw) {
    for (SettingsSection section : allSettingsSections) {
        if (rawValue(section) == raw) return section;
    }
    return std::nullopt;
}

class SettingsNavigation {
public:
    Published<SettingsSection> section{SettingsSection::devices};
};

}  // namespace fernlatch::menu
