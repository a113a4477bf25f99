#include "Support/XvfbDisplay.h"

#include <stdlib.h>

namespace fernlatch::testing {

namespace {

// Xvfb writes the display number it chose to this descriptor once it accepts clients.
constexpr int displayReportFd = 3;

}  // namespace

XvfbDisplay::XvfbDisplay()
    : server_(
          {"Xvfb", "-displayfd", std::to_string(displayReportFd), "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
          displayReportFd),
      name_(":" + server_.firstLine()) {
    if (const char* previous = ::getenv("DISPLAY")) savedDisplay_ = previous;
    ::setenv("DISPLAY", name_.c_str(), 1);
}

XvfbDisplay::~XvfbDisplay() {
    if (savedDisplay_) {
        ::setenv("DISPLAY", savedDisplay_->c_str(), 1);
    } else {
        ::unsetenv("DISPLAY");
    }
}

}  // namespace fernlatch::testing
