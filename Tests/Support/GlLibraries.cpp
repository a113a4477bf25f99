/*
 * Lists the GL-stack libraries a running process has mapped, judged by file name, by reading its
 * /proc maps file line by line.
 */
#include "Support/GlLibraries.h"

#include <algorithm>
#include <fstream>

namespace fernlatch::testing {

std::vector<std::string> glLibrariesMapped(long pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::vector<std::string> found;
    for (std::string line; std::getline(maps, line);) {
        // Lines with no slash carry no file path and are skipped. From a path such as
        // ".../libEGL_mesa.so.0", the part after the last slash is the name that is tested.
        const std::size_t slash = line.rfind('/');
        if (slash == std::string::npos) continue;
        const std::string name = line.substr(slash + 1);
        const bool gl = name.starts_with("libEGL_") || name.starts_with("libGLX_") || name.starts_with("libgbm") ||
                        name.starts_with("libglapi") || name.starts_with("libLLVM") ||
                        name.find("_dri") != std::string::npos || name.starts_with("libwayland-egl") ||
                        name.starts_with("libqt-plugin-wayland-egl");
        // A library shows up once for each segment it maps, so a name is kept only the first time
        // it is seen.
        if (gl && std::ranges::find(found, name) == found.end()) found.push_back(name);
    }
    return found;
}

}  // namespace fernlatch::testing
