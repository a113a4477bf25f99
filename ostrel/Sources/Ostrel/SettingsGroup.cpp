/*
 * Stacks a section-styled title label, left-aligned, over a card whose column receives the content
 * widgets in the given order, the two 8 pt apart and with no outer margins.
 */
#include "Ostrel/SettingsGroup.h"

#include <QVBoxLayout>

#include "Ostrel/CardSurface.h"
#include "Ostrel/ThemeLabel.h"

namespace ostrel {

SettingsGroup::SettingsGroup(const QString& title, const QList<QWidget*>& content, QWidget* parent)
    : QWidget(parent), title_(new ThemeLabel(title, themeFont(Theme::sectionLabel), Theme::inkSecondary)),
      card_(new CardSurface(Theme::radiusCard)) {
    applySectionLabelStyle(*title_);
    for (QWidget* widget : content) card_->column()->addWidget(widget);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(title_, 0, Qt::AlignLeft);
    column->addWidget(card_);
}

}  // namespace ostrel
