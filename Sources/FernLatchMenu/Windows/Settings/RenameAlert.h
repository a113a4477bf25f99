// The rename alert of a phone (Devices) and of this computer (General): a message, an informative text
// and an empty name field with the current name as its placeholder, answered by "Rename" or "Cancel".
//
//     renameAlert("Rename Pixel 8", "Only on this computer. …", "Pixel 8", &clipboard,
//                 [&](const std::string& name) { renames.renamePeer(phone, name); });
//
// Control characters and direction marks never reach the field: typed or pasted, they are dropped as they
// come, and any white space becomes a space. The field meets the clipboard only through the program's
// (`clipboard`; null: none): its paste key, its menu's Paste and a middle click insert the text the
// clipboard holds or, for the click, the text selected last, and its copy and cut keys and its menu's Copy
// and Cut put the selected text there, so no paste waits for another program. On "Rename" the name is
// cleaned the one way every name is (shownName: runs of white space become one space, the ends trimmed,
// the first 40 characters kept); `onRename` gets it only when it is not empty and differs from `current`.
// The alert is presented as SettingsAlert presents it. Main thread only; the clipboard must outlive the
// alert.
#pragma once

#include <QString>

#include <functional>
#include <string>

namespace fernlatch::menu {

class ClipboardText;

void renameAlert(const QString& title, const QString& information, const std::string& current, ClipboardText* clipboard,
                 std::function<void(const std::string& name)> onRename);

}  // namespace fernlatch::menu
