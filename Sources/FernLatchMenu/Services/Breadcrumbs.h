// The steps and errors a service writes into the report diary, so that a problem report tells what the
// user did and saw. The composition root fills it with the report service; a test hears what was noted.
//
//     breadcrumbs.note("Started pairing");
//     breadcrumbs.error("Pairing failed: pair-mode timeout");   // an error the user was shown
//
// Main thread only.
#pragma once

#include <string>

namespace fernlatch::menu {

class Breadcrumbs {
public:
    virtual ~Breadcrumbs() = default;

    virtual void note(const std::string& text) = 0;
    virtual void error(const std::string& text) = 0;
};

}  // namespace fernlatch::menu
