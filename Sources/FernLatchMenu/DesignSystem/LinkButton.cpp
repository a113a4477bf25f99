/*
 * Passes the style's size, medium weight, Theme::accentText and pressedOpacity to the kit's link;
 * it adds nothing else.
 */
#include "FernLatchMenu/DesignSystem/LinkButton.h"

#include "FernLatchMenu/DesignSystem/Palette.h"

namespace fernlatch::menu {

LinkButton::LinkButton(const QString& title, LinkButtonStyle style, QWidget* parent)
    : ostrel::LinkButton(title, ostrel::themeFont(style.size, QFont::Medium), Theme::accentText, pressedOpacity,
                         parent) {}

}  // namespace fernlatch::menu
