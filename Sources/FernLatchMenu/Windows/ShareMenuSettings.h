// Where the user switches the share helper's item in the file managers' menus on or off, opened for them:
// the helper's entry is switched off by a copy of it among the user's own application entries, so that
// folder is the desktop's counterpart of the share-menu settings that the windows link to.
//
//     connect(link, &QAbstractButton::clicked, &openShareMenuSettings);
#pragma once

namespace fernlatch::menu {

void openShareMenuSettings();

}  // namespace fernlatch::menu
