#include "Support/SwaySession.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "Support/ChildProcess.h"
#include "Support/Waiting.h"

namespace fernlatch::testing {

namespace fs = std::filesystem;

namespace {

constexpr int readyFd = 3;

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

bool onPath(const std::string& program) {
    const std::optional<std::string> path = variable("PATH");
    std::string folders = path.value_or("/usr/bin:/bin");
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        if (::access((folders.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

SwaySession::SwaySession() {
    if (!onPath("sway")) {
        whyNot_ = "sway is not installed (scripts/bootstrap --tests installs it)";
        return;
    }
    char folder[] = "/tmp/fernlatch-sway-XXXXXX";
    if (::mkdtemp(folder) == nullptr) throw std::runtime_error("cannot make a runtime folder for sway");
    runtime_ = folder;
    std::vector<std::string> arguments;
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) {
            whyNot_ = "sway refuses to run as root, and there is no user \"nobody\" to run it as";
            return;
        }
        if (::chown(folder, nobody->pw_uid, nobody->pw_gid) != 0) {
            throw std::runtime_error("cannot give sway's runtime folder to nobody");
        }
        asSwayUser_ = {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                       "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"};
        arguments = asSwayUser_;
    }
    // The compositor says it is up by running its first command, which writes its X display on the ready
    // pipe (none without XWayland).
    const fs::path config = runtime_ / "config";
    std::ofstream(config) << "output HEADLESS-1 resolution 1280x800\n"
                          << "xwayland " << (onPath("Xwayland") ? "enable" : "disable") << "\n"
                          << "exec echo \"DISPLAY=$DISPLAY\" >&" << readyFd << "\n";
    const fs::path swaySocket = runtime_ / "sway.sock";
    const std::vector<std::string> environment{"env",
                                               "-i",
                                               "PATH=/usr/bin:/bin",
                                               "HOME=" + runtime_.string(),
                                               "XDG_RUNTIME_DIR=" + runtime_.string(),
                                               "SWAYSOCK=" + swaySocket.string(),
                                               "WLR_BACKENDS=headless",
                                               "WLR_RENDERER=pixman",
                                               "WLR_LIBINPUT_NO_DEVICES=1",
                                               "sway",
                                               "-c",
                                               config.string()};
    arguments.insert(arguments.end(), environment.begin(), environment.end());
    try {
        sway_ = std::make_unique<ChildProcess>(arguments, readyFd);
    } catch (const std::runtime_error& error) {
        whyNot_ = std::string("sway did not start: ") + error.what();
        sway_.reset();
        return;
    }
    xDisplay_ = sway_->firstLine().substr(std::string_view("DISPLAY=").size());
    for (const fs::directory_entry& entry : fs::directory_iterator(runtime_)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("wayland-") && !name.ends_with(".lock")) waylandDisplay_ = entry.path();
    }
    savedDisplay_ = variable("WAYLAND_DISPLAY");
    savedSwaySocket_ = variable("SWAYSOCK");
    ::setenv("WAYLAND_DISPLAY", waylandDisplay().c_str(), 1);
    ::setenv("SWAYSOCK", swaySocket.c_str(), 1);
    if (onPath("wtype")) holdKeyboard();
}

void SwaySession::holdKeyboard() {
    // "wtype -" types what it reads once its input ends; meanwhile its keyboard stays on the seat.
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    keyboardPid_ = ::fork();
    if (keyboardPid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(input[0], STDIN_FILENO);
        ::execlp("wtype", "wtype", "-", nullptr);
        ::_exit(127);
    }
    ::close(input[0]);
    keyboardPipe_ = input[1];
    const auto keyboardCame = [&] {
        return run({"swaymsg", "-t", "get_inputs", "--raw"}).find("\"keyboard\"") != std::string::npos;
    };
    if (!pollUntil(keyboardCame)) throw std::runtime_error("wtype's keyboard never came");
}

const std::string& SwaySession::xDisplay() {
    // XWayland runs as sway's user and lets in only that user's clients, until that user lets in another.
    if (!xOpened_ && !xDisplay_.empty() && !asSwayUser_.empty()) {
        if (!onPath("xhost"))
            throw std::runtime_error("xhost is not installed (scripts/bootstrap --tests installs it)");
        const passwd* self = ::getpwuid(::geteuid());
        std::vector<std::string> grant = asSwayUser_;
        grant.insert(grant.end(), {"env", "DISPLAY=" + xDisplay_, "xhost",
                                   std::string("+si:localuser:") + (self != nullptr ? self->pw_name : "root")});
        run(grant);
    }
    xOpened_ = true;
    return xDisplay_;
}

void SwaySession::pressKey(const std::string& key) const {
    if (keyboardPid_ < 0)
        throw std::runtime_error("no keyboard: wtype is not installed (scripts/bootstrap --tests installs it)");
    run({"wtype", "-k", key});
}

SwaySession::~SwaySession() {
    stop();
    if (!runtime_.empty()) {
        std::error_code ignored;
        fs::remove_all(runtime_, ignored);
    }
}

void SwaySession::stop() {
    if (keyboardPid_ > 0) {
        ::close(keyboardPipe_);
        while (::waitpid(keyboardPid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        keyboardPid_ = -1;
    }
    if (sway_ == nullptr) return;
    sway_.reset();
    restore("WAYLAND_DISPLAY", savedDisplay_);
    restore("SWAYSOCK", savedSwaySocket_);
}

std::string SwaySession::run(const std::vector<std::string>& arguments, bool captureOutput,
                             const std::string& input) const {
    int output[2];
    int given[2];
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(given, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (auto& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int target = captureOutput ? output[1] : ::open("/dev/null", O_WRONLY);
        ::dup2(target, STDOUT_FILENO);
        ::dup2(given[0], STDIN_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(output[1]);
    ::close(given[0]);
    for (std::size_t written = 0; written < input.size();) {
        const ssize_t count = ::write(given[1], input.data() + written, input.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        written += static_cast<std::size_t>(count);
    }
    ::close(given[1]);
    std::string printed;
    char buffer[65536];
    for (ssize_t count; (count = ::read(output[0], buffer, sizeof buffer)) != 0;) {
        if (count < 0) {
            if (errno == EINTR) continue;
            break;
        }
        printed.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(output[0]);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return printed;
}

}  // namespace fernlatch::testing
