// The locale the user chose for dates and times, by the POSIX order of precedence.
//
//     icu::Locale locale = icu::Locale::createCanonical(platform::timeLocaleName().c_str());
//
// The first of LC_ALL, LC_TIME and LANG that is set and not empty ("de_DE.UTF-8"), else "C". Read from
// the environment at each call.
#pragma once

#include <string>

namespace fernlatch::platform {

std::string timeLocaleName();

}  // namespace fernlatch::platform
