/*
 * Checks that the environment names an X display and a session bus, then builds the session's
 * fakes on that bus; when either is absent it throws before any fake connects.
 */
#include "SupportQt/DesktopSession.h"

#include <cstdlib>
#include <stdexcept>

namespace fernlatch::testing {

namespace {

std::string requireVariable(const char* name, const char* missing) {
    const char* value = std::getenv(name);
    // An empty value counts the same as an unset one.
    if (value == nullptr || *value == '\0') throw std::runtime_error(std::string("DesktopSession: ") + missing);
    return value;
}

// The X display must be there before the fakes are made.
std::string programBus() {
    requireVariable("DISPLAY", "no X display (run it in a ui test program, which starts Xvfb)");
    return requireVariable("DBUS_SESSION_BUS_ADDRESS",
                           "no session bus (run it in a ui test program, which starts one)");
}

}  // namespace

// Members start in declaration order, so home_ exists before xdgOpen_ reads its root.
DesktopSession::DesktopSession()
    : busAddress_(programBus()), notifications_(QString::fromStdString(busAddress_)),
      fileManager_(QString::fromStdString(busAddress_)), xdgOpen_(home_.root()) {}

}  // namespace fernlatch::testing
