/*
 * Checks that DeviceInfo::current() reports a failed interface listing as a DeviceInfoError of
 * case getifaddrsFailed whose text carries the errno, by lowering the soft descriptor limit to
 * zero for the one call and restoring it before any assertion runs.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <optional>
#include <string>

#include "FernLatchCore/DeviceInfo.h"

namespace fernlatch {
namespace {

TEST(DeviceInfoTests, FailingInterfaceListReportsItsErrno) {
    // getifaddrs needs a netlink socket; with no descriptors left it fails with EMFILE.
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &previous), 0);
    rlimit none = previous;
    // Only the soft limit drops; the hard limit stays as it was, so the process may raise the soft
    // limit back afterwards without privilege.
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    std::optional<DeviceInfoError> failure;
    try {
        DeviceInfo::current();
    } catch (const DeviceInfoError& error) {
        failure = error;
    }
    ::setrlimit(RLIMIT_NOFILE, &previous);

    // The assertions come after the limit is restored, so an ASSERT that returns early cannot
    // leave the rest of the test binary without descriptors.
    ASSERT_TRUE(failure) << "current() succeeded without a free descriptor";
    EXPECT_EQ(failure->errorCase(), DeviceInfoErrorCase::getifaddrsFailed);
    EXPECT_EQ(std::string(failure->what()), "getifaddrs failed (errno " + std::to_string(EMFILE) + ")");
}

}  // namespace
}  // namespace fernlatch
