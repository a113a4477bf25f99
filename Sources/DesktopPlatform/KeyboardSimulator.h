// The copy of the current selection that the clipboard hot key makes before it reads the clipboard.
//
//     X11KeyboardSimulator keyboard;
//     keyboard.synthesizeCopy();   // false: the clipboard goes as it is
//     send(clipboard->text());
//
// X11KeyboardSimulator is the desktop's; tests of the hot-key flow give theirs. Main thread only.
#pragma once

namespace fernlatch::platform {

class KeyboardSimulator {
public:
    virtual ~KeyboardSimulator() = default;

    // Puts the text selected in whichever program holds the selection on the clipboard. False when the
    // program cannot reach the selection at all; the clipboard is then as it was.
    virtual bool synthesizeCopy() = 0;
};

}  // namespace fernlatch::platform
