// A link with latency between two network namespaces of a benchmark's own, as a user's desktop and phone
// meet on a home network: each namespace has a TUN device whose other end this process holds, and a delay
// line carries the packets across after half the round trip each way (the kernel here has no packet
// scheduler that delays). Each side runs in a process of its own (ChildProcess) that enters its namespace
// first, so that every thread and socket it makes is there.
//
//     LinkEnd sending("flsend" + tag, "fls" + tag, kSenderAddress, kReceiverAddress);
//     LinkEnd receiving("flrecv" + tag, "flr" + tag, kReceiverAddress, kSenderAddress);
//     DelayLine line(sending.fd(), receiving.fd());
//     line.start(std::chrono::milliseconds(5));             // a round trip of 10 ms
//     ChildProcess side({}, [&](FILE* commands, int lines) { enter(sending.ns()); ... });
//
// Needs root. Only the two namespaces' own addresses are ever connected to; the namespaces and devices go
// with their objects.
#pragma once

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fernlatch::bench {

inline const std::string kSenderAddress = "10.77.0.1";
inline const std::string kReceiverAddress = "10.77.0.2";

inline void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A network namespace with a TUN device whose other end this process holds; gone with the object.
class LinkEnd {
public:
    LinkEnd(std::string ns, const std::string& device, const std::string& own, const std::string& far)
        : ns_(std::move(ns)) {
        run("ip netns add " + ns_);
        try {
            attach(device, own, far);
        } catch (...) {
            remove();
            throw;
        }
    }
    ~LinkEnd() { remove(); }
    LinkEnd(const LinkEnd&) = delete;
    LinkEnd& operator=(const LinkEnd&) = delete;

    int fd() const { return fd_; }
    const std::string& ns() const { return ns_; }

private:
    void remove() {
        if (fd_ >= 0) ::close(fd_);
        [[maybe_unused]] const int ignored = std::system(("ip netns del " + ns_ + " 2>/dev/null").c_str());
    }

    void attach(const std::string& device, const std::string& own, const std::string& far) {
        fd_ = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) throw std::runtime_error("no /dev/net/tun");
        ifreq request{};
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        std::strncpy(request.ifr_name, device.c_str(), IFNAMSIZ - 1);
        if (::ioctl(fd_, TUNSETIFF, &request) != 0) throw std::runtime_error("TUNSETIFF failed");
        run("ip link set " + device + " netns " + ns_);
        run("ip -n " + ns_ + " link set lo up");
        run("ip -n " + ns_ + " addr add " + own + "/32 dev " + device);
        // A long queue, so that a burst the delay line has not read yet is not dropped.
        run("ip -n " + ns_ + " link set " + device + " txqueuelen 10000 up");
        run("ip -n " + ns_ + " route add " + far + "/32 dev " + device);
    }

    std::string ns_;
    int fd_ = -1;
};

// Carries packets from one TUN to the other after a set delay, both ways, on two threads.
class DelayLine {
public:
    DelayLine(int a, int b) : a_(a), b_(b) {}
    ~DelayLine() { stop(); }

    void start(std::chrono::nanoseconds oneWay) {
        stop();
        stopping_ = false;
        ways_.emplace_back([this, oneWay] { carry(a_, b_, oneWay); });
        ways_.emplace_back([this, oneWay] { carry(b_, a_, oneWay); });
    }
    void stop() {
        stopping_ = true;
        for (std::thread& way : ways_) way.join();
        ways_.clear();
    }

private:
    void carry(int from, int to, std::chrono::nanoseconds delay) {
        std::deque<std::pair<std::chrono::steady_clock::time_point, std::vector<std::uint8_t>>> queue;
        std::vector<std::uint8_t> packet(65'536);
        while (!stopping_) {
            auto wait = std::chrono::nanoseconds(std::chrono::milliseconds(50));
            if (!queue.empty())
                wait = std::max(std::chrono::nanoseconds(0), queue.front().first - std::chrono::steady_clock::now());
            const timespec timeout{static_cast<time_t>(wait.count() / 1'000'000'000),
                                   static_cast<long>(wait.count() % 1'000'000'000)};
            pollfd readable{.fd = from, .events = POLLIN, .revents = 0};
            ::ppoll(&readable, 1, &timeout, nullptr);
            for (;;) {
                const ssize_t count = ::read(from, packet.data(), packet.size());
                if (count <= 0) break;
                queue.emplace_back(std::chrono::steady_clock::now() + delay,
                                   std::vector<std::uint8_t>(packet.begin(), packet.begin() + count));
            }
            const auto now = std::chrono::steady_clock::now();
            while (!queue.empty() && queue.front().first <= now) {
                const auto& due = queue.front().second;
                [[maybe_unused]] const ssize_t written = ::write(to, due.data(), due.size());
                queue.pop_front();
            }
        }
    }

    const int a_;
    const int b_;
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> ways_;
};

// Moves the calling thread into the namespace, and with it every thread and socket it makes from then on.
inline void enter(const std::string& ns) {
    const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
        std::perror("setns");
        ::_exit(1);
    }
    ::close(fd);
}

// The next line of a side's commands, without its newline; empty once they end.
inline std::string readLine(FILE* from) {
    char line[4096];
    if (std::fgets(line, sizeof line, from) == nullptr) return {};
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The round trips of a --rtts option, in milliseconds: "10,40".
inline std::vector<double> roundTrips(const std::string& list) {
    std::vector<double> rtts;
    std::stringstream items(list);
    for (std::string item; std::getline(items, item, ',');) rtts.push_back(std::stod(item));
    return rtts;
}

// Whether the bench may make network namespaces; says why not when it may not.
inline bool runsAsRoot(const std::string& bench) {
    if (::geteuid() == 0) return true;
    std::cerr << bench << " makes network namespaces: run it as root\n";
    return false;
}

// `count` files of `size` random bytes, "photo-0000.jpg" on, in `folder`.
inline void writeSet(const std::filesystem::path& folder, int count, std::size_t size, std::mt19937_64& random) {
    std::filesystem::create_directories(folder);
    std::vector<std::uint8_t> bytes(size);
    for (int i = 0; i < count; ++i) {
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
        char name[32];
        std::snprintf(name, sizeof name, "photo-%04d.jpg", i);
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
    }
}

// A folder of files of one size that a bench sends over the link.
struct Set {
    std::string label;
    std::filesystem::path folder;
    int files;
};

// The sets `names` asks for ("small": 2,000 × 16 KiB, "large": 200 × 2 MiB), written under `work`.
inline std::vector<Set> writeSets(const std::filesystem::path& work, const std::string& names,
                                  std::mt19937_64& random) {
    std::vector<Set> sets;
    if (names.find("small") != std::string::npos) {
        sets.push_back({"2,000 x 16 KiB", work / "small", 2000});
        writeSet(sets.back().folder, 2000, 16 << 10, random);
    }
    if (names.find("large") != std::string::npos) {
        sets.push_back({"200 x 2 MiB", work / "large", 200});
        writeSet(sets.back().folder, 200, 2 << 20, random);
    }
    return sets;
}

// What has landed goes, so that the next round lands under the same names.
inline void emptyFolder(const std::filesystem::path& folder) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
}

}  // namespace fernlatch::bench
