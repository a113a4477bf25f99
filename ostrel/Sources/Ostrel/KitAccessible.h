// What assistive technology reads of the controls that the kit and its programs paint themselves.
//
//     class MeterAccessible : public ostrel::KitAccessible { ... };   // a control's own interface
//     QRect onScreen = ostrel::screenPixels(*widget);
//
// Extents are in the screen's own pixels. Widgets measure in device-independent pixels, and the desktop's
// accessibility bus passes on whatever rectangle an interface gives: on a screen scaled by 1.5 a reader
// that clicks the middle of such a rectangle clicks two thirds of the way there. Every interface of the
// kit's and the program's own controls derives from KitAccessible, whose rect() is the widget's rectangle
// in screen pixels; the screen keeps its top-left corner in both kinds of pixel, so a point scales about it.
//
// Every button the program paints itself, a QAbstractButton subclassed directly rather than one of Qt's own
// buttons, is read through ButtonAccessible once installKitAccessibility() has run: a push button named by
// its accessible name, else by its text as drawn (an "&" is a character, not a mnemonic), described by its
// accessible description, else its tool tip; pressed, checkable and checked as the button is; with the
// press action, and toggle when checkable.
//
//     QApplication application(argc, argv);
//     ostrel::installKitAccessibility();   // before any widget is made
//
// Main thread only.
#pragma once

#include <QAccessibleWidget>
#include <QRect>

class QAbstractButton;

namespace ostrel {

// Once, right after the QApplication is made: the factory of ButtonAccessible. Qt installs its own widgets'
// factory as the application is made, and the last installed is asked first, also for a button class of
// ours without a meta object of its own, which Qt's would take for a plain QAbstractButton. A control with
// a factory of its own (a switch, a tab) installs it later still, so it is asked before this one.
void installKitAccessibility();

// The widget's rectangle on its screen, in that screen's pixels.
QRect screenPixels(const QWidget& widget);

class KitAccessible : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;

    QRect rect() const override;
    // The child whose rect() holds the point, given in the same screen pixels.
    QAccessibleInterface* childAt(int x, int y) const override;
};

class ButtonAccessible : public KitAccessible {
public:
    explicit ButtonAccessible(QAbstractButton* button, QAccessible::Role role = QAccessible::Button);

    QString text(QAccessible::Text kind) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& action) override;

protected:
    QAbstractButton* button() const;
};

}  // namespace ostrel
