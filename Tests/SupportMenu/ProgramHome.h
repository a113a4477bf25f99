// A user's home for the tray program: the folders the program finds there (AppFolders, taken from the
// environment as main() takes them), its settings file, and the peer file to pair phones in. The home is
// a throw-away one of its own, or one that outlives it (a DesktopSession's) for tests that run the program
// as a separate process in that session.
//
//     ProgramHome home;
//     home.pair({phone("key-a", 1)});
//     ClipHistory clips(home.folders().clipsFile());
//
//     DesktopSession session;
//     ProgramHome files(session.home());
//     ...   // the program, started in the session, keeps its peers in files.folders().support
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "FernLatchCore/PeerRecord.h"
#include "FernLatchMenu/Models/AppFolders.h"
#include "Support/TempHome.h"
#include "SupportMenu/MenuTestingNamespace.h"

namespace fernlatch::menu::testing {

class ProgramHome {
public:
    ProgramHome();
    // In `home`, whose environment is the process's while this is made.
    explicit ProgramHome(const fernlatch::testing::TempHome& lasting);

    ProgramHome(const ProgramHome&) = delete;
    ProgramHome& operator=(const ProgramHome&) = delete;

    const AppFolders& folders() const { return folders_; }
    // platform::configDir(), which holds the settings file.
    const std::filesystem::path& configFolder() const { return configFolder_; }
    const std::filesystem::path& defaultsFile() const { return defaultsFile_; }

    void pair(std::vector<PeerRecord> phones) const;

private:
    ProgramHome(std::unique_ptr<fernlatch::testing::TempHome> own, const fernlatch::testing::TempHome* lasting);

    std::unique_ptr<fernlatch::testing::TempHome> own_;  // made before `home`, which may name it

public:
    const fernlatch::testing::TempHome& home;

private:
    AppFolders folders_;
    std::filesystem::path configFolder_;
    std::filesystem::path defaultsFile_;
};

}  // namespace fernlatch::menu::testing
