// One symbol image in a theme colour, as a small widget of its own: the check mark before "Sent to …".
//
//     row->addWidget(new SymbolGlyph("checkmark", 11, Theme::successInk));
//
// A square of `size` points; the colour is resolved when drawn. Hidden from assistive technology, as the
// text beside it says the same. Main thread only.
#pragma once

#include <QWidget>

#include "Ostrel/Theme.h"

namespace fernlatch::menu {

class SymbolGlyph : public QWidget {
    Q_OBJECT
public:
    SymbolGlyph(const QString& systemName, int size, ostrel::Color color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString systemName_;
    ostrel::Color color_;
};

}  // namespace fernlatch::menu
