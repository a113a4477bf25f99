// Where the program keeps its files, after the XDG base directory rules.
//
//     auto peers = appGroupDir();                          // nullopt: no shared container
//     if (peers) SecureFile::writeAtomically(*peers / "peers.json", bytes);
//
// Every call reads the environment afresh (nothing is cached) and nothing is created here. An XDG
// variable that is unset, empty or relative is ignored, as the XDG rules say.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "Platform/Error.h"

namespace fernlatch::platform {

enum class PathErrorCase { noHomeDirectory };

class PathError : public CaseError<PathErrorCase> {
public:
    using CaseError::CaseError;
};

// $HOME, or the user's password entry when HOME is unset or empty; throws PathError when neither exists.
std::filesystem::path homeDir();

// $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path dataHome();

// The absolute folders of $XDG_DATA_DIRS in their order (relative entries are left out), or /usr/local/share
// and /usr/share when it is unset or empty. Where data installed for everyone is looked for after dataHome().
std::vector<std::filesystem::path> dataDirs();

// $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path configHome();

// $XDG_RUNTIME_DIR; there is no fallback.
std::optional<std::filesystem::path> runtimeDir();

// dataHome()/FernLatch: core files, clips, recent files.
std::filesystem::path applicationSupportDir();

// The container shared with the share helper: $FERNLATCH_APP_GROUP_DIR if set (set but empty means there
// is no container), else dataHome()/group.com.pellwick.fernlatch.
std::optional<std::filesystem::path> appGroupDir();

// configHome()/FernLatch: user defaults, report settings.
std::filesystem::path configDir();

}  // namespace fernlatch::platform
