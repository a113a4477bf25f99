// Kit colours for Qt's own controls and windows, which draw with their palette rather than with the
// kit's tokens.
//
//     auto* field = new QLineEdit;
//     useThemePalette(field);                    // ink, placeholder, text background, selection
//     useThemeApplicationPalette(application);   // alerts, file dialogs, scroll bars, menus, tool tips
//
// The palette is set now and again whenever the appearance or the accent changes, while the widget (or
// the owner of the application's palette) lives, so that a window Qt draws itself (a message box, its
// own file dialog) is dark in the dark appearance as the kit's own are. Main thread only.
#pragma once

class QObject;
class QWidget;

namespace ostrel {

void useThemePalette(QWidget* widget);
void useThemeApplicationPalette(QObject& owner);

}  // namespace ostrel
