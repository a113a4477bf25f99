/*
 * Both public constructors delegate to the private one, which binds `home` to a freshly owned
 * TempHome or to a lasting one, then reads the program's folders and settings paths from the
 * environment.
 */
#include "SupportMenu/ProgramHome.h"

#include <utility>

#include "Platform/DefaultsStore.h"
#include "Platform/Paths.h"

namespace fernlatch::menu::testing {

ProgramHome::ProgramHome() : ProgramHome(std::make_unique<fernlatch::testing::TempHome>(), nullptr) {}

ProgramHome::ProgramHome(const fernlatch::testing::TempHome& lasting) : ProgramHome(nullptr, &lasting) {}

// Members start in declaration order, so own_ exists before home binds to it, and the folders are
// read only after home is bound; lasting is used only when own_ is null.
ProgramHome::ProgramHome(std::unique_ptr<fernlatch::testing::TempHome> own, const fernlatch::testing::TempHome* lasting)
    : own_(std::move(own)), home(own_ ? *own_ : *lasting), folders_(AppFolders::fromEnvironment()),
      configFolder_(platform::configDir()), defaultsFile_(platform::DefaultsStore::standardFile()) {}

void ProgramHome::pair(std::vector<PeerRecord> phones) const {
    PeerStore(folders_.support).writeBook(PeerBook{std::move(phones)});
}

}  // namespace fernlatch::menu::testing
