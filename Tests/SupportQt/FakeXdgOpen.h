// The desktop's opener (xdg-open) played by the test: a script of its own first in PATH that records the
// arguments of every run, so that a test sees what a program asked the desktop to open.
//
//     FakeXdgOpen xdgOpen(home.root());                  // PATH starts with <root>/bin for its lifetime
//     opener.open(photo);                                 // the code under test
//     EXPECT_EQ(xdgOpen.waitForRuns(1), (std::vector<FakeXdgOpen::Invocation>{{photo.string()}}));
//
// Runs are recorded in the order they ended, one write each, in <folder>/opened.log. PATH and the log's
// variable are process-wide: one at a time.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace fernlatch::testing {

// PATH set to one folder for a scope.
class PathScope {
public:
    explicit PathScope(const std::filesystem::path& folder);
    ~PathScope();
    PathScope(const PathScope&) = delete;
    PathScope& operator=(const PathScope&) = delete;

    const std::string& saved() const { return saved_; }

private:
    std::string saved_;
};

class FakeXdgOpen {
public:
    // The arguments of one run.
    using Invocation = std::vector<std::string>;

    explicit FakeXdgOpen(const std::filesystem::path& folder);
    ~FakeXdgOpen();
    FakeXdgOpen(const FakeXdgOpen&) = delete;
    FakeXdgOpen& operator=(const FakeXdgOpen&) = delete;

    // The runs recorded so far.
    std::vector<Invocation> runs() const;
    // Runs the event loop until `count` runs have been recorded (failing the test when they do not come
    // within the tests' wait limit), then gives the runs recorded.
    std::vector<Invocation> waitForRuns(std::size_t count) const;

private:
    std::filesystem::path log_;
    PathScope path_;  // restores PATH
};

}  // namespace fernlatch::testing
