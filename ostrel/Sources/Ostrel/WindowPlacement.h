// Bringing up a window where the user is looking, and wholly on the screen.
//
//     showCentred(*window);   // centred on the screen under the pointer, in front, asking for the focus
//     window->move(fittedInto(savedFrame, screen->availableGeometry()).topLeft());
//
// showCentred centres the window at its present size, on the screen under the pointer or, when none is
// known there (some Wayland sessions), on the primary screen; then it is shown, raised and activated.
// Main thread only.
#pragma once

#include <QRect>

class QWidget;

namespace ostrel {

void showCentred(QWidget& window);

// `frame` moved the least that puts it inside `area`; one wider or taller than the area lies against the
// area's left or top edge, so that its title and its start show.
QRect fittedInto(const QRect& frame, const QRect& area);

}  // namespace ostrel
