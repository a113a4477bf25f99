// Stages shared files as one outbox batch for the application to send (the hand-off is described in
// FernLatchCore/ShareOutbox.h).
//
//     StagedBatch batch = stageBatch(files, std::nullopt);          // ShareError when nothing was staged
//     StagedBatch chosen = stageBatch(files, std::vector<std::string>{keyA, keyB});
//
// A batch is built in a hidden folder beside its final place, "Outbox/.<id>", which the application passes
// over; the folder is held (platform::StagingFolder) while it is filled, so that a helper that ended
// mid-copy leaves a folder the next start of the helper or of the application removes. Each source that is a regular
// file is copied in under a name claimed with O_EXCL: its own name (made valid UTF-8), else the first free of
// numberedName(name, 2), (name, 3), …; "manifest.json" and the application's "sent.jsonl" are never taken
// by a copy. The manifest names each copy's
// source by its absolute path (ShareOutbox::Manifest::sources). It is written last, the
// folder is then renamed to "<id>" (an upper-case UUID) and only then is the pending signal posted. Any failure removes
// the hidden folder, so the application never sees a half-staged batch.
//
// A source that is a symbolic link is followed (the user shared what it names); a folder, a device or a
// FIFO is skipped like a file that cannot be read, and each skipped source is logged as "copy failed: …"
// and told in the batch's `failures` (or in the nothingRead error when none was copied).
// The batch holds the copies that succeeded, in the order of `files`. Copies are 0600 and folders 0700
// whatever the umask; copies and the manifest are flushed to disk before the batch is put in place. A copy
// keeps the holes of a sparse source: the file system clones the source's extents where it can, else
// only its data ranges are copied (by the kernel where it can).
//
// A stop requested through `stop` ends the staging between two pieces of a copy: the hidden folder goes
// and ShareError::cancelled is thrown.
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

// Throws ShareError: noContainer, createBatchFailed, nothingRead, writeManifestFailed or cancelled.
StagedBatch stageBatch(const std::vector<std::filesystem::path>& files,
                       std::optional<std::vector<std::string>> targetPubkeys, const std::stop_token& stop = {});

// The name tried n-th (n ≥ 2) for a copy of `name`: the number goes before the last extension, as
// "report 2.pdf", "archive.tar 2.gz", "README 2" and ".profile 2" (a leading dot starts no extension).
std::string numberedName(const std::string& name, int n);

}  // namespace fernlatch::share
