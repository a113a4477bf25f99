#include "Ostrel/ThemePalette.h"

#include "DesktopPlatform/Appearance.h"
#include "Ostrel/Theme.h"

#include <QPalette>
#include <QWidget>

namespace ostrel {

void useThemePalette(QWidget* widget) {
    const auto apply = [widget] {
        QPalette colours = widget->palette();
        const QColor ink = Theme::ink.resolved();
        for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) colours.setColor(role, ink);
        colours.setColor(QPalette::PlaceholderText, Theme::inkTertiary.resolved());
        colours.setColor(QPalette::Base, Theme::textBackground.resolved());
        colours.setColor(QPalette::Window, Theme::windowBg.resolved());
        colours.setColor(QPalette::Button, Theme::control.resolved());
        colours.setColor(QPalette::Highlight, Theme::accent.resolved());
        colours.setColor(QPalette::HighlightedText, Qt::white);
        widget->setPalette(colours);
    };
    apply();
    QObject::connect(&fernlatch::platform::AppearanceProvider::shared(),
                     &fernlatch::platform::AppearanceProvider::changed, widget, apply);
}

}  // namespace ostrel
