#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Error.h"
#include "Platform/JsonFields.h"
#include "Platform/Net/NetError.h"
#include "Platform/SecureFile.h"

namespace fernlatch::platform {
namespace {

enum class SampleCase { first, secondCase, third };
class SampleError : public CaseError<SampleCase> {
public:
    using CaseError::CaseError;
};

// The name a log line or a tool shows for an error it caught through the base class.
std::string nameThroughTheBase(const Error& error) {
    return std::string(error.caseName());
}

TEST(ErrorTests, EveryErrorNamesItsCaseAsSpelledInItsEnum) {
    std::vector<std::pair<std::unique_ptr<Error>, std::string>> cases;
    cases.emplace_back(std::make_unique<SampleError>(SampleCase::first, "text"), "first");
    cases.emplace_back(std::make_unique<SampleError>(SampleCase::secondCase, "text"), "secondCase");
    cases.emplace_back(std::make_unique<SampleError>(SampleCase::third, "text"), "third");
    cases.emplace_back(std::make_unique<NetError>(NetError::timedOut()), "timedOut");
    cases.emplace_back(std::make_unique<FileError>(FileErrorCase::notFound, "text"), "notFound");
    cases.emplace_back(std::make_unique<JsonFieldError>(JsonFieldError::missing("size")), "missing");
    // A value that no enumerator names, and an error without cases, have no name.
    cases.emplace_back(std::make_unique<SampleError>(static_cast<SampleCase>(3), "text"), "");
    cases.emplace_back(std::make_unique<Error>("text"), "");
    for (const auto& [error, name] : cases) EXPECT_EQ(nameThroughTheBase(*error), name) << name;
}

}  // namespace
}  // namespace fernlatch::platform
