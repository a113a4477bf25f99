/*
 * Checks fileSizeText: decimal units in steps of 1000, rounded to nearest with trailing zeros
 * dropped, and "byte" in the singular only for 1. For example, 999,500 bytes rounds to 1000 KB and
 * so is shown as "1 MB", and the largest int64 value is shown as "9223.37 PB".
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FernLatchMenu/Models/FileSize.h"

namespace fernlatch::menu {
namespace {

TEST(FileSizeTests, DecimalUnitsWithTheirDecimalsAndNoTrailingZeros) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1'000, "1 KB"},
        {1'499, "1 KB"},
        {1'500, "2 KB"},
        {999'499, "999 KB"},
        {999'500, "1 MB"},
        {1'234'567, "1.2 MB"},
        {2'000'000, "2 MB"},
        {12'345'678, "12.3 MB"},
        {999'950'000, "1 GB"},
        {1'234'567'890, "1.23 GB"},
        {1'500'000'000'000, "1.5 TB"},
        {9'223'372'036'854'775'807, "9223.37 PB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(fileSizeText(bytes), text) << bytes;
}

}  // namespace
}  // namespace fernlatch::menu
