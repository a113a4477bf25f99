// A real Wayland compositor for a test: sway, headless, with a runtime folder of its own.
//
//     SwaySession sway;
//     if (!sway.started()) GTEST_SKIP() << sway.whyNot();
//     sway.run({"wl-copy", "--", "hello"});        // another client, against this compositor
//     std::string tree = sway.run({"swaymsg", "-t", "get_tree"});
//
// While it lives WAYLAND_DISPLAY names its socket (by path) and SWAYSOCK its control socket, so clients
// the test makes in process and the programs it runs reach it; the destructor stops it and restores both.
// sway refuses to run as root: a test running as root runs it as the user "nobody", who owns the runtime
// folder (root reaches the sockets anyway). It starts without input devices and renders in software.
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

    // Runs `arguments` (searched in PATH) against the compositor with `input` on its stdin, waits for it to
    // end and gives what it printed on stdout; a program that leaves a server behind (wl-copy) has its
    // stdout on /dev/null. A program that prints before it has read its input should get none.
    std::string run(const std::vector<std::string>& arguments, bool captureOutput = true,
                    const std::string& input = {}) const;
    // Stops the compositor now; its clients see their connection end.
    void stop();

private:
    std::filesystem::path runtime_;
    std::filesystem::path waylandDisplay_;
    std::unique_ptr<ChildProcess> sway_;
    std::string whyNot_;
    std::optional<std::string> savedDisplay_;
    std::optional<std::string> savedSwaySocket_;
};

}  // namespace fernlatch::testing
