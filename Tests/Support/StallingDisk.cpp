/*
 * Serves a read-only FUSE file system from a thread of this process. Its root folder holds the
 * given files: node FUSE_ROOT_ID is the root and file i is node i+2. serve() reads requests from
 * /dev/fuse and counts the file bytes answered in read_. Once read_ reaches the point set by
 * stallAfter(), requests other than INIT, FLUSH and RELEASE are parked in waiting_. They are
 * handled only when answer() runs on the caller's thread. The destructor answers the parked
 * requests, detaches the mount and wakes the thread through an eventfd to stop it.
 */
#include "Support/StallingDisk.h"

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace fernlatch::testing {

namespace {

// Large enough for any request the kernel sends with the largest write it is offered.
constexpr std::size_t requestBufferBytes = (1 << 20) + 4096;
// The write size offered to the kernel in INIT; the request buffer adds 4096 bytes on top for the
// header and write arguments.
constexpr std::uint32_t maxWriteBytes = 1 << 20;

template <class T>
ByteView bytesOf(const T& value) {
    // A view of the struct's own bytes, used as the body of a reply.
    return {reinterpret_cast<const std::uint8_t*>(&value), sizeof value};
}

fuse_attr attributes(std::uint64_t node, bool folder, std::uint64_t size) {
    fuse_attr attr{};
    attr.ino = node;
    attr.size = size;
    // Blocks are counted in 512-byte units and rounded up, so 1000 bytes makes 2.
    attr.blocks = (size + 511) / 512;
    attr.mode = folder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    attr.nlink = folder ? 2 : 1;
    attr.blksize = 4096;
    return attr;
}

}  // namespace

StallingDisk::StallingDisk(std::filesystem::path mountPoint, std::map<std::string, Bytes> files)
    : mountPoint_(std::move(mountPoint)), files_(files.begin(), files.end()) {
    std::filesystem::create_directories(mountPoint_);
    device_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    // Without /dev/fuse or the mount, mounted_ stays false, no thread starts and the destructor
    // does nothing.
    if (device_ < 0) return;
    // "fd=" hands the open device to the kernel as this mount's channel; rootmode is the root's
    // file type in octal.
    const std::string options = "fd=" + std::to_string(device_) +
                                ",rootmode=40000,user_id=" + std::to_string(::getuid()) +
                                ",group_id=" + std::to_string(::getgid());
    if (::mount("fernlatch-stalling", mountPoint_.c_str(), "fuse", MS_NOSUID | MS_NODEV | MS_RDONLY, options.c_str()) !=
        0) {
        ::close(std::exchange(device_, -1));
        return;
    }
    mounted_ = true;
    // The eventfd gives the serving thread's poll a second descriptor to watch for stopping.
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    serving_ = std::thread([this] { serve(); });
}

StallingDisk::~StallingDisk() {
    if (!mounted_) return;
    // Answering first clears the stall point and releases parked requests before the mount goes
    // away.
    answer();
    ::umount2(mountPoint_.c_str(), MNT_DETACH);
    const std::uint64_t one = 1;
    // Writing 1 makes the eventfd readable, which wakes poll in serve() to return.
    [[maybe_unused]] const ssize_t written = ::write(stop_, &one, sizeof one);
    serving_.join();
    // Closing the device ends the connection: a request still under way fails rather than waiting.
    ::close(device_);
    ::close(stop_);
}

void StallingDisk::stallAfter(std::int64_t bytes) {
    const std::lock_guard lock(mutex_);
    // The stall point is counted from the bytes already read. With read_ at 4096, stallAfter(100)
    // stalls at 4196.
    stallAfter_ = read_ + bytes;
}

void StallingDisk::answer() {
    // The queue is swapped out under the lock and handled outside it. handle() takes mutex_ for
    // OPEN, READ and RELEASE, and std::mutex cannot be locked twice by one thread.
    std::deque<Request> waiting;
    {
        const std::lock_guard lock(mutex_);
        stallAfter_.reset();
        waiting.swap(waiting_);
    }
    // Parked requests are replied to in the order they arrived.
    for (const Request& request : waiting) handle(request);
}

std::size_t StallingDisk::waiting() const {
    const std::lock_guard lock(mutex_);
    return waiting_.size();
}

int StallingDisk::openFiles() const {
    const std::lock_guard lock(mutex_);
    return open_;
}

void StallingDisk::serve() {
    Bytes buffer(requestBufferBytes);
    for (;;) {
        pollfd watched[] = {{device_, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A stop request wins even when the device also has a request waiting.
        if (watched[1].revents != 0) return;
        const ssize_t count = ::read(device_, buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ENOENT) continue;
            // Any other read error ends the thread.
            return;  // ENODEV: the file system is gone
        }
        // A read too short to hold a header carries no request and is dropped.
        if (static_cast<std::size_t>(count) < sizeof(fuse_in_header)) continue;
        fuse_in_header header{};
        std::memcpy(&header, buffer.data(), sizeof header);
        // The body is everything after the header, up to the number of bytes read.
        Request request{header.opcode, header.unique, header.nodeid,
                        Bytes(buffer.begin() + sizeof header, buffer.begin() + count)};
        // Forgetting a node and interrupting a request want no answer.
        if (request.opcode == FUSE_FORGET || request.opcode == FUSE_BATCH_FORGET || request.opcode == FUSE_INTERRUPT) {
            continue;
        }
        // A close is answered even then, as a mount whose server went answers it from what it holds.
        const bool held = request.opcode != FUSE_INIT && request.opcode != FUSE_FLUSH && request.opcode != FUSE_RELEASE;
        {
            const std::lock_guard lock(mutex_);
            // Past the stall point every held request parks, not only reads: GETATTR, LOOKUP and
            // OPEN wait too.
            if (held && stallAfter_ && read_ >= *stallAfter_) {
                waiting_.push_back(std::move(request));
                continue;
            }
        }
        handle(request);
    }
}

void StallingDisk::handle(const Request& request) {
    const auto file = [&](std::uint64_t node) -> const std::pair<std::string, Bytes>* {
        // Node ids below 2 or past the last file give nullptr; the root is one of these.
        return node >= 2 && node - 2 < files_.size() ? &files_[node - 2] : nullptr;
    };
    switch (request.opcode) {
    case FUSE_INIT: {
        fuse_init_in in{};
        // At most the body's length is copied; any fields beyond it stay zero.
        std::memcpy(&in, request.body.data(), std::min(sizeof in, request.body.size()));
        fuse_init_out out{};
        out.major = FUSE_KERNEL_VERSION;
        out.minor = FUSE_KERNEL_MINOR_VERSION;
        // The kernel's own readahead value is echoed back unchanged.
        out.max_readahead = in.max_readahead;
        out.max_background = 16;
        out.congestion_threshold = 12;
        out.max_write = maxWriteBytes;
        out.time_gran = 1;
        return reply(request.unique, 0, bytesOf(out));
    }
    case FUSE_LOOKUP: {
        // The body of a lookup is a NUL-terminated file name.
        const std::string name(reinterpret_cast<const char*>(request.body.data()));
        const auto found = std::ranges::find(files_, name, &std::pair<std::string, Bytes>::first);
        // Only the root has entries, so a lookup under any other node fails with ENOENT.
        if (request.node != FUSE_ROOT_ID || found == files_.end()) return reply(request.unique, -ENOENT);
        const auto node = static_cast<std::uint64_t>(found - files_.begin()) + 2;
        fuse_entry_out out{};
        out.nodeid = node;
        out.attr = attributes(node, false, found->second.size());
        return reply(request.unique, 0, bytesOf(out));
    }
    case FUSE_GETATTR: {
        const auto* found = file(request.node);
        // The root is not a file, so it is reported as a folder of size 0; other unknown nodes get
        // ENOENT.
        if (request.node != FUSE_ROOT_ID && found == nullptr) return reply(request.unique, -ENOENT);
        fuse_attr_out out{};
        out.attr = attributes(request.node, found == nullptr, found != nullptr ? found->second.size() : 0);
        return reply(request.unique, 0, bytesOf(out));
    }
    case FUSE_OPEN:
    case FUSE_OPENDIR: {
        if (request.opcode == FUSE_OPEN) {
            const std::lock_guard lock(mutex_);
            // Only file opens are counted; RELEASE takes them off again, while OPENDIR and
            // RELEASEDIR leave the count alone.
            ++open_;
        }
        fuse_open_out out{};
        // Every read reaches the disk: nothing of a file is kept in the page cache.
        out.open_flags = FOPEN_DIRECT_IO;
        return reply(request.unique, 0, bytesOf(out));
    }
    case FUSE_READ: {
        fuse_read_in in{};
        std::memcpy(&in, request.body.data(), std::min(sizeof in, request.body.size()));
        const auto* found = file(request.node);
        if (found == nullptr) return reply(request.unique, -EISDIR);
        const Bytes& content = found->second;
        // An offset past the end clamps to the end and gives zero bytes. For example, 10 bytes
        // read at offset 8 with size 4096 gives count 2.
        const std::size_t from = std::min<std::size_t>(in.offset, content.size());
        std::size_t count = std::min<std::size_t>(in.size, content.size() - from);
        {
            const std::lock_guard lock(mutex_);
            // A read that would pass the stall point is answered up to it; the next waits.
            if (stallAfter_) count = std::min<std::size_t>(count, static_cast<std::size_t>(*stallAfter_ - read_));
            read_ += static_cast<std::int64_t>(count);
        }
        return reply(request.unique, 0, ByteView(content.data() + from, count));
    }
    case FUSE_STATFS: {
        fuse_statfs_out out{};
        out.st.bsize = 4096;
        out.st.namelen = 255;
        return reply(request.unique, 0, bytesOf(out));
    }
    case FUSE_RELEASE: {
        {
            const std::lock_guard lock(mutex_);
            --open_;
        }
        return reply(request.unique, 0);
    }
    case FUSE_FLUSH:
    case FUSE_RELEASEDIR:
    case FUSE_DESTROY:
        return reply(request.unique, 0);
    default:
        // Any operation not listed, such as writing, is refused with ENOSYS.
        return reply(request.unique, -ENOSYS);
    }
}

void StallingDisk::reply(std::uint64_t unique, int error, ByteView body) {
    fuse_out_header header{};
    // On error only the header is sent; the body is left out of both the length and the message.
    header.len = static_cast<std::uint32_t>(sizeof header + (error == 0 ? body.size() : 0));
    // The kernel expects a negated errno here, or 0 for success.
    header.error = error;
    header.unique = unique;
    Bytes message(bytesOf(header).begin(), bytesOf(header).end());
    if (error == 0) message.insert(message.end(), body.begin(), body.end());
    // A request whose caller has gone (interrupted) finds its answer refused; nothing more to do.
    [[maybe_unused]] const ssize_t written = ::write(device_, message.data(), message.size());
}

}  // namespace fernlatch::testing
