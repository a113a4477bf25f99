/*
 * Builds the placeholder from a single centred, word-wrapped label in the secondary ink. The whole
 * widget is filled with the window background colour on every paint.
 */
#include "FernLatchMenu/Windows/PlaceholderView.h"

#include <QPainter>
#include <QVBoxLayout>

#include "Ostrel/Theme.h"
#include "Ostrel/ThemeLabel.h"

namespace fernlatch::menu {

PlaceholderView::PlaceholderView(const QString& message, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* label = new ostrel::ThemeLabel(message, ostrel::themeFont(ostrel::Theme::body), ostrel::Theme::inkSecondary);
    label->setObjectName(QStringLiteral("placeholderMessage"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    // Colours are resolved at paint time, so a repaint on an appearance change is all that
    // following light and dark needs.
    ostrel::repaintOnAppearanceChange(this);
}

void PlaceholderView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), ostrel::Theme::windowBg.resolved());
}

}  // namespace fernlatch::menu
