// Where the desktop's portal answers on the session bus: each fake portal serves its interface there.
#pragma once

#include <QString>

namespace fernlatch::testing {

inline const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

}  // namespace fernlatch::testing
