// Failures of the update engine, each with its exact text. They reach the log ("Update error: " + text)
// and never the panes, which show one sentence per state.
//
//     throw UpdateError::download("HTTP status 404");   // "update download: HTTP status 404"
#pragma once

#include <string>
#include <string_view>

#include "Platform/Error.h"

namespace ostrel::updates {

enum class UpdateErrorCase {
    notSetUp,       // no feed or key built in, or the program is not a writable per-user install
    systemPackage,  // the system's package manager installed the program, and updates it
    feed,           // the feed could not be fetched or read
    download,       // the archive did not arrive whole
    signature,      // the archive's signature does not verify against the built-in key
    archive,        // the archive cannot be read, holds a refused entry or lacks a program
    install,        // the new version could not be put in place
    relaunch,       // the new version is in place but could not be started
};

class UpdateError : public fernlatch::CaseError<UpdateErrorCase> {
public:
    using CaseError::CaseError;

    static UpdateError noFeed();
    static UpdateError noKey();
    static UpdateError unusableKey(std::string_view reason);
    static UpdateError notPerUserInstall(std::string_view executable, std::string_view installRoot);
    static UpdateError notWritable(std::string_view folder);
    static UpdateError systemPackage(std::string_view marker);
    static UpdateError feed(std::string_view reason);
    static UpdateError download(std::string_view reason);
    static UpdateError signatureMismatch();
    static UpdateError archive(std::string_view reason);
    static UpdateError refusedEntry(std::string_view name, std::string_view reason);
    static UpdateError install(std::string_view reason);
    static UpdateError relaunch(std::string_view reason);
};

}  // namespace ostrel::updates
