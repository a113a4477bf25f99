// The dialog that asks the user for files to send; the popover model runs it for "Choose files".
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fernlatch::menu {

// Asks the user for files to send. Main thread only.
class FilePicker {
public:
    virtual ~FilePicker() = default;

    using Chosen = std::function<void(std::vector<std::filesystem::path> files)>;

    // Asks modally to the user but without blocking, in a window titled `title` ("Send to Pixel 8"),
    // starting in `folder` when given; `chosen` gets the chosen files once, none when the user cancelled.
    virtual void chooseFiles(const std::string& title, const std::optional<std::filesystem::path>& folder,
                             Chosen chosen) = 0;
};

}  // namespace fernlatch::menu
