// Where the tray program keeps its files. The program reads them from the environment once, at start, and
// hands them to every store it makes, so that a test can run a whole second program in folders of its own.
//
//     const AppFolders folders = AppFolders::fromEnvironment();
//     ClipHistory clips(folders.clipsFile());
//     PeerStore peers(folders.support);
#pragma once

#include <filesystem>
#include <optional>

namespace fernlatch::menu {

struct AppFolders {
    // The program's own files: the engine's key, peer file and journal, the clip history, recent files.
    std::filesystem::path support;
    // The container shared with the share helper (peers.json, Outbox/); nullopt when there is none.
    std::optional<std::filesystem::path> appGroup;

    // platform::applicationSupportDir() and platform::appGroupDir(); throws platform::PathError when the
    // user has no home folder.
    static AppFolders fromEnvironment();

    std::filesystem::path clipsFile() const { return support / "clips.json"; }
    std::filesystem::path recentFilesFile() const { return support / "recent-files.json"; }
    // Where the share helper stages its batches: the container's "Outbox" (ShareOutbox::outboxRoot).
    std::optional<std::filesystem::path> outbox() const {
        return appGroup ? std::optional(*appGroup / "Outbox") : std::nullopt;
    }
};

}  // namespace fernlatch::menu
