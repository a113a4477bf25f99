// The desktop entries the programs read back: the share helper's entry, which the user (or a desktop's
// settings) may copy and edit, and the autostart entry. The input is an entry's text up to its first NUL
// byte and a program path after it. Any text in the user's copy decides the share entry's state, and one
// that ends in a group saying Hidden=true switches it off; a user's copy that is no regular file (a FIFO
// here) is passed over for the installed entry without blocking. The autostart entry switched off by
// either key reads as off, and one written by switching on reads as on. The Exec line written for any
// path gives back that path, quoted or (for a plain word) not.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DesktopPlatform/XdgAutostartLoginItem.h"
#include "FernLatchCore/ShareEntry.h"
#include "FuzzSupport.h"
#include "Platform/DesktopEntryText.h"

using namespace fernlatch;
using platform::execArgument;
using platform::execProgram;
using platform::XdgAutostartLoginItem;
namespace fs = std::filesystem;

namespace {

const std::string installedProgram = "/usr/bin/fernlatch-share";

struct World {
    fs::path scratch = fuzzing::scratchFolder("desktop-entry");
    fs::path user = scratch / "user" / "applications";
    fs::path system = scratch / "system" / "applications";
    std::vector<fs::path> folders{user, system};
    fs::path userEntry = user / shareEntryFileName;

    World() {
        if (::setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1) != 0) __builtin_trap();
        fs::create_directories(user);
        fs::create_directories(system);
        fuzzing::writeFile(system / shareEntryFileName,
                           asBytes("[Desktop Entry]\nType=Application\nExec=" + execArgument(installedProgram) +
                                   " %U\nNoDisplay=true\n"));
    }
};

ShareEntry userCopy(const World& world, const std::string& text) {
    fs::remove(world.userEntry);
    fuzzing::writeFile(world.userEntry, asBytes(text));
    return findShareEntry(world.folders);
}

bool autostartOn(const std::string& text) {
    fuzzing::writeFile(XdgAutostartLoginItem::entryPath(), asBytes(text));
    return XdgAutostartLoginItem().isEnabled();
}

bool isPlainWord(const std::string& program) {
    return !program.empty() && program.front() != '"' && program.find_first_of(" %\\") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const World world;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string text = input.substr(0, nul);
    const std::string program = nul == std::string::npos ? std::string() : input.substr(nul + 1);

    if (userCopy(world, text).state == ShareEntryState::absent) __builtin_trap();
    if (userCopy(world, text + "\n[Desktop Entry]\nHidden=true\n").state != ShareEntryState::hidden) __builtin_trap();
    fs::remove(world.userEntry);
    if (::mkfifo(world.userEntry.c_str(), 0600) != 0) __builtin_trap();
    const ShareEntry installed = findShareEntry(world.folders);
    if (installed.state != ShareEntryState::enabled || installed.program != installedProgram) __builtin_trap();

    // The program as an Exec line gives it back, in a line of its own and in a whole entry.
    const std::string exec = execArgument(program) + " %U";
    if (execProgram(exec) != program || execProgram("  " + exec) != program) __builtin_trap();
    const ShareEntry entry = userCopy(world, "[Desktop Entry]\nType=Application\nExec=" + exec + "\n");
    if (entry.state != ShareEntryState::enabled || entry.program != program) __builtin_trap();
    if (isPlainWord(program) && execProgram(platform::entryString(program) + " %U") != program) __builtin_trap();

    fs::create_directories(XdgAutostartLoginItem::entryPath().parent_path());
    autostartOn(text);
    if (autostartOn(text + "\n[Desktop Entry]\nHidden=true\n") ||
        autostartOn(text + "\n[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n")) {
        __builtin_trap();
    }
    fs::remove(XdgAutostartLoginItem::entryPath());
    XdgAutostartLoginItem().setEnabled(true);
    if (!XdgAutostartLoginItem().isEnabled()) __builtin_trap();
    return 0;
}
