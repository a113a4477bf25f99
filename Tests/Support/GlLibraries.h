// The libraries of a GL stack a running process has mapped: what a program that paints every window in
// software should never load, being dozens of libraries and tens of megabytes.
//
//     EXPECT_THAT(glLibrariesMapped(program.processId()), IsEmpty());
#pragma once

#include <string>
#include <vector>

namespace fernlatch::testing {

// The file names, each once in the order first mapped, of the libraries of a GL stack the process `pid`
// has loaded as it ran (Qt's EGL integration, the GL vendor's EGL and GLX, GBM, Mesa's drivers and the LLVM
// under them); not the small dispatchers of libglvnd that Qt's GUI library links in every program. None
// for a process that is gone.
std::vector<std::string> glLibrariesMapped(long pid);

}  // namespace fernlatch::testing
