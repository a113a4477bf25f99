// The program's icon, for its windows and for the kit's application-icon view.
//
//     QApplication::setWindowIcon(ApplicationIcon::load());
//
// The icon theme's copy, installed under the bundle identifier, wins, so that a theme may restyle it; a
// program run from its build folder (or in a test) falls back to the copy built into it.
#pragma once

#include <QIcon>

namespace fernlatch::platform {

class ApplicationIcon {
public:
    static QIcon load();
};

}  // namespace fernlatch::platform
