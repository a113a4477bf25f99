/*
 * Runs a private mDNS setup for tests. The constructor creates a folder named after the process
 * id, a loopback network namespace and a private dbus-daemon whose address goes into
 * DBUS_SYSTEM_BUS_ADDRESS. It then forks avahi-daemon into the namespace with a fresh /run. A
 * failure at any step tears down what was built and rethrows. browse runs avahi-browse inside the
 * namespace in a forked child and parses its resolved lines into Service records; waitFor repeats
 * browse until a predicate holds. The daemon's log file serves both the readiness check and the
 * failure messages.
 */
#include "Support/AvahiNamespace.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "Support/PrivateBusConfig.h"
#include "Support/Waiting.h"

namespace fernlatch::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The environment is process-wide, which is why SystemBusScope saves and restores this variable.
constexpr char busVariable[] = "DBUS_SYSTEM_BUS_ADDRESS";
// How long avahi-daemon has to end on SIGTERM before it is killed.
constexpr auto stopGrace = 5s;
// The daemon counts as started once this text appears in its log; startAvahi polls the log for it.
constexpr char readyLine[] = "Server startup complete.";

std::string errnoText(int error) {
    return std::generic_category().message(error);
}

[[noreturn]] void fail(const std::string& why) {
    throw std::runtime_error("AvahiNamespace: " + why);
}

// An unopened stream yields an empty string, so daemonLog gives empty text rather than throwing
// when the log is absent.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// IPv4 on lo only, with D-Bus on so clients reach the daemon over the private bus; no wide-area,
// host info, workstation records or reflection, so a browse shows only what tests publish.
constexpr char avahiConfig[] = R"([server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
[reflector]
enable-reflector=no
)";

void writeFile(const fs::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary);
    out << content;
    // flush fails on a stream that never opened, so writing into a missing folder throws instead
    // of passing silently.
    if (!out.flush()) fail("cannot write " + file.string());
}

// The pointers point into `arguments`, so that vector must outlive the result and must not be
// resized meanwhile.
std::vector<char*> argumentVector(std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return argv;
}

// In a forked child: reports why it cannot go on, on its stderr, and leaves.
[[noreturn]] void childFailure(const char* what) {
    // _exit skips stdio flushing, so the raw write is what gets the line out; exit status 127
    // marks the failure.
    std::string line = std::string(what) + ": " + errnoText(errno) + "\n";
    [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    ::_exit(127);
}

// Never blocks and retries on EINTR; it returns true only when the child was reaped by this call,
// and status then tells how it ended. An already reaped pid makes waitpid fail, which reads as
// false.
bool hasExited(pid_t pid, int& status) {
    pid_t done;
    while ((done = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    return done == pid;
}

void terminate(pid_t pid) {
    ::kill(pid, SIGTERM);
    // The process gets stopGrace after SIGTERM, checked every 20 ms, before SIGKILL and a blocking
    // reap that leaves no zombie.
    for (auto deadline = std::chrono::steady_clock::now() + stopGrace; std::chrono::steady_clock::now() < deadline;) {
        int status = 0;
        if (hasExited(pid, status)) return;
        std::this_thread::sleep_for(20ms);
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Runs a program inside the namespace and returns its stdout and stderr together; throws when it cannot
// start, fails or outlives the tests' wait limit (it is killed then).
std::string runInside(int netns, std::vector<std::string> arguments) {
    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the exec'd program; the dup2 copies onto stdout and
    // stderr do not carry the flag and survive exec.
    if (::pipe2(out, O_CLOEXEC) != 0) fail("pipe2: " + errnoText(errno));
    std::vector<char*> argv = argumentVector(arguments);
    pid_t pid = ::fork();
    if (pid < 0) fail("fork: " + errnoText(errno));
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        // setns comes after the dups, so its failure text reaches the pipe and ends up in the
        // thrown message.
        if (::setns(netns, CLONE_NEWNET) != 0) childFailure("setns");
        ::execvp(argv[0], argv.data());
        childFailure(argv[0]);
    }
    ::close(out[1]);
    std::string output;
    // waitLimit bounds the whole run, not each read: every poll waits only for the time left.
    auto deadline = std::chrono::steady_clock::now() + waitLimit;
    bool timedOut = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd readable{out[0], POLLIN, 0};
        int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // A poll timeout loops back, and the next pass finds no time left and sets timedOut.
        if (ready <= 0) continue;
        char buffer[4096];
        ssize_t count = ::read(out[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        // End of file means the program closed both outputs, normally by exiting; a read error
        // also ends the loop.
        if (count <= 0) break;
        output.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(out[0]);
    // Killed first, or the blocking waitpid below would wait as long as the program runs.
    if (timedOut) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) fail(arguments[0] + " did not finish in time; it printed: " + output);
    // A death by signal counts as a failure, as a nonzero exit does, and all the output goes into
    // the message.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(arguments[0] + " failed: " + output);
    return output;
}

// Undoes the escapes of avahi-browse's parsable output: "\DDD" is a byte in decimal, "\c" is c.
std::string unescape(std::string_view text) {
    // For "a\032b" the three digits give byte 32, a space, so the result is "a b". "\;" gives ";",
    // and a lone backslash at the end is kept.
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            bytes += text[i];
        } else if (i + 3 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isdigit(static_cast<unsigned char>(text[i + 2])) &&
                   std::isdigit(static_cast<unsigned char>(text[i + 3]))) {
            bytes += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 3))));
            i += 3;
        } else {
            bytes += text[++i];
        }
    }
    return bytes;
}

