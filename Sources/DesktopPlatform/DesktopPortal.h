// Where the desktop's portals answer on the session bus; every portal interface lives on this one object.
#pragma once

#include <QString>

namespace fernlatch::platform::portal {

inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

}  // namespace fernlatch::platform::portal
