// The tray icon's image: the program's drawing "fernlatch-menubar.svg" in the colour of the desktop's
// text, as a monochrome menu-bar mark; else the icon theme's mark of the program; else the letters "FL".
//
//     trayIcon.setIcon(statusIcon());
//
// Sizes 18, 36 and 54 pixels (the icon at 18 points on displays of 1×, 2× and 3×). Main thread only.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace fernlatch::menu {

inline constexpr char statusIconResource[] = ":/tray/fernlatch-menubar.svg";
inline constexpr char statusIconThemeName[] = "com.pellwick.fernlatch";
inline constexpr char statusIconTitle[] = "FL";

// `resource` and `themeName` name the two images tried first; `ink` colours the drawing or the letters.
QIcon statusIcon(const QString& resource, const QString& themeName, const QColor& ink);
// The program's icon in the colour of the application palette's text.
QIcon statusIcon();

}  // namespace fernlatch::menu
