/*
 * Looks the icon up in the current icon theme under the bundle identifier, falling back to the
 * copy in the resources.
 */
#include "DesktopPlatform/ApplicationIcon.h"

#include "Platform/AppIdentity.h"

namespace fernlatch::platform {

QIcon ApplicationIcon::load() {
    const std::string_view name = AppIdentity::bundleIdentifier;
    // Given an explicit length, since a string_view need not end in NUL.
    return QIcon::fromTheme(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())),
                            QIcon(QStringLiteral(":/desktop/com.pellwick.fernlatch.svg")));
}

}  // namespace fernlatch::platform
