/*
 * Turns the app's current preferences and paired-phone count into name/value texts, writing each
 * flag as "true" or "false". customSaveFolder is true only when the chosen save folder and the
 * default one differ once both are brought to a single spelling by folderForm.
 */
#include "FernLatchMenu/Services/SettingsSummary.h"

#include <filesystem>

namespace fernlatch::menu {

namespace {

std::string text(bool value) {
    return value ? "true" : "false";
}

// One spelling per folder: "/a/./b/" and "/a/b" are the same folder.
std::filesystem::path folderForm(const std::filesystem::path& folder) {
    std::filesystem::path normal = folder.lexically_normal();
    // After lexically_normal, "/a/b/" still ends in an empty filename, so the parent is taken to
    // get "/a/b". The has_relative_path check leaves a bare root such as "/" as it is.
    if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
    return normal;
}

}  // namespace

std::map<std::string, std::string> settingsSummary(const AppState& state) {
    const Preferences& preferences = state.preferences();
    return {
        {"pairedDevices", std::to_string(state.peers().value().size())},
        {"askBeforeReceiving", text(preferences.askBeforeReceiving.value())},
        {"copyReceivedText", text(preferences.copyReceivedText.value())},
        {"notifyOnReceive", text(preferences.notifyOnReceive.value())},
        {"customSaveFolder",
         text(folderForm(preferences.saveFolder.value()) != folderForm(preferences.defaultSaveFolder()))},
    };
}

}  // namespace fernlatch::menu
