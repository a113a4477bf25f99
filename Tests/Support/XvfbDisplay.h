// An X server of the test's own: starts Xvfb on a free display (1280×800, 24 bits, no TCP) and points
// DISPLAY at it for its lifetime, so X11 tests never touch the user's screen or clipboard.
//
//     fernlatch::testing::XvfbDisplay display;   // DISPLAY=":<n>" until the end of the scope
//
// Throws std::runtime_error when Xvfb cannot be started. The environment is process-wide: one at a time.
#pragma once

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
    std::optional<std::string> savedDisplay_;
};

}  // namespace fernlatch::testing
