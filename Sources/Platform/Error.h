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
#pragma once

#include <stdexcept>
#include <string>

namespace fernlatch {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <typename CaseEnum>
class CaseError : public Error {
public:
    using Case = CaseEnum;

    CaseError(Case errorCase, const std::string& text) : Error(text), case_(errorCase) {}

    Case errorCase() const noexcept { return case_; }

private:
    Case case_;
};

}  // namespace fernlatch