// The TXT field: entries in double quotes separated by spaces.
std::map<std::string, std::string> parseTxt(std::string_view field) {
    std::map<std::string, std::string> txt;
    std::size_t i = 0;
    // Each pass finds the next opening quote and scans to the closing one. A backslash skips the
    // character after it, so an escaped quote does not end the entry. For "\"a=1\" \"b\"" the
    // result is {a: "1", b: ""}. A repeated key keeps its last value.
    while ((i = field.find('"', i)) != std::string_view::npos) {
        std::size_t end = i + 1;
        while (end < field.size() && field[end] != '"') end += field[end] == '\\' ? 2 : 1;
        std::string entry = unescape(field.substr(i + 1, end - i - 1));
        std::size_t equals = entry.find('=');
        txt[entry.substr(0, equals)] = equals == std::string::npos ? "" : entry.substr(equals + 1);
        // When no closing quote is found, end is at or past the field's end, so the next find
        // returns npos and the loop ends.
        i = end + 1;
    }
    return txt;
}

// A resolved line: "=;iface;proto;name;type;domain;host;address;port;txt"; the TXT field alone may hold
// unescaped ";".
std::optional<AvahiNamespace::Service> parseResolved(std::string_view line) {
    // Splits off just nine fields at the first nine semicolons and leaves the rest in `line` as
    // the TXT field, so semicolons inside it survive. Lines with fewer fields, or any kind but
    // "=", give nullopt.
    std::vector<std::string_view> fields;
    while (fields.size() < 9) {
        std::size_t end = line.find(';');
        if (end == std::string_view::npos) return std::nullopt;
        fields.push_back(line.substr(0, end));
        line.remove_prefix(end + 1);
    }
    if (fields[0] != "=") return std::nullopt;
    AvahiNamespace::Service service;
    // Only the name is unescaped; type, host and address are copied as printed.
    service.name = unescape(fields[3]);
    service.type = fields[4];
    service.host = fields[6];
    service.address = fields[7];
    // stoi throws on a port that is not a number, and the exception leaves browse.
    service.port = std::stoi(std::string(fields[8]));
    service.txt = parseTxt(line);
    return service;
}

fs::path processFolder() {
    // The pid gives each test process its own folder and bus socket, and gives every fixture
    // within one process the same path.
    return fs::temp_directory_path() / ("fernlatch-mdns-" + std::to_string(::getpid()));
}

constexpr char busSocketName[] = "system_bus_socket";

}  // namespace

std::string AvahiNamespace::processBusAddress() {
    // Built from the pid alone, so it is known before any fixture exists and is the same for each
    // fixture.
    return "unix:path=" + (processFolder() / busSocketName).string();
}

AvahiNamespace::AvahiNamespace() {
    if (::geteuid() != 0) {
        fail(
            "the mDNS tests need root (a network namespace and a private /run for avahi-daemon); "
            "run them as root, e.g. through scripts/test");
    }
    folder_ = processFolder();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);  // left by a crashed process of the same id
    // Mode 0700 keeps the folder, socket and configuration to root; mkdir fails if something is
    // still in the way after remove_all.
    if (::mkdir(folder_.c_str(), 0700) != 0) fail("cannot create " + folder_.string() + ": " + errnoText(errno));
    // Everything after the folder exists runs under this try, so any throw removes the folder
    // along with each step already done.
    try {
        network_.emplace();
        writeFile(folder_ / "bus.conf", privateBusConfig("system", folder_ / busSocketName));
        writeFile(folder_ / "avahi-daemon.conf", avahiConfig);
        try {
            bus_.emplace(std::vector<std::string>{"dbus-daemon", "--config-file=" + (folder_ / "bus.conf").string(),
                                                  "--nofork", "--nopidfile", "--print-address"});
        } catch (const std::runtime_error& error) {
            // Rethrown through fail so that the message carries the AvahiNamespace prefix.
            fail(error.what());
        }
        busAddress_ = bus_->firstLine();
        // The bus must be at the one address this process's D-Bus clients keep; --print-address
        // makes it the first line, and a prefix check lets extra text follow the path.
        if (!busAddress_.starts_with(processBusAddress())) fail("dbus-daemon listens at " + busAddress_);
        // Set before startAvahi, so the forked avahi-daemon inherits the private bus address
        // through the environment.
        busScope_.emplace(busAddress_);
        startAvahi();
    } catch (...) {
        tearDown();
        throw;
    }
}

