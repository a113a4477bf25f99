// The services' breadcrumbs as lines of the report module's diary, so that a problem report tells what
// the user did and saw.
//
//     ReportBreadcrumbs diary;
//     PairController pairing(appState, diary);
//
// Stateless: every line goes to the process's report service (ostrel::reports::Reports::note/error).
#pragma once

#include <string>

#include "FernLatchMenu/Services/Breadcrumbs.h"
#include "OstrelReports/Reports.h"

namespace fernlatch::menu {

class ReportBreadcrumbs final : public Breadcrumbs {
public:
    void note(const std::string& text) override { ostrel::reports::Reports::note(text); }
    void error(const std::string& text) override { ostrel::reports::Reports::error(text); }
};

}  // namespace fernlatch::menu
