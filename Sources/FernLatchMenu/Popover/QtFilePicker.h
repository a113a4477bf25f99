// The file picker of the popover's drop zone: the toolkit's open dialog for one or more existing files,
// with "Send" as its accept button.
//
//     QtFilePicker picker;
//     PopoverModel model({..., .filePicker = picker});
//
// The dialog runs modally; folders cannot be chosen. Main thread only.
#pragma once

#include "FernLatchMenu/Services/PopoverModel.h"

namespace fernlatch::menu {

class QtFilePicker : public FilePicker {
public:
    std::vector<std::filesystem::path> chooseFiles(const std::optional<std::filesystem::path>& folder) override;
};

}  // namespace fernlatch::menu
