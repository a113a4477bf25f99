// The keyboard's one rule in the program's windows: Return and Enter press the button that has the focus,
// as Space does; Escape and Ctrl+W close the window as its close button does.
//
//     auto* window = new QWidget;
//     followKeyboardRule(*window);   // once, when the window is made
//
// The button with the focus takes Return before any shortcut can, so a window's default action on Return
// runs only while no button has the focus; a Return held down (auto-repeat) presses nothing. That part
// holds in every window of the program from the first call on. Escape closes the window when the control
// with the focus leaves the key unused; a dialog answers Escape itself, as its cancel button. Ctrl+W
// closes it whatever has the focus. Main thread only.
#pragma once

class QWidget;

namespace ostrel {

void followKeyboardRule(QWidget& window);

}  // namespace ostrel
