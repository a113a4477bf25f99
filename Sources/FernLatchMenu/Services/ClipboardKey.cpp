/*
 * Builds the sentence for a taken send-clipboard shortcut, starting with the combo's own text.
 */
#include "FernLatchMenu/Services/ClipboardKey.h"

namespace fernlatch::menu {

std::string ClipboardKey::unavailableBody(const HotkeyCombo& combo) {
    return combo.text() + " is used by another app. Pick a different one in Settings › Shortcuts.";
}

}  // namespace fernlatch::menu
