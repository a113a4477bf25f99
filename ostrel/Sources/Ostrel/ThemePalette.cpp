#include "Ostrel/ThemePalette.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

#include <functional>

#include "DesktopPlatform/Appearance.h"
#include "Ostrel/Theme.h"

namespace ostrel {

namespace {

// `colours` with the kit's ink, surfaces and selection in the appearance of the moment; a switched-off
// control's text and marks in the dimmed ink.
QPalette themed(QPalette colours) {
    const QColor ink = Theme::ink.resolved();
    const QColor dimmed = Theme::inkTertiary.resolved();
    for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::ToolTipText}) {
        colours.setColor(QPalette::Active, role, ink);
        colours.setColor(QPalette::Inactive, role, ink);
        colours.setColor(QPalette::Disabled, role, dimmed);
    }
    colours.setColor(QPalette::PlaceholderText, dimmed);
    colours.setColor(QPalette::Base, Theme::textBackground.resolved());
    colours.setColor(QPalette::Window, Theme::windowBg.resolved());
    colours.setColor(QPalette::Button, Theme::control.resolved());
    colours.setColor(QPalette::ToolTipBase, Theme::card.resolved());
    colours.setColor(QPalette::Highlight, Theme::accent.resolved());
    colours.setColor(QPalette::HighlightedText, Qt::white);
    return colours;
}

void onEveryChange(QObject* owner, const std::function<void()>& apply) {
    apply();
    QObject::connect(&fernlatch::platform::AppearanceProvider::shared(),
                     &fernlatch::platform::AppearanceProvider::changed, owner, apply);
}

}  // namespace

void useThemePalette(QWidget* widget) {
    onEveryChange(widget, [widget] { widget->setPalette(themed(widget->palette())); });
}

void useThemeApplicationPalette(QObject& owner) {
    onEveryChange(&owner, [] {
        // Built from the button and window colours, so that the bevels, grooves and scroll bar handles
        // that styles derive from them (light, mid, dark, shadow) are the appearance's too.
        QPalette colours = themed(QPalette(Theme::control.resolved(), Theme::windowBg.resolved()));
        colours.setColor(QPalette::AlternateBase, Theme::control.resolved());
        colours.setColor(QPalette::Link, Theme::accent.resolved());
        QApplication::setPalette(colours);
    });
}

}  // namespace ostrel
