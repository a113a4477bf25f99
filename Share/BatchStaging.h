// Stages shared files as one outbox batch for the application to send (the hand-off is described in
// FernLatchCore/ShareOutbox.h).
//
//     StagedBatch batch = stageBatch(files, std::nullopt);          // ShareError when nothing was staged
//     StagedBatch chosen = stageBatch(files, std::vector<std::string>{keyA, keyB});
//
// Each source's name in the batch is planned first: its own name (made valid UTF-8), else the first free
// of numberedName(name, 2), (name, 3), …; never one of the batch's own names (ShareOutbox::isBatchOwnName).
// The batch is set up in a hidden folder beside its final place, "Outbox/.<id>", which the application
// passes over, with its staging manifest (the planned names, their sources by absolute path and their
// sizes); the folder is then renamed to "<id>" (an upper-case UUID) and the pending signal posted, so that
// the application starts on the batch while its files are copied. The folder is held
// (platform::StagingFolder) until stageBatch returns, so that a helper that ended mid-copy leaves a folder
// the next start of the helper or of the application removes (ShareOutbox::removeAbandoned), and the
// application knows to wait for no more of it.
//
// The files are handed over in order, in groups: each of a group is copied whole into the batch's incoming
// folder, the group is flushed to disk with one pass, its copies are moved up under their planned names and
// the folder flushed, and the pending signal posted. The first group is one file, so that the first byte
// goes at once; each next one is twice as large, up to a cap in files and in bytes. A name of the batch
// only ever holds a whole copy already on disk (what a crash at each step costs is told at handOver in the
// source). The manifest, written last, lists the copies handed over and their sources
// (ShareOutbox::Manifest::sources). A failure before any file was handed over removes the batch folder, so
// the application is left nothing half-staged.
//
// A source that is a symbolic link is followed (the user shared what it names); a folder, a device or a
// FIFO is skipped like a file that cannot be read, and each skipped source is logged as "copy failed: …"
// and told in the batch's `failures` (or in the nothingRead error when none was copied).
// The batch holds the copies that succeeded, in the order of `files`. Copies are 0600 and folders 0700
// whatever the umask. A copy stays what the user chose when the original changes later: the file system
// clones the source's extents where it can (a reflink, which costs no copy of the bytes), else the bytes
// are copied, only its data ranges so that a sparse source keeps its holes (by the kernel where it can).
//
// More files than a batch holds (ShareOutbox::maxBatchFiles) are refused before anything is staged
// (ShareError tooManyFiles), with a sentence that says how many may go at once.
//
// A stop requested through `stop` ends the staging between two pieces of a copy and ShareError::cancelled
// is thrown; copies of the group under way are not handed over. When no file had been handed over, the
// batch folder goes; else the manifest lists the files handed over with the failure "cancelled" and their
// copies go: the application has sent some, and sends
// no more. A manifest that cannot be written takes the batch folder away with it (writeManifestFailed).
//
// Blocking (it copies whole files); any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "FernLatchCore/ShareOutbox.h"

namespace fernlatch::share {

struct StagedBatch {
    std::filesystem::path folder;  // Outbox/<id>
    ShareOutbox::Manifest manifest;
    std::vector<std::string> failures;  // why each file left out could not be copied, in the order of the files
};

// Throws ShareError: tooManyFiles, noContainer, createBatchFailed, nothingRead, writeManifestFailed or
// cancelled.
StagedBatch stageBatch(const std::vector<std::filesystem::path>& files,
                       std::optional<std::vector<std::string>> targetPubkeys, const std::stop_token& stop = {});

// The name tried n-th (n ≥ 2) for a copy of `name`: the number goes before the last extension, as
// "report 2.pdf", "archive.tar 2.gz", "README 2" and ".profile 2" (a leading dot starts no extension).
std::string numberedName(const std::string& name, int n);

}  // namespace fernlatch::share
