#include "FernLatchMenu/Services/SelectionCopy.h"

namespace fernlatch::menu {

bool SelectionCopy::reachesSelection() {
    // The data-control clipboard, where there is one, is the clipboard the key reads: its own primary
    // selection is the one to copy, whatever X says.
    if (pasteboard_.backend() == QtPasteboard::Backend::dataControl) return pasteboard_.offersPrimary();
    return platform::X11KeyboardSimulator::reachesSelection();
}

bool SelectionCopy::synthesizeCopy() {
    if (pasteboard_.backend() != QtPasteboard::Backend::dataControl) return x11_.synthesizeCopy();
    const std::optional<std::string> selected = pasteboard_.primaryText();
    if (!selected) return false;
    if (!selected->empty()) pasteboard_.replaceWithPlainText(*selected);
    return true;
}

}  // namespace fernlatch::menu
