// The program's clipboard as the windows meet it, for the tray program's tests: it holds the texts the
// test gives it and notes every copy.
//
//     RecordingClipboard clipboard;
//     clipboard.held = "Work phone";                        // what a paste inserts
//     EXPECT_EQ(clipboard.copies, std::vector<std::string>{"fernlatch --popover"});
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "FernLatchMenu/Services/ClipboardText.h"
#include "SupportMenu/MenuTestingNamespace.h"

namespace fernlatch::menu::testing {

class RecordingClipboard : public ClipboardText {
public:
    std::optional<std::string> heldText() const override { return held; }
    std::optional<std::string> selectedText() const override { return selected; }
    void copy(const std::string& text) override { copies.push_back(text); }

    std::optional<std::string> held;
    std::optional<std::string> selected;
    std::vector<std::string> copies;
};

}  // namespace fernlatch::menu::testing
