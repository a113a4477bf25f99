#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Platform/Uuid.h"

namespace fernlatch::platform {
namespace {

TEST(UuidTests, RandomUuidsAreUpperCaseVersion4WithTheRfcVariant) {
    constexpr int samples = 200;
    std::set<std::string> seen;
    std::set<char> valuesAt[36];
    for (int i = 0; i < samples; ++i) {
        std::string uuid = randomUuidString();
        SCOPED_TRACE(uuid);
        ASSERT_TRUE(isUuidString(uuid));
        EXPECT_EQ(uuid.find_first_of("abcdef"), std::string::npos);
        EXPECT_EQ(uuid[14], '4');
        EXPECT_NE(std::string("89AB").find(uuid[19]), std::string::npos);
        seen.insert(uuid);
        for (std::size_t p = 0; p < uuid.size(); ++p) valuesAt[p].insert(uuid[p]);
    }
    EXPECT_EQ(seen.size(), std::size_t{samples});
    // Apart from the dashes and the version digit, every digit must vary (the variant digit among 8, 9,
    // A and B): a mask that clears more than the version and variant bits shows up here.
    for (std::size_t p = 0; p < 36; ++p) {
        if (p == 8 || p == 13 || p == 14 || p == 18 || p == 23) continue;
        EXPECT_GT(valuesAt[p].size(), 1u) << "position " << p;
    }
}

TEST(UuidTests, RecognisesTheCanonicalForm) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"3F2504E0-4F89-41D3-9A0C-0305E82C3301", true},
        {"3f2504e0-4f89-41d3-9a0c-0305e82c3301", true},
        {"3F2504E0-4f89-41D3-9a0c-0305E82C3301", true},
        {"00000000-0000-0000-0000-000000000000", true},
        {"", false},
        {"3F2504E0-4F89-41D3-9A0C-0305E82C330", false},
        {"3F2504E0-4F89-41D3-9A0C-0305E82C33011", false},
        {"3F2504E04F8941D39A0C0305E82C3301", false},
        {"3F2504E0-4F8941D3-9A0C-0305E82C3301-", false},
        {"3F2504E-04F89-41D3-9A0C-0305E82C3301", false},
        {"3F2504G0-4F89-41D3-9A0C-0305E82C3301", false},
        {"{F2504E0-4F89-41D3-9A0C-0305E82C330}", false},
        {" 3F2504E0-4F89-41D3-9A0C-0305E82C330", false},
        {"3F2504E0_4F89_41D3_9A0C_0305E82C3301", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isUuidString(c.text), c.valid) << c.text;
    }
}

}  // namespace
}  // namespace fernlatch::platform
