// A disk of a test's own whose reads stop answering on cue, as a network mount's do when its server goes: a
// FUSE file system served by a thread of the fixture straight over /dev/fuse, mounted at a folder for the
// fixture's life, holding the regular files the test gives it (read-only). Mounting needs root and
// /dev/fuse; without them mounted() is false and the test skips.
//
//     StallingDisk disk(home.root() / "mount", {{"IMG_0041.jpg", bytes}});
//     if (!disk.mounted()) GTEST_SKIP() << StallingDisk::unavailable;
//     disk.stallAfter(8 << 20);   // once 8 MiB were read, no request gets an answer
//     pollUntil([&] { return disk.waiting() > 0; });
//     disk.answer();              // what waits is answered, and what comes
//
// While stalled, every request but a close (a look-up, a look at a file, an open, a read) waits unanswered,
// its caller asleep in the kernel. The destructor answers what waits, then unmounts and lets the file
// system go.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Platform/Bytes.h"

namespace fernlatch::testing {

class StallingDisk {
public:
    static constexpr std::string_view unavailable = "a FUSE disk of its own needs root and /dev/fuse";

    StallingDisk(std::filesystem::path mountPoint, std::map<std::string, Bytes> files);
    ~StallingDisk();
    StallingDisk(const StallingDisk&) = delete;
    StallingDisk& operator=(const StallingDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return mountPoint_; }

    // From now on, once `bytes` of the files' bytes in all have been read, no request gets an answer.
    void stallAfter(std::int64_t bytes);
    // No request gets an answer from now on.
    void stall() { stallAfter(0); }
    // Answers every request that waits, and those that come.
    void answer();
    // How many requests wait for an answer.
    std::size_t waiting() const;
    // How many of its files are open: opened and not yet closed by their last holder.
    int openFiles() const;

private:
    struct Request {
        std::uint32_t opcode = 0;
        std::uint64_t unique = 0;
        std::uint64_t node = 0;
        Bytes body;
    };

    void serve();
    void handle(const Request& request);
    void reply(std::uint64_t unique, int error, ByteView body = {});

    std::filesystem::path mountPoint_;
    std::vector<std::pair<std::string, Bytes>> files_;  // node i + 2
    int device_ = -1;
    int stop_ = -1;  // an eventfd that ends the serving thread
    bool mounted_ = false;
    mutable std::mutex mutex_;
    std::optional<std::int64_t> stallAfter_;  // guarded by mutex_
    std::int64_t read_ = 0;                   // bytes answered to reads, guarded by mutex_
    std::deque<Request> waiting_;             // guarded by mutex_
    int open_ = 0;                            // guarded by mutex_
    std::thread serving_;
};

}  // namespace fernlatch::testing
