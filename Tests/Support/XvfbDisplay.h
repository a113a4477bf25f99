// An X server of the test's own: starts Xvfb on a free display (1280×800, 24 bits, no TCP, no GLX) and points
// DISPLAY at it for its lifetime, so X11 tests never touch the user's screen or clipboard.
//
//     int main(...) {
//         fernlatch::testing::XvfbDisplay display;   // DISPLAY=":<n>" until the end of the scope
//
// A client finds the display by its abstract socket in the client's own network namespace, else by the
// file /tmp/.X11-unix/X<n>. A program a test runs in a network of its own has only the file, and any X
// server started in yet another network namespace, on this machine, may choose the same number there
// (abstract names do not cross namespaces), remove that file and put its own in its place. So the
// server's file is kept in a socket folder that only this process and what it starts see: made as root,
// who alone can make network namespaces too, the first thing of a program, before any thread starts.
// The lock file an X server keeps for its number, which Xvfb leaves out when it chooses the number
// itself, keeps the servers that go by the locks (a compositor's XWayland) off this one.
//
// Throws std::runtime_error when Xvfb cannot be started. The environment is process-wide: one at a time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Support/ChildProcess.h"

namespace fernlatch::testing {

class XvfbDisplay {
public:
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":<n>"
    const std::string& name() const { return name_; }

private:
    ChildProcess server_;
    std::string name_;
    std::optional<std::filesystem::path> lock_;  // when this object made it
    std::optional<std::string> savedDisplay_;
};

}  // namespace fernlatch::testing
