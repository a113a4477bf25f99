// Unpacks an update archive (a tar file, compressed with gzip or xz) into a new folder, refusing anything
// that could land outside it. Only call it on bytes whose signature has been verified.
//
//     extractArchive(verifiedBytes, session / "tree");   // throws UpdateError `archive`
//
// Entries may be regular files, folders and symbolic links, named relative to the folder ("./" prefixes
// and empty components are ignored). Refused, ending the extraction: absolute names, names with a ".."
// component, links whose target is absolute or climbs out of the folder, hard links, devices, FIFOs and
// sockets, and a second file or link under a name already unpacked. Writing never passes through a
// link: each folder on an entry's way is opened with O_NOFOLLOW, so a link unpacked earlier cannot
// redirect a later entry. Files keep their read and execute bits, lose write for others and any set-id
// bits, and are flushed to disk. A failure may leave part of the folder behind; the caller removes it.
#pragma once

#include "Platform/Bytes.h"

#include <filesystem>

namespace ostrel::updates {

// `target` must not exist yet; it is created with mode 0755.
void extractArchive(fernlatch::ByteView archive, const std::filesystem::path& target);

}  // namespace ostrel::updates
