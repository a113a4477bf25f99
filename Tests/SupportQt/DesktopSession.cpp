#include "SupportQt/DesktopSession.h"

#include <cstdlib>
#include <stdexcept>

namespace fernlatch::testing {

namespace {

void requireDisplay() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        throw std::runtime_error("DesktopSession: no X display (run it in a ui test program, which starts Xvfb)");
    }
}

}  // namespace

DesktopSession::DesktopSession() {
    requireDisplay();
}

}  // namespace fernlatch::testing
