/*
 * Installs an xdg-open shell script in <folder>/bin, puts that folder ahead of the saved PATH and
 * points FERNLATCH_TEST_OPEN_LOG at <folder>/opened.log, where the script appends a record per
 * run. runs() parses the whole log afresh at each call, and waitForRuns polls it. The PathScope
 * member saves PATH first and restores it when the object goes.
 */
#include "SupportQt/FakeXdgOpen.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "SupportQt/Waiting.h"

namespace fernlatch::testing {

namespace fs = std::filesystem;

namespace {

constexpr char logVariable[] = "FERNLATCH_TEST_OPEN_LOG";

std::string currentPath() {
    const char* path = ::getenv("PATH");
    return path != nullptr ? path : "";
}

}  // namespace

PathScope::PathScope(const fs::path& folder) : saved_(currentPath()) {
    ::setenv("PATH", folder.c_str(), 1);
}

PathScope::~PathScope() {
    ::setenv("PATH", saved_.c_str(), 1);
}

// The script writes one record per run: the argument count, then each argument on a line of its own.
FakeXdgOpen::FakeXdgOpen(const fs::path& folder) : log_(folder / "opened.log"), path_(folder / "bin") {
    const fs::path bin = folder / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\n"
                                       "record=\"$#\"\n"
                                       "for argument in \"$@\"; do record=\"$record\n$argument\"; done\n"
                                       "printf '%s\\n' \"$record\" >> \"$FERNLATCH_TEST_OPEN_LOG\"\n";
    // owner_all gives the owner execute permission, which running the script through PATH needs.
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":" + path_.saved()).c_str(), 1);
    ::setenv(logVariable, log_.c_str(), 1);
}

// PATH is restored after this body, when the PathScope member is destroyed.
FakeXdgOpen::~FakeXdgOpen() {
    ::unsetenv(logVariable);
}

// A run with the arguments "a" and "b c" is the record "2", "a", "b c" on three lines; the count
// sizes the run, and that many following lines fill it.
std::vector<FakeXdgOpen::Invocation> FakeXdgOpen::runs() const {
    std::ifstream in(log_);
    std::vector<Invocation> runs;
    std::string line;
    while (std::getline(in, line)) {
        Invocation run(std::stoul(line));
        for (std::string& argument : run) std::getline(in, argument);
        runs.push_back(run);
    }
    return runs;
}

std::vector<FakeXdgOpen::Invocation> FakeXdgOpen::waitForRuns(std::size_t count) const {
    std::vector<Invocation> recorded;
    // The runs last read are kept even on timeout, so the failure reports how many came.
    if (!waitUntil([&] { return (recorded = runs()).size() >= count; })) {
        ADD_FAILURE() << "xdg-open ran " << recorded.size() << " times, not " << count;
    }
    return recorded;
}

}  // namespace fernlatch::testing
