#include "DesktopPlatform/X11KeyboardSimulator.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace fernlatch::platform {

bool X11KeyboardSimulator::reachesSelection() {
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

bool X11KeyboardSimulator::synthesizeCopy() {
    if (!reachesSelection()) return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* selection = clipboard->mimeData(QClipboard::Selection);
    if (selection == nullptr || !selection->hasText()) return true;
    const QString text = selection->text();
    if (!text.isEmpty()) clipboard->setText(text, QClipboard::Clipboard);
    return true;
}

}  // namespace fernlatch::platform
