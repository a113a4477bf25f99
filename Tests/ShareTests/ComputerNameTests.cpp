/*
 * Checks how computerName picks a name from a machine-info file. A PRETTY_HOSTNAME value is used
 * as given, double-quoted values have their escapes undone, and single-quoted values are taken
 * literally. A missing key, an empty value or a missing file falls back to
 * DeviceInfo::hostnameString().
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "FernLatchCore/DeviceInfo.h"
#include "Share/ComputerName.h"
#include "Support/TempHome.h"

namespace fernlatch::share {
namespace {

TEST(ComputerNameTests, ThePrettyHostNameComesFirstElseTheHostName) {
    testing::TempHome home;
    const auto info = home.root() / "machine-info";
    const struct {
        const char* content;
        std::string expected;
    } cases[] = {
        {"PRETTY_HOSTNAME=Workshop\n", "Workshop"},
        {"CHASSIS=laptop\nPRETTY_HOSTNAME=\"Ada's \\\"Laptop\\\"\"\n", "Ada's \"Laptop\""},
        {"PRETTY_HOSTNAME='Ada\\s Laptop'\n", "Ada\\s Laptop"},
        {"PRETTY_HOSTNAME=caf\xE9\n", "caf\xEF\xBF\xBD"},
        {"CHASSIS=laptop\n", DeviceInfo::hostnameString()},
        {"PRETTY_HOSTNAME=\n", DeviceInfo::hostnameString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        // A fresh ofstream truncates the file, so each case sees only its own content and none of
        // the previous case's.
        std::ofstream(info) << c.content;
        EXPECT_EQ(computerName(info), c.expected);
    }
    EXPECT_EQ(computerName(home.root() / "no-such-file"), DeviceInfo::hostnameString());
}

}  // namespace
}  // namespace fernlatch::share
