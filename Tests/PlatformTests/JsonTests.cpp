#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Platform/Json.h"

namespace fernlatch::platform {
namespace {

using nlohmann::json;

json unsortedDocument() {
    json document;
    document["zeta"]["url"] = "a/b";
    document["zeta"]["n"] = 1;
    document["alpha"] = json::array({"x/y", 2.5, nullptr, true});
    document["Mid"]["b"] = 1;
    document["Mid"]["a"]["d"] = "back\\slash/";
    document["Mid"]["a"]["c"] = 2;
    return document;
}

TEST(JsonTests, WritersSortKeysByBytes) {
    json document = unsortedDocument();
    EXPECT_EQ(
        jsonCompact(document),
        R"({"Mid":{"a":{"c":2,"d":"back\\slash/"},"b":1},"alpha":["x/y",2.5,null,true],"zeta":{"n":1,"url":"a/b"}})");
    EXPECT_EQ(
        jsonCompactEscapedSlashes(document),
        R"({"Mid":{"a":{"c":2,"d":"back\\slash\/"},"b":1},"alpha":["x\/y",2.5,null,true],"zeta":{"n":1,"url":"a\/b"}})");
    EXPECT_EQ(jsonPretty(document), R"({
  "Mid": {
    "a": {
      "c": 2,
      "d": "back\\slash/"
    },
    "b": 1
  },
  "alpha": [
    "x/y",
    2.5,
    null,
    true
  ],
  "zeta": {
    "n": 1,
    "url": "a/b"
  }
})");
    EXPECT_EQ(json::parse(jsonCompactEscapedSlashes(document)), document);
}

TEST(JsonTests, WritersRefuseTextThatIsNotUtf8) {
    json document = {{"name", "caf\xe9"}};
    EXPECT_THROW(jsonCompact(document), json::type_error);
    EXPECT_THROW(jsonPretty(document), json::type_error);
    EXPECT_THROW(jsonCompactEscapedSlashes(document), json::type_error);
}

TEST(JsonTests, Int64AcceptsWholeNumbersInRange) {
    const struct {
        const char* text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"0", 0},
        {"-1", -1},
        {"42", 42},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"3.0", 3},
        {"-0.0", 0},
        {"1e3", 1000},
        {"-4.5e1", -45},
        {"-9223372036854775808.0", std::numeric_limits<std::int64_t>::min()},
        {"1.5", std::nullopt},
        {"-0.25", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"9223372036854775808.0", std::nullopt},
        {"1e19", std::nullopt},
        {"-1e19", std::nullopt},
        {"\"5\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
        {"{\"a\":1}", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonInt64(json::parse(c.text)), c.value) << c.text;
    }
    EXPECT_EQ(jsonInt64(json(std::numeric_limits<double>::quiet_NaN())), std::nullopt);
    EXPECT_EQ(jsonInt64(json(std::numeric_limits<double>::infinity())), std::nullopt);
    EXPECT_EQ(jsonInt64(json(-std::numeric_limits<double>::infinity())), std::nullopt);
}

}  // namespace
}  // namespace fernlatch::platform