SystemBusScope::SystemBusScope(const std::string& address) {
    // Remembers whether the variable was set at all, so absence comes back as absence and not as
    // an empty value.
    if (const char* previous = ::getenv(busVariable)) saved_ = previous;
    ::setenv(busVariable, address.c_str(), 1);
}

SystemBusScope::~SystemBusScope() {
    if (saved_) {
        ::setenv(busVariable, saved_->c_str(), 1);
    } else {
        ::unsetenv(busVariable);
    }
}

AvahiNamespace::~AvahiNamespace() {
    tearDown();
}

// Undoes construction in reverse: the daemon before the bus it uses, the bus before the variable
// naming it, and the namespace before the folder. Each step copes with never having been reached,
// so the same code serves a half-built constructor and the destructor, and a second call does
// nothing.
void AvahiNamespace::tearDown() {
    stopAvahi();
    bus_.reset();
    busScope_.reset();
    network_.reset();
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
    folder_.clear();
}

void AvahiNamespace::startAvahi() {
    fs::path log = folder_ / "avahi-daemon.log";
    // O_CLOEXEC keeps the log out of the daemon except through the dup2 copies onto stdout and
    // stderr.
    int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (logFd < 0) fail("cannot create " + log.string() + ": " + errnoText(errno));
    std::vector<std::string> arguments{"avahi-daemon",   "--file=" + (folder_ / "avahi-daemon.conf").string(),
                                       "--no-drop-root", "--no-chroot",
                                       "--no-rlimits",   "--no-proc-title"};
    std::vector<char*> argv = argumentVector(arguments);
    // Read before fork. If the parent died before PR_SET_PDEATHSIG took effect, the child sees
    // another parent pid and quits.
    pid_t parent = ::getpid();
    avahi_ = ::fork();
    if (avahi_ < 0) {
        ::close(logFd);
        fail("fork: " + errnoText(errno));
    }
    if (avahi_ == 0) {
        ::dup2(logFd, STDOUT_FILENO);
        ::dup2(logFd, STDERR_FILENO);
        // A test program that dies must not leave the daemon behind.
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) ::_exit(127);
        // Joins the namespace held by network_, which must already be set when startAvahi is
        // called.
        if (::setns(network_->descriptor(), CLONE_NEWNET) != 0) childFailure("setns");
        // A /run of its own: the daemon's pid file and socket meet no other daemon's.
        if (::unshare(CLONE_NEWNS) != 0) childFailure("unshare(CLONE_NEWNS)");
        // Marking every mount private first keeps the tmpfs on /run from spreading into the host's
        // mount namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) childFailure("mount --make-rprivate /");
        if (::mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) childFailure("mount tmpfs /run");
        ::execvp(argv[0], argv.data());
        childFailure("cannot run avahi-daemon (scripts/bootstrap installs it)");
    }
    ::close(logFd);

    bool ended = false;
    // Stops as soon as the ready line is in the log or the daemon has exited; ready is false when
    // neither happened before the polling gave up.
    const bool ready = pollUntil([&] {
        if (daemonLog().find(readyLine) != std::string::npos) return true;
        int status = 0;
        ended = hasExited(avahi_, status);
        return ended;
    });
    if (ended) {
        // The child was reaped by hasExited, so tearDown must not signal this pid again.
        avahi_ = -1;
        fail("avahi-daemon ended while starting: " + daemonLog());
    }
    // A daemon still running at this point is stopped by tearDown in the constructor's catch.
    if (!ready) fail("avahi-daemon did not finish starting: " + daemonLog());
}

void AvahiNamespace::stopAvahi() {
    // avahi_ is -1 before the start and after a stop. Passing 0 or -1 to kill would signal a whole
    // process group or every process, so the check matters.
    if (avahi_ <= 0) return;
    terminate(avahi_);
    avahi_ = -1;
}

std::string AvahiNamespace::daemonLog() const {
    return readFile(folder_ / "avahi-daemon.log");
}

AvahiNamespace::Services AvahiNamespace::browse(std::string_view type) const {
    // --terminate ends the browser after its listing so that runInside returns, and --parsable
    // gives the semicolon lines parsed below.
    std::string output = runInside(network_->descriptor(), {"avahi-browse", "--resolve", "--parsable", "--terminate",
                                                            "--no-db-lookup", std::string(type)});
    Services services;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (auto service = parseResolved(line)) services.push_back(std::move(*service));
    }
    return services;
}

AvahiNamespace::Services AvahiNamespace::waitFor(std::string_view type,
                                                 const std::function<bool(const Services&)>& done) const {
    Services seen;
    // Each pass runs a full browse, and a browse that throws ends the wait. The last result comes
    // back whether or not done ever held, so callers check it themselves.
    pollUntil([&] {
        seen = browse(type);
        return done(seen);
    });
    return seen;
}

}  // namespace fernlatch::testing
