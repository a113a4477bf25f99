// DeviceInfo against real interface lists: each test builds a network namespace of its own with a veth
// pair of known address, netmask and hardware address, and reads DeviceInfo::current() from a child
// process that has entered it. The namespace and the pair are removed whatever the outcome; no packet
// leaves the machine. These tests need root and iproute2, and fail (never skip) without them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FernLatchCore/DeviceInfo.h"
#include "Support/Waiting.h"

namespace fernlatch {
namespace {

std::string errnoText(int error) {
    return std::strerror(error);
}

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return false;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

// Forks; the child runs `child` with the pipe's write end and leaves with _exit, so nothing of the test
// program's own state is torn down twice. Returns what the child wrote and its wait status.
std::pair<std::string, int> forkAndCollect(const std::function<void(int)>& child) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {"pipe2: " + errnoText(errno), -1};
    pid_t pid = ::fork();
    if (pid < 0) {
        int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return {"fork: " + errnoText(error), -1};
    }
    if (pid == 0) {
        ::close(fds[0]);
        child(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string output = readAll(fds[0]);
    ::close(fds[0]);
    int status = -1;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return {output, status};
}

struct CommandResult {
    bool succeeded;
    std::string output;  // stdout and stderr together
};

// Runs a program from PATH with an argument vector, never through a shell.
CommandResult run(const std::vector<std::string>& argv) {
    auto [output, status] = forkAndCollect([&](int out) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        writeAll(STDERR_FILENO, "cannot run " + argv[0] + ": " + errnoText(errno));
        ::_exit(127);
    });
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, output};
}

std::string commandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& arg : argv) line += (line.empty() ? "" : " ") + arg;
    return line;
}

::testing::AssertionResult ip(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"ip"};
    argv.insert(argv.end(), args.begin(), args.end());
    CommandResult result = run(argv);
    if (result.succeeded) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << commandLine(argv) << " failed: " << result.output;
}

// One comparable line per outcome, so that a mismatch shows both sides whole.
std::string describe(const std::function<DeviceInfo()>& call) {
    try {
        DeviceInfo info = call();
        return info.interface + " | " + info.ipv4 + " | " + info.subnetCIDR + " | " + info.macAddress + " | " +
               info.hostname;
    } catch (const DeviceInfoError& error) {
        return "DeviceInfoError " + std::to_string(static_cast<int>(error.errorCase())) + ": " + error.what();
    }
}

std::string describe(const DeviceInfo& info) {
    return describe([&] { return info; });
}

std::string describe(const DeviceInfoError& error) {
    return describe([&]() -> DeviceInfo { throw error; });
}

// Runs `body` in a child with a UTS namespace of its own whose host name is `hostname`, so the test never
// renames the machine. Returns the body's text, or why the child could not run it.
std::string inChildWithHostname(const std::string& hostname, const std::function<std::string()>& body) {
    auto [output, status] = forkAndCollect([&](int out) {
        std::string text;
        if (::unshare(CLONE_NEWUTS) != 0 || ::sethostname(hostname.data(), hostname.size()) != 0) {
            text = "cannot set a private host name: " + errnoText(errno);
        } else {
            text = body();
        }
        writeAll(out, text);
    });
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return output + " [child ended with status " + std::to_string(status) + "]";
    }
    return output;
}

class DeviceInfoNamespaceTests : public ::testing::Test {
protected:
    static constexpr const char* innerAddress = "10.77.3.9/20";
    static constexpr const char* innerMac = "02:0a:1b:2c:3d:4e";
    static constexpr const char* hostname = "fltest-desk";

