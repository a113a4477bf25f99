// Waits for tests that run Qt's event loop on the main thread, within the tests' one limit
// (Support/Waiting.h).
//
//     ASSERT_TRUE(waitUntil([&] { return notifier.calls.size() == 1; }));
//     ASSERT_TRUE(program.waitForStarted(waitMs));
#pragma once

#include <QTest>

#include <functional>

#include "Support/Waiting.h"

namespace fernlatch::testing {

// waitLimit in the milliseconds that Qt's waits and the fakes' take.
inline constexpr int waitMs = static_cast<int>(waitLimit.count());

// Runs the main thread's events until `reached` holds; false when it does not within waitLimit.
inline bool waitUntil(const std::function<bool()>& reached) {
    return QTest::qWaitFor(reached, waitMs);
}

}  // namespace fernlatch::testing
