// Tests of Qt objects that need no display (queued calls, timers, QPointer) run in programs without the
// ui main; they make a core application here, once, and keep it for the process.
//
//     void SetUp() override { fernlatch::testing::ensureQtCore(); }
#pragma once

#include <QCoreApplication>

namespace fernlatch::testing {

inline void ensureQtCore() {
    if (QCoreApplication::instance() != nullptr) return;
    static int argc = 1;
    static char name[] = "FernLatchTests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

}  // namespace fernlatch::testing