    void SetUp() override {
        ASSERT_EQ(::geteuid(), 0u) << "DeviceInfo namespace tests create a network namespace and a veth pair: run "
                                      "them as root (they are never skipped)";
        CommandResult created = run({"ip", "netns", "add", namespaceName});
        ASSERT_TRUE(created.succeeded) << "cannot create network namespace " << namespaceName
                                       << " (needs root and iproute2): " << created.output;
        namespaceCreated = true;
        ASSERT_TRUE(ip({"link", "add", hostEnd, "type", "veth", "peer", "name", innerEnd}));
        pairCreated = true;
        ASSERT_TRUE(ip({"link", "set", innerEnd, "netns", namespaceName}));
        ASSERT_TRUE(ip({"-n", namespaceName, "link", "set", "lo", "up"}));
        ASSERT_TRUE(ip({"-n", namespaceName, "link", "set", innerEnd, "address", innerMac}));
        // A link-local address first: it must be passed over whatever order the kernel lists them in.
        ASSERT_TRUE(ip({"-n", namespaceName, "address", "add", "169.254.9.9/16", "dev", innerEnd}));
        ASSERT_TRUE(ip({"-n", namespaceName, "address", "add", innerAddress, "dev", innerEnd}));
        ASSERT_TRUE(ip({"-n", namespaceName, "link", "set", innerEnd, "up"}));
    }

    void TearDown() override {
        // Deleting one end of a veth pair deletes both.
        if (pairCreated) {
            EXPECT_TRUE(ip({"link", "delete", hostEnd}));
        }
        if (namespaceCreated) {
            EXPECT_TRUE(ip({"netns", "delete", namespaceName}));
        }
    }

    // The namespace end runs (has carrier) only once its peer is up; the kernel reports that a moment later.
    void bringUpHostEnd() {
        ASSERT_TRUE(ip({"link", "set", hostEnd, "up"}));
        std::vector<std::string> show{"ip", "-n", namespaceName, "-o", "link", "show", "dev", innerEnd};
        std::string last;
        const auto up = [&] {
            last = run(show).output;
            return last.find("state UP") != std::string::npos;
        };
        ASSERT_TRUE(testing::pollUntil(up)) << innerEnd << " never came up: " << last;
    }

    // DeviceInfo::current() as seen from inside the namespace.
    std::string currentInNamespace() {
        return inChildWithHostname(hostname, [&] {
            std::string path = "/var/run/netns/" + namespaceName;
            int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) return "cannot enter " + path + ": " + errnoText(errno);
            ::close(fd);
            return describe(DeviceInfo::current);
        });
    }

    // Unique per process and per test, so that parallel runs never clash; interface names stay within 15 bytes.
    const std::string suffix = std::to_string(::getpid()) + "-" + std::to_string(nextSerial++);
    const std::string namespaceName = "fltest-" + suffix;
    const std::string hostEnd = "flh" + suffix;
    const std::string innerEnd = "fln" + suffix;
    bool namespaceCreated = false;
    bool pairCreated = false;

private:
    static inline std::atomic<int> nextSerial{0};
};

TEST_F(DeviceInfoNamespaceTests, ChoosesTheVethEndWithItsAddressSubnetAndMac) {
    ASSERT_NO_FATAL_FAILURE(bringUpHostEnd());
    EXPECT_EQ(currentInNamespace(), describe(DeviceInfo{innerEnd, "10.77.3.9", "10.77.0.0/20", innerMac, hostname}));
}

TEST_F(DeviceInfoNamespaceTests, EndWithoutCarrierIsNotRunningSoOnlyLoopbackRemains) {
    // The host end stays down: the namespace end is up but not running.
    EXPECT_EQ(currentInNamespace(), describe(DeviceInfoError::noActiveInterface()));
}

TEST(DeviceInfoHostnameTests, InvalidUtf8InTheHostNameIsReplaced) {
    ASSERT_EQ(::geteuid(), 0u) << "setting a host name in a private UTS namespace needs root (never skipped)";
    struct Case {
        std::string raw;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"desk-\xc3\xa9t\xc3\xa9", "desk-\xc3\xa9t\xc3\xa9"},
        {"a\xff"
         "b",
         "a\xef\xbf\xbd"
         "b"},
        {"cut\xe2\x82-x", "cut\xef\xbf\xbd-x"},                          // truncated sequence: one
        {"over\xc0\xaf", "over\xef\xbf\xbd\xef\xbf\xbd"},                // overlong form: each byte
        {"sur\xed\xa0\x80", "sur\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate: each byte
        {"\xf0\x9f\x92\xbbmax\xf4\x90\x80\x80", "\xf0\x9f\x92\xbbmax\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.raw));
        EXPECT_EQ(inChildWithHostname(c.raw, DeviceInfo::hostnameString), c.expected);
    }
}

}  // namespace
}  // namespace fernlatch
