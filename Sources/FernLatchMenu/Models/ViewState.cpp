/*
 * Constructs the view state with every observable field reporting to objectWillChange. All start
 * stopped or empty except the last chosen phone, which is read from the stored preference and is
 * empty when none is stored.
 */
#include "FernLatchMenu/Models/ViewState.h"

namespace fernlatch::menu {

ViewState::ViewState(Preferences& preferences)
    : receiveStatus_(ReceiveStatus::stopped(), &objectWillChange),
      receiveFolderProblem_(std::nullopt, &objectWillChange), phones_({}, &objectWillChange),
      recentFiles_({}, &objectWillChange),
      lastSelectedPeerPubkey_(preferences.defaults().string(Preferences::Keys::lastSelectedPeerPubkey).value_or(""),
                              &objectWillChange,
                              [&defaults = preferences.defaults()](const std::string& key) {
                                  // Runs on each assignment of lastSelectedPeerPubkey_, so
                                  // choosePhone writes the key through to the preferences. The
                                  // lambda keeps a reference to the defaults, which must outlive
                                  // this object.
                                  defaults.setString(Preferences::Keys::lastSelectedPeerPubkey, key);
                              }),
      preferences_(preferences) {}

}  // namespace fernlatch::menu
