// The edit menu of a text field that meets the clipboard only through the program (the popover's compose
// box, the rename alert's name field), where the toolkit's own menu would read and write the toolkit's
// clipboard: Undo, Redo, Cut, Copy, Paste, Delete and Select All, each enabled and run as the field says.
//
//     EditMenu{.undo = {[editor] { editor->undo(); }, editor->isUndoAvailable()}, ...}.popUp(editor, at);
//
// Main thread only.
#pragma once

#include <QPoint>

#include <functional>

class QWidget;

namespace fernlatch::menu {

struct EditMenu {
    struct Entry {
        std::function<void()> run;
        bool enabled = false;
    };

    Entry undo;
    Entry redo;
    Entry cut;
    Entry copy;
    Entry paste;
    Entry remove;
    Entry selectAll;

    // Pops the menu up at `at`, a point of the screen, over `field`; it goes once it closes.
    void popUp(QWidget* field, const QPoint& at) const;
};

}  // namespace fernlatch::menu
