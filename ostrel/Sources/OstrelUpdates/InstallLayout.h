// The per-user install that self-update replaces:
//
//     <root>/<version>/<program>…                      one folder per installed version
//     <root>/<version>@XXXXXX/<program>…              the same version installed again
//     <bin>/<program> -> <root>/<version>/<program>    the links that people, menus and autostart run
//     <root>/.update-XXXXXX/                           a private folder (0700) per update session
//
// (root ~/.local/lib/fernlatch and bin ~/.local/bin by default). A new version is unpacked inside its
// session folder, moved to a folder no link leads to (<root>/<version>, or a fresh one beside it when that
// exists), and made current by putting a new link in place of each old one with a rename; folders are
// removed only after the links left them. So every link leads to a whole tree at every moment, and a
// program started at any moment is wholly the old version or wholly the new. The first program is the
// one relaunched; its link changes last.
//
//     InstallLayout layout(root, bin, {"fernlatch", "fernlatch-share"});
//     layout.checkUsable(runningExecutable);           // throws UpdateError notSetUp
//     auto session = layout.makeSessionFolder();
//     ...unpack into session / "tree"...
//     layout.install(session / "tree", "2.1", runningExecutable);
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ostrel::updates {

class InstallLayout {
public:
    InstallLayout(std::filesystem::path root, std::filesystem::path binDir, std::vector<std::string> programs);

    // Throws UpdateError `notSetUp` unless `executable` is one of the programs inside a version folder of
    // the root (a system-wide or development copy is not), and the root and bin folders are writable.
    void checkUsable(const std::filesystem::path& executable) const;

    // Removes the session folders of updates that never finished (a crash or power loss part way).
    void removeLeftoverSessions() const;

    // A new private session folder; throws UpdateError `install`.
    std::filesystem::path makeSessionFolder() const;

    // Moves `tree` to a new version folder and swaps the links to it, then removes the version folders
    // other than the new one and the one `running` lies in. Throws UpdateError `archive` when the tree lacks a
    // program (an executable regular file of that name), `install` when a step fails; until the links
    // change, the installed version stays as it was.
    void install(const std::filesystem::path& tree, const std::string& version,
                 const std::filesystem::path& running) const;

    // The link that starts the first program.
    std::filesystem::path launcher() const { return binDir_ / programs_.front(); }

private:
    // Moves `tree` to a version folder that did not exist and returns it.
    std::filesystem::path placeTree(const std::filesystem::path& tree, const std::string& version) const;
    void swapLink(const std::string& program, const std::filesystem::path& folder) const;

    std::filesystem::path root_;
    std::filesystem::path binDir_;
    std::vector<std::string> programs_;
};

}  // namespace ostrel::updates
