#include "Platform/UserLocale.h"

#include <cstdlib>

namespace fernlatch::platform {

std::string timeLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
    return "C";
}

}  // namespace fernlatch::platform
