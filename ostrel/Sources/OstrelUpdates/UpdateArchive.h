// Unpacks an update archive (a tar file, compressed with gzip or xz) into a new folder, refusing anything
// that could land outside it. Only call it on bytes whose signature has been verified.
//
//     extractArchive(verifiedBytes, session / "tree");   // throws UpdateError `archive`
//
// Entries may be regular files and folders, named relative to the folder ("./" prefixes and empty
// components are ignored). Refused, ending the extraction: absolute names, names with a ".." component,
// links of either kind (where an inner link leads depends on the links beside it, and the programs need
// none), devices, FIFOs and sockets, and a second file under a name already unpacked. Each folder on an
// entry's way is opened with O_NOFOLLOW, so nothing found on the disk can redirect an entry. Files keep
// their read and execute bits, lose write for others and any set-id bits, and are flushed to disk. A
// failure may leave part of the folder behind; the caller removes it.
#pragma once

#include <filesystem>

#include "Platform/Bytes.h"

namespace ostrel::updates {

// `target` must not exist yet; it is created with mode 0755.
void extractArchive(fernlatch::ByteView archive, const std::filesystem::path& target);

}  // namespace ostrel::updates
