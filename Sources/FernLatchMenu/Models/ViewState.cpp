#include "FernLatchMenu/Models/ViewState.h"

namespace fernlatch::menu {

ViewState::ViewState(Preferences& preferences)
    : receiveStatus(ReceiveStatus::stopped(), &objectWillChange), lastError(std::nullopt, &objectWillChange),
      receiveFolderProblem(std::nullopt, &objectWillChange),
      lastSelectedPeerPubkey(preferences.defaults().string(Preferences::Keys::lastSelectedPeerPubkey).value_or(""),
                             &objectWillChange,
                             [&defaults = preferences.defaults()](const std::string& key) {
                                 defaults.setString(Preferences::Keys::lastSelectedPeerPubkey, key);
                             }),
      phones_({}, &objectWillChange), recentFiles_({}, &objectWillChange), preferences_(preferences) {}

}  // namespace fernlatch::menu
