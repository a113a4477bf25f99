// The settings a problem report carries in its technical details, as name/value texts.
//
//     reports.settingsSummary = [&state] { return settingsSummary(state); };
//
// "pairedDevices" (the number of paired phones), "askBeforeReceiving", "copyReceivedText",
// "notifyOnReceive" ("true" or "false") and "customSaveFolder" ("true" when the receive folder is not the
// default one). Read afresh at each call; main thread.
#pragma once

#include <map>
#include <string>

#include "FernLatchMenu/Services/AppState.h"

namespace fernlatch::menu {

std::map<std::string, std::string> settingsSummary(const AppState& state);

}  // namespace fernlatch::menu
