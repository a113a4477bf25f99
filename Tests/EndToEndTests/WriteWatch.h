// What the programs a test starts write outside the test's home, seen from outside. The calling thread
// moves into a mount namespace of its own, a copy of the machine's mounts, which every process it starts
// from then on inherits (and what those start in turn); a fanotify watch (root only) on the copies notes
// every file closed after writing through them. Other processes of the machine use the original mounts and
// are not seen; the test's own process is left out.
//
//     WriteWatch writes(home.root());            // from here on, for the rest of the process
//     ...the walk...
//     EXPECT_EQ(writes.leftOutside(), std::vector<std::string>{});
//
// Folders created empty and files removed again are not "left". The pseudo file systems (/proc, /sys,
// /dev and the like) are not watched. The calling thread stays in its mount namespace, which sees the
// same files as before. The constructor throws std::runtime_error when the watch cannot be set up. Main
// thread only; the queue is read whenever the event loop runs.
#pragma once

#include <QSocketNotifier>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fernlatch::testing {

class WriteWatch {
public:
    explicit WriteWatch(std::filesystem::path home);
    ~WriteWatch();
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;

    // The files outside the home that the test's programs wrote and that are still there, each as
    // "<path> (<program>)", sorted.
    std::vector<std::string> leftOutside();

private:
    void drain();

    std::filesystem::path home_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::map<std::filesystem::path, std::string> written_;  // path → program
};

}  // namespace fernlatch::testing
