#include "EndToEndTests/WriteWatch.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fernlatch::testing {

namespace fs = std::filesystem;

namespace {

// File systems of the kernel's own, where writing is talking to the kernel, not leaving files.
const std::set<std::string> pseudoFileSystems{"proc",   "sysfs",   "cgroup",   "cgroup2",     "devtmpfs", "devpts",
                                              "mqueue", "debugfs", "tracefs",  "securityfs",  "pstore",   "bpf",
                                              "nsfs",   "fusectl", "configfs", "binfmt_misc", "hugetlbfs"};

std::string readWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A mount point as mountinfo escapes it ("\040" for a space).
std::string unescapeMountPoint(const std::string& field) {
    std::string path;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            path += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            path += field[i];
        }
    }
    return path;
}

// The mount points of the calling thread's mount namespace that hold real files.
std::vector<std::string> fileMounts() {
    std::vector<std::string> mounts;
    std::istringstream lines(readWhole("/proc/thread-self/mountinfo"));
    std::string line;
    while (std::getline(lines, line)) {
        // "<id> <parent> <major:minor> <root> <mount point> <options> [optional…] - <type> <source> …"
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint, field;
        fields >> id >> parent >> device >> root >> mountPoint;
        while (fields >> field && field != "-") {
        }
        std::string type;
        fields >> type;
        if (!pseudoFileSystems.contains(type)) mounts.push_back(unescapeMountPoint(mountPoint));
    }
    return mounts;
}

[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), "WriteWatch: " + what);
}

}  // namespace

WriteWatch::WriteWatch(fs::path home) : home_(std::move(home)) {
    if (::unshare(CLONE_NEWNS) != 0) fail("cannot make a mount namespace (needs root)");
    fd_ = ::fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_LARGEFILE | O_CLOEXEC);
    if (fd_ < 0) fail("fanotify_init (needs root)");
    for (const std::string& mount : fileMounts()) {
        // A mount that refuses a watch (a file system without the events) cannot be written to anyway.
        if (::fanotify_mark(fd_, FAN_MARK_ADD | FAN_MARK_MOUNT, FAN_CLOSE_WRITE, AT_FDCWD, mount.c_str()) != 0 &&
            mount == "/") {
            const int error = errno;
            ::close(fd_);
            errno = error;
            fail("cannot watch /");
        }
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
}

WriteWatch::~WriteWatch() {
    notifier_.reset();
    ::close(fd_);
}

void WriteWatch::drain() {
    alignas(fanotify_event_metadata) char buffer[16384];
    for (;;) {
        const ssize_t length = ::read(fd_, buffer, sizeof buffer);
        if (length <= 0) return;
        // The events lie one after another, each at the alignment of its header (FAN_EVENT_NEXT's walk,
        // written out: the macro casts a char pointer, which the alignment warning refuses).
        for (ssize_t at = 0; length - at >= ssize_t(FAN_EVENT_METADATA_LEN);) {
            const auto* event = static_cast<const fanotify_event_metadata*>(static_cast<void*>(buffer + at));
            if (event->event_len < FAN_EVENT_METADATA_LEN || event->event_len > std::size_t(length - at)) break;
            at += event->event_len;
            if (event->fd < 0) continue;
            std::error_code error;
            const fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(event->fd), error);
            ::close(event->fd);
            if (error || event->pid == ::getpid() || path.string().starts_with(home_.string() + "/")) continue;
            std::string program = readWhole("/proc/" + std::to_string(event->pid) + "/comm");
            if (!program.empty() && program.back() == '\n') program.pop_back();
            written_.emplace(path, program.empty() ? "pid " + std::to_string(event->pid) : program);
        }
    }
}

std::vector<std::string> WriteWatch::leftOutside() {
    drain();
    std::vector<std::string> left;
    for (const auto& [path, program] : written_) {
        if (fs::exists(fs::symlink_status(path))) left.push_back(path.string() + " (" + program + ")");
    }
    return left;
}

}  // namespace fernlatch::testing
