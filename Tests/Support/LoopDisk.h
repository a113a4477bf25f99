// A disk of a test's own that can stop or fail on cue: an ext4 file system on a loop device, mounted at a
// folder for the fixture's life. Mounting needs root and a loop device; without them mounted() is false and
// the test skips.
//
//     LoopDisk disk(home.root() / "disk");
//     if (!disk.mounted()) GTEST_SKIP() << LoopDisk::unavailable;
//     disk.freeze();         // its writers sleep in the kernel beyond any signal, as on a disk that hangs
//     disk.makeReadOnly();   // later changes fail with EROFS, as after the kernel found an error
//     disk.fail();           // every later step fails with EIO, as on a disk that went away
//
// The destructor thaws it and unmounts it (lazily, should a thread still be inside); the image stays beside
// the folder, so that another LoopDisk can mount what the disk kept (Image::kept), as after a restart.
#pragma once

#include <filesystem>
#include <string_view>

namespace fernlatch::testing {

class LoopDisk {
public:
    static constexpr std::string_view unavailable = "a disk of its own needs root and a loop device";

    enum class Image { fresh, kept };

    // A fresh image holds 64 MiB: room beyond the receive folder's reserve for a few files.
    explicit LoopDisk(std::filesystem::path mountPoint, Image image = Image::fresh);
    ~LoopDisk();
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    bool mounted() const { return mounted_; }

    // Each fails the test when the file system refuses; freeze() and thaw() pair up, thaw() once is enough.
    void freeze();
    void thaw();
    void makeReadOnly();
    void fail();

private:
    std::filesystem::path mountPoint_;
    bool mounted_ = false;
    int frozen_ = -1;
};

}  // namespace fernlatch::testing
