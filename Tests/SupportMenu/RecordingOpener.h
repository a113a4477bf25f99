// A file opener for the tray program's tests: it opens nothing and notes every call.
//
//     RecordingOpener opener;
//     model.openReceiveFolder(opener);
//     EXPECT_EQ(opener.opened, std::vector<fs::path>{folder});
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "DesktopPlatform/FileOpener.h"
#include "SupportMenu/MenuTestingNamespace.h"

namespace fernlatch::menu::testing {

class RecordingOpener : public platform::FileOpener {
public:
    void open(const std::filesystem::path& path) override;
    void reveal(const std::vector<std::filesystem::path>& files) override;

    // Every call in order, by file names: "open <name>", "reveal <name> <name>…".
    std::vector<std::string> calls;
    // The paths open() was given, whole.
    std::vector<std::filesystem::path> opened;
};

}  // namespace fernlatch::menu::testing
