/*
 * Tags a file with the program's name in a user extended attribute, set on the path itself rather
 * than on a link's target.
 */
#include "DesktopPlatform/Quarantine.h"

#include <sys/xattr.h>

#include <cerrno>
#include <system_error>

#include "Platform/AppIdentity.h"
#include "Platform/Log.h"

namespace fernlatch::platform {

void markQuarantined(const std::filesystem::path& file) {
    static const Logger log("quarantine");
    constexpr auto agent = AppIdentity::name;
    if (::lsetxattr(file.c_str(), "user.xdg.publisher", agent.data(), agent.size(), 0) == 0) return;
    // ENOTSUP: the file system keeps no user attributes, which is expected and not logged.
    if (errno == ENOTSUP) return;
    log.info("cannot mark " + file.string() + ": " + std::generic_category().message(errno));
}

}  // namespace fernlatch::platform
