// The tray icon's image, for both kinds of tray a panel may have.
//
//     trayIcon.setIcon(statusIcon());
//
// By name: the program's symbolic mark in the icon theme ("com.pellwick.fernlatch-symbolic", installed
// under hicolor/symbolic/apps), which a tray that draws icons by name colours to suit its own panel. The
// icon carries the name only when the theme has it, so that a tray never looks up a name it cannot find.
// As pixels, for trays that take an image: the same mark drawn light with a dark halo around it, so that
// its outline reads on a light panel and its face on a dark one, at any size asked for; the letters "FL" in
// the same style when the drawing cannot be read. Main thread only.
#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

namespace fernlatch::menu {

inline constexpr char statusIconResource[] = ":/tray/com.pellwick.fernlatch-symbolic.svg";
inline constexpr char statusIconName[] = "com.pellwick.fernlatch-symbolic";
inline constexpr char statusIconTitle[] = "FL";

// `resource` is the drawing of the mark; `themeName` the name the icon carries when the theme has it.
QIcon statusIcon(const QString& resource, const QString& themeName);
// The program's mark and its name in the theme.
QIcon statusIcon();

// The image trays that take pixels get: `side` × `side` pixels, the drawing of `resource` (or the letters)
// light on a dark halo, on transparency.
QImage statusIconImage(const QString& resource, int side);

}  // namespace fernlatch::menu
