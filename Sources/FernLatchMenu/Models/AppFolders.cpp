/*
 * Builds the folder pair from the platform's support and app group directories.
 */
#include "FernLatchMenu/Models/AppFolders.h"

#include "Platform/Paths.h"

namespace fernlatch::menu {

AppFolders AppFolders::fromEnvironment() {
    return AppFolders{platform::applicationSupportDir(), platform::appGroupDir()};
}

}  // namespace fernlatch::menu
