// Bringing up a window where the user is looking.
//
//     showCentred(*window);   // centred on the screen under the pointer, in front, asking for the focus
//
// The window is centred at its present size, on the screen under the pointer or, when none is known
// there (some Wayland sessions), on the primary screen; then it is shown, raised and activated. Main
// thread only.
#pragma once

class QWidget;

namespace ostrel {

void showCentred(QWidget& window);

}  // namespace ostrel
