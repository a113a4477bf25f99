/*
 * Notes each open and reveal as one line of file names, and keeps open()'s whole paths for tests
 * that compare paths exactly.
 */
#include "SupportMenu/RecordingOpener.h"

namespace fernlatch::menu::testing {

void RecordingOpener::open(const std::filesystem::path& path) {
    calls.push_back("open " + path.filename().string());
    opened.push_back(path);
}

void RecordingOpener::reveal(const std::vector<std::filesystem::path>& files) {
    std::string call = "reveal";
    // An empty list gives the bare line "reveal".
    for (const std::filesystem::path& file : files) call += " " + file.filename().string();
    calls.push_back(call);
}

}  // namespace fernlatch::menu::testing
