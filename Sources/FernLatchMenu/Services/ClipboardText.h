// The program's clipboard as the windows meet it: the text it holds, the text selected last, and the one
// way they put a text there, all through the clipboard service (ClipboardService.h), never the toolkit's
// own clipboard, which a Wayland desktop may refuse a program without the focus and whose read waits on
// the main thread for the program that owns the text.
//
//     if (const auto held = clipboard.heldText()) field->insert(QString::fromStdString(*held));
//     clipboard.copy("fernlatch --popover");
//
// Main thread only.
#pragma once

#include <optional>
#include <string>

namespace fernlatch::menu {

class ClipboardText {
public:
    virtual ~ClipboardText() = default;

    // The clipboard's text once its owner handed it over; none while it holds none, or it is on the way.
    virtual std::optional<std::string> heldText() const = 0;
    // The same of the text selected last (the primary selection); none where the desktop hands none out.
    virtual std::optional<std::string> selectedText() const = 0;
    // Puts `text` on the clipboard.
    virtual void copy(const std::string& text) = 0;
};

}  // namespace fernlatch::menu
