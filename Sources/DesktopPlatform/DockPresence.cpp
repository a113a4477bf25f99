/*
 * A file-local counter of open windows; an unmatched close is clamped at zero rather than going
 * negative.
 */
#include "DesktopPlatform/DockPresence.h"

#include <algorithm>

namespace fernlatch::platform {

namespace {

int count = 0;  // main thread only

}  // namespace

void DockPresence::windowOpened() {
    ++count;
}

void DockPresence::windowClosed() {
    count = std::max(count - 1, 0);
}

int DockPresence::openCount() {
    return count;
}

}  // namespace fernlatch::platform
