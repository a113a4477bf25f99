// The keyboard's way round a window, for tests that every control Tab reaches shows that it has the focus.
//
//     window.activateWindow();   // active, with the focus where the window puts it first
//     for (const FocusStop& stop : tabRound(window)) EXPECT_TRUE(stop.marked) << stop.name.toStdString();
//
// Tab is pressed from the control that has the focus until a control comes round again (or `limit`
// presses). Each control reached is named as assistive technology reads it (else by its class and object
// name), and is marked when the window
// drawn with the focus on it differs from the window drawn with no focus at all. Header only, for test
// programs with and without the desktop session's fixtures. Main thread only.
#pragma once

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QList>
#include <QString>
#include <QTest>
#include <QWidget>

namespace fernlatch::testing {

struct FocusStop {
    QString name;
    bool marked = false;
};

inline QList<FocusStop> tabRound(QWidget& window, int limit = 60) {
    QList<FocusStop> stops;
    QList<QWidget*> reached;
    for (int press = 0; press < limit; ++press) {
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from != nullptr ? from : &window, Qt::Key_Tab);
        QWidget* control = QApplication::focusWidget();
        if (control == nullptr || reached.contains(control)) break;
        reached << control;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        QString name = accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
        if (name.isEmpty())
            name = QString::fromLatin1(control->metaObject()->className()) + " " + control->objectName();
        const QImage focused = window.grab().toImage();
        control->clearFocus();
        stops << FocusStop{name, window.grab().toImage() != focused};
        control->setFocus(Qt::TabFocusReason);
    }
    return stops;
}

// The names of the stops, in order.
inline QStringList stopNames(const QList<FocusStop>& stops) {
    QStringList names;
    for (const FocusStop& stop : stops) names << stop.name;
    return names;
}

}  // namespace fernlatch::testing
