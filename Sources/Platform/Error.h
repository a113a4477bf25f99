// The error base of every component.
//
// Each component declares an enum of its cases and derives from CaseError<ItsCase>; what() is the
// user-facing sentence exactly as the component words it, and callers switch on errorCase():
//
//     enum class WidgetErrorCase { broken, missing };
//     class WidgetError : public CaseError<WidgetErrorCase> {
//     public:
//         using CaseError::CaseError;
//         static WidgetError broken(std::string_view why) { return {Case::broken, "widget broken: " + ...}; }
//     };
//
// For logs and tools every error also names its case as the enumerator is spelled in the source:
//
//     catch (const fernlatch::Error& error) { log.error(std::string(error.caseName()) + ": " + error.what()); }
//
// Case enums count from 0 without gaps (the default), with at most 32 cases.
#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace fernlatch {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;

    // The name of the error's case ("timedOut"); empty for an error without cases.
    virtual std::string_view caseName() const noexcept { return {}; }
};

namespace detail {

// The name of the enumerator `Value`, read from the compiler's spelling of this function's signature
// ("… Value = fernlatch::NetErrorCase::timedOut; …" from g++, "… [Value = …]" from clang); empty for a
// value that no enumerator names, which both spell as a cast ("(fernlatch::NetErrorCase)7").
template <auto Value>
constexpr std::string_view enumeratorName() {
    const std::string_view signature = __PRETTY_FUNCTION__;
    constexpr std::string_view marker = "Value = ";
    const std::size_t start = signature.find(marker) + marker.size();
    const std::string_view value = signature.substr(start, signature.find_first_of(";]", start) - start);
    if (value.starts_with('(')) return {};
    const std::size_t scope = value.rfind("::");
    return scope == std::string_view::npos ? value : value.substr(scope + 2);
}

inline constexpr std::size_t maxCases = 32;

template <typename Enum, std::size_t... Index>
constexpr std::array<std::string_view, sizeof...(Index)> enumeratorNames(std::index_sequence<Index...>) {
    return {enumeratorName<static_cast<Enum>(Index)>()...};
}

}  // namespace detail

template <typename CaseEnum>
class CaseError : public Error {
public:
    using Case = CaseEnum;

    CaseError(Case errorCase, const std::string& text) : Error(text), case_(errorCase) {}

    Case errorCase() const noexcept { return case_; }

    std::string_view caseName() const noexcept override {
        static constexpr auto names = detail::enumeratorNames<Case>(std::make_index_sequence<detail::maxCases>{});
        static_assert(names.back().empty(), "a case enum holds at most 31 cases");
        const auto index = static_cast<std::size_t>(case_);
        return index < names.size() ? names[index] : std::string_view{};
    }

private:
    Case case_;
};

}  // namespace fernlatch
