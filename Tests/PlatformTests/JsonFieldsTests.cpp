#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Platform/JsonFields.h"
#include "Support/Throws.h"

namespace fernlatch::platform {
namespace {

using nlohmann::json;

TEST(JsonFieldsTests, ReadsFieldsAndNamesTheFaultyOne) {
    const json object =
        json::parse(R"({"name":"a/b","size":3.0,"big":1e30,"mime":null,"list":[1],"n":7,"date":1.5,"sent":false})");
    const JsonFields fields(object);
    EXPECT_EQ(fields.text("name"), "a/b");
    EXPECT_EQ(fields.integer("size"), 3);
    EXPECT_EQ(fields.optionalText("mime"), std::nullopt);
    EXPECT_EQ(fields.optionalText("absent"), std::nullopt);
    EXPECT_EQ(fields.optionalText("name"), "a/b");
    EXPECT_EQ(fields.array("list"), json::array({1}));
    EXPECT_EQ(fields.number("date"), 1.5);
    EXPECT_EQ(fields.number("n"), 7.0);
    EXPECT_EQ(fields.number("big"), 1e30);
    EXPECT_FALSE(fields.boolean("sent"));

    struct Case {
        std::function<void()> read;
        JsonFieldErrorCase errorCase;
        std::string text;
    };
    const Case cases[] = {
        {[&] { fields.text("absent"); }, JsonFieldErrorCase::missing, "key \"absent\" missing"},
        {[&] { fields.text("n"); }, JsonFieldErrorCase::wrongType, "key \"n\" is not a string"},
        {[&] { fields.integer("name"); }, JsonFieldErrorCase::wrongType, "key \"name\" is not a signed 64-bit integer"},
        {[&] { fields.integer("big"); }, JsonFieldErrorCase::wrongType, "key \"big\" is not a signed 64-bit integer"},
        {[&] { fields.optionalText("n"); }, JsonFieldErrorCase::wrongType, "key \"n\" is neither a string nor null"},
        {[&] { fields.array("name"); }, JsonFieldErrorCase::wrongType, "key \"name\" is not an array"},
        {[&] { fields.number("name"); }, JsonFieldErrorCase::wrongType, "key \"name\" is not a number"},
        {[&] { fields.boolean("n"); }, JsonFieldErrorCase::wrongType, "key \"n\" is not a boolean"},
        {[&] { fields.boolean("absent"); }, JsonFieldErrorCase::missing, "key \"absent\" missing"},
        {[] { JsonFields(json::array()).text("name"); }, JsonFieldErrorCase::missing, "key \"name\" missing"},
    };
    for (const auto& c : cases) testing::expectError<JsonFieldError>(c.read, c.errorCase, c.text);
}

}  // namespace
}  // namespace fernlatch::platform
