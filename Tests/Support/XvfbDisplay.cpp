#include "Support/XvfbDisplay.h"

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace fernlatch::testing {

namespace fs = std::filesystem;

namespace {

// Xvfb writes the display number it chose to this descriptor once it accepts clients.
constexpr int displayReportFd = 3;
// Where every X server puts its sockets' files, sticky and open to all, as X servers make it.
constexpr char socketFolder[] = "/tmp/.X11-unix";
constexpr mode_t socketFolderMode = 01777;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("XvfbDisplay: " + what + ": " + std::generic_category().message(errno));
}

// Moves the calling thread into a mount namespace of its own whose socket folder is an empty tmpfs.
// Without root nothing changes: no test then runs a client in another network namespace either.
void ownSocketFolder() {
    if (::unshare(CLONE_NEWNS) != 0) {
        if (errno == EPERM) return;
        fail("cannot make a mount namespace");
    }
    // The machine's mounts are shared with its namespace; the copies here must not carry mounts back.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("cannot make the mounts private");
    if (::mkdir(socketFolder, socketFolderMode) == 0) {
        ::chmod(socketFolder, socketFolderMode);  // past the umask
    } else if (errno != EEXIST) {
        fail(std::string("cannot make ") + socketFolder);
    }
    if (::mount("tmpfs", socketFolder, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=1777") != 0) {
        fail(std::string("cannot mount a tmpfs on ") + socketFolder);
    }
}

// Without GLX: nothing tested draws with OpenGL, and loading the GL driver took most of the server's start,
// which every ui test pays. Without the reset an X server makes when its last client leaves (the keymap
// compiled again): the ui program's own connection outlives every test, so only its end would pay it.
ChildProcess startServer() {
    ownSocketFolder();
    return ChildProcess({"Xvfb", "-displayfd", std::to_string(displayReportFd), "-screen", "0", "1280x800x24",
                         "-nolisten", "tcp", "-extension", "GLX", "-noreset"},
                        displayReportFd);
}

// The lock an X server keeps for display `number`, as it writes it: its process id in ten columns and a
// newline. Nothing when one is there already: it keeps the same servers away.
std::optional<fs::path> lockDisplay(const std::string& number, pid_t server) {
    const fs::path lock = "/tmp/.X" + number + "-lock";
    const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0444);
    if (fd < 0) return std::nullopt;
    char line[16];
    const int length = std::snprintf(line, sizeof line, "%10d\n", static_cast<int>(server));
    const bool written = ::write(fd, line, static_cast<std::size_t>(length)) == length;
    ::close(fd);
    if (!written) {
        ::unlink(lock.c_str());
        return std::nullopt;
    }
    return lock;
}

}  // namespace

XvfbDisplay::XvfbDisplay()
    : server_(startServer()), name_(":" + server_.firstLine()), lock_(lockDisplay(server_.firstLine(), server_.pid())) {
    if (const char* previous = ::getenv("DISPLAY")) savedDisplay_ = previous;
    ::setenv("DISPLAY", name_.c_str(), 1);
}

XvfbDisplay::~XvfbDisplay() {
    server_.stop();
    if (lock_) ::unlink(lock_->c_str());
    if (savedDisplay_) {
        ::setenv("DISPLAY", savedDisplay_->c_str(), 1);
    } else {
        ::unsetenv("DISPLAY");
    }
}

}  // namespace fernlatch::testing
