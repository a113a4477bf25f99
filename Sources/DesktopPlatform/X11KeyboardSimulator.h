// The copy of the selection on X11: the PRIMARY selection (the text selected last, in any program) is
// copied to the CLIPBOARD selection.
//
//     X11KeyboardSimulator keyboard;
//     keyboard.synthesizeCopy();   // true on X11, whether or not anything was selected
//
// No key events are made up: a Ctrl+C sent to whatever has the focus would interrupt a program running in
// a terminal. Reaching the selection needs the Qt application to run on X11 ("xcb"); elsewhere the call
// returns false and changes nothing. The text is copied as plain text; with nothing selected, or a
// selection without text, the clipboard keeps what it holds. Reading the selection waits for its owner's
// answer (Qt gives up after a few seconds).
#pragma once

#include "DesktopPlatform/KeyboardSimulator.h"

namespace fernlatch::platform {

class X11KeyboardSimulator : public KeyboardSimulator {
public:
    bool synthesizeCopy() override;

    // The selection of other programs can be read: the Qt application runs on X11. Elsewhere (a Wayland
    // session) a program reads the selection only while it has the focus, which a hot key never gives.
    static bool reachesSelection();
};

}  // namespace fernlatch::platform
