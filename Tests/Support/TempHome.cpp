#include "Support/TempHome.h"

#include <stdlib.h>

#include <cerrno>
#include <system_error>

namespace fernlatch::testing {

namespace fs = std::filesystem;

namespace {
void assign(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}
}  // namespace

TempHome::TempHome() {
    std::string pattern = (fs::temp_directory_path() / "fernlatch-home-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "TempHome: cannot create " + pattern);
    }
    root_ = pattern;
    fs::create_directory(home());
    fs::create_directory(runtimeDir());
    fs::permissions(runtimeDir(), fs::perms::owner_all, fs::perm_options::replace);

    set("HOME", home().string());
    set("XDG_DATA_HOME", dataHome().string());
    set("XDG_CONFIG_HOME", configHome().string());
    set("XDG_RUNTIME_DIR", runtimeDir().string());
    set("FERNLATCH_APP_GROUP_DIR", std::nullopt);
}

TempHome::~TempHome() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) assign(it->name, it->value);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void TempHome::set(const std::string& name, const std::optional<std::string>& value) {
    const char* previous = ::getenv(name.c_str());
    saved_.push_back({name, previous ? std::optional<std::string>(previous) : std::nullopt});
    assign(name, value);
}

}  // namespace fernlatch::testing
