// The copy of the selection that the clipboard key makes before it reads the clipboard, through whichever
// way this desktop offers: the primary selection of the data-control clipboard where the compositor hands
// it out (QtPasteboard::primaryText), else X11's PRIMARY (platform::X11KeyboardSimulator).
//
//     SelectionCopy copy(pasteboard);
//     HotkeyRoute route(&portal, copy.reachesSelection());
//     copy.synthesizeCopy();          // false: the clipboard goes as it is
//
// With nothing selected the clipboard keeps what it holds. Main thread only; the pasteboard must outlive it.
#pragma once

#include "DesktopPlatform/X11KeyboardSimulator.h"
#include "FernLatchMenu/Services/QtPasteboard.h"

namespace fernlatch::menu {

class SelectionCopy : public platform::KeyboardSimulator {
public:
    explicit SelectionCopy(QtPasteboard& pasteboard) : pasteboard_(pasteboard) {}

    bool synthesizeCopy() override;
    bool reachesSelection();

private:
    QtPasteboard& pasteboard_;
    platform::X11KeyboardSimulator x11_;
};

}  // namespace fernlatch::menu
