// The tray program's fixtures live in fernlatch::menu::testing and extend the shared ones: a name that
// namespace does not define is looked up among fernlatch::testing's. So `testing::TempHome` written inside
// fernlatch::menu means the shared fixture whether or not the menu's fixtures were opened before it, by the
// file itself or by an earlier file of its unity batch.
#pragma once

#include "SupportMenu/MenuTestingNamespace.h"

namespace fernlatch::testing {}

namespace fernlatch::menu::testing {
using namespace fernlatch::testing;
}  // namespace fernlatch::menu::testing
