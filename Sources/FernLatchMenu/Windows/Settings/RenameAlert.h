// The rename alert of a phone (Devices) and of this computer (General): a message, an informative text
// and an empty name field with the current name as its placeholder, answered by "Rename" or "Cancel".
//
//     renameAlert("Rename Pixel 8", "Only on this computer. …", "Pixel 8",
//                 [&](const std::string& name) { renames.renamePeer(phone, name); });
//
// Control characters and direction marks never reach the field: typed or pasted, they are dropped as they
// come, and any white space becomes a space. On "Rename" the name is cleaned the one way every name is
// (shownName: runs of white space become one space, the ends trimmed, the first 40 characters kept);
// `onRename` gets it only when it is not empty and differs from `current`. The alert is presented as SettingsAlert
// presents it. Main thread only.
#pragma once

#include <QString>

#include <functional>
#include <string>

namespace fernlatch::menu {

void renameAlert(const QString& title, const QString& information, const std::string& current,
                 std::function<void(const std::string& name)> onRename);

}  // namespace fernlatch::menu
