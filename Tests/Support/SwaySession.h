// A real Wayland compositor for a test: sway, headless, with a runtime folder of its own.
//
//     SwaySession sway;
//     if (!sway.started()) GTEST_SKIP() << sway.whyNot();
//     sway.run({"wl-copy", "--", "hello"});        // another client, against this compositor
//     std::string tree = sway.run({"swaymsg", "-t", "get_tree"});
//     sway.pressKey("Escape");                    // the focused window gets it
//
// While it lives WAYLAND_DISPLAY names its socket (by path) and SWAYSOCK its control socket, so clients
// the test makes in process and the programs it runs reach it; the destructor stops it and restores both.
// sway refuses to run as root: a test running as root runs it as the user "nobody", who owns the runtime
// folder (root reaches the sockets anyway). It renders in software, and its seat has one keyboard (a
// virtual one, from wtype) from the start, as a desktop's has: a keyboard that came with each key press
// would race the key, since a client binds a new keyboard only after the key was sent (XWayland loses it).
// Its XWayland starts with the first X client.
// started() is false, and whyNot() says why, only where sway cannot start at all (not installed, no user
// to run it as); the test then skips with that sentence. One at a time: the environment is process-wide.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fernlatch::testing {

class ChildProcess;

class SwaySession {
public:
    SwaySession();
    ~SwaySession();
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    bool started() const { return sway_ != nullptr; }
    const std::string& whyNot() const { return whyNot_; }
    const std::filesystem::path& waylandDisplay() const { return waylandDisplay_; }
    // The X display of sway's XWayland (":1"), open to this process's user; empty where sway has none
    // (Xwayland is not installed).
    const std::string& xDisplay();

    // Presses and releases the key named `key` ("Escape", an XKB name) on the seat's keyboard: the focused
    // window gets it. Throws std::runtime_error when there is no keyboard (wtype is not installed).
    void pressKey(const std::string& key) const;

    // Runs `arguments` (searched in PATH) against the compositor with `input` on its stdin, waits for it to
    // end and gives what it printed on stdout; a program that leaves a server behind (wl-copy) has its
    // stdout on /dev/null. A program that prints before it has read its input should get none.
    std::string run(const std::vector<std::string>& arguments, bool captureOutput = true,
                    const std::string& input = {}) const;
    // Stops the compositor now; its clients see their connection end.
    void stop();

private:
    // Starts the seat's keyboard and waits until sway has it.
    void holdKeyboard();

    std::filesystem::path runtime_;
    std::filesystem::path waylandDisplay_;
    std::unique_ptr<ChildProcess> sway_;
    std::string whyNot_;
    // How a command runs as sway's user: empty when that is this process's user.
    std::vector<std::string> asSwayUser_;
    std::string xDisplay_;
    bool xOpened_ = false;
    // The keyboard's process and the pipe that keeps it (it ends when the pipe does); -1 when none.
    int keyboardPid_ = -1;
    int keyboardPipe_ = -1;
    std::optional<std::string> savedDisplay_;
    std::optional<std::string> savedSwaySocket_;
};

}  // namespace fernlatch::testing
