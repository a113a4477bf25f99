#include "OstrelReports/CrashDiagnostics.h"

#include <execinfo.h>
#include <fcntl.h>
#include <linux/limits.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>
#include <system_error>

#include "OstrelReports/FileDates.h"
#include "Platform/Json.h"
#include "Platform/SecureFile.h"

namespace ostrel::reports {

namespace fs = std::filesystem;
using fernlatch::platform::SecureFile;

namespace {

// ---- State of the handler. Everything it touches is static, sized up front and filled before the
// handler is installed; the handler itself only reads it and writes into the scratch buffers.

constexpr std::array<int, 5> fatalSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t maxFrames = 64;
// A frame takes at most this much of the diagnostic (an escaped path can grow sixfold), so that the
// closing brackets always fit and the file is whole JSON.
constexpr std::size_t maxImagePath = 512;
constexpr std::size_t frameRoom = 6 * maxImagePath + 128;

struct HandlerState {
    std::array<char, PATH_MAX> folder{};
    std::array<char, 4096> identity{};  // {"app":…,"version":… without the closing brace
    std::array<struct sigaction, fatalSignals.size()> previous{};
    std::atomic<pid_t> writer{0};  // the thread that writes the diagnostic
    // Where the writer got to, for a fault inside the handler: while `building`, the first `whole` bytes
    // of the diagnostic end on a complete member or frame and only the closing brackets are missing.
    std::atomic<bool> building{false};
    std::atomic<std::size_t> whole{0};
    std::array<char, PATH_MAX + 64> temporary{};
    std::array<char, PATH_MAX + 64> finished{};
};

HandlerState handlerState;
std::array<char, 64 * 1024> alternateStack;
std::array<char, 256 * 1024> mapsText;       // /proc/self/maps at the time of the crash
std::array<char, 64 * 1024> diagnosticText;  // the diagnostic being written
std::array<void*, maxFrames> frames;

// ---- Async-signal-safe text building: no allocation, no locale, no stdio.

class SignalSafeText {
public:
    SignalSafeText(char* buffer, std::size_t capacity, std::size_t size = 0)
        : buffer_(buffer), capacity_(capacity), size_(size) {}

    SignalSafeText& raw(const char* text, std::size_t length) {
        for (std::size_t i = 0; i < length && size_ < capacity_; ++i) buffer_[size_++] = text[i];
        return *this;
    }

    SignalSafeText& raw(const char* text) { return raw(text, std::strlen(text)); }

    SignalSafeText& decimal(long long value) {
        if (value < 0) raw("-");
        unsigned long long magnitude =
            value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
        char digits[24];
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        while (count > 0) raw(&digits[--count], 1);
        return *this;
    }

    // "0x" and lower-case hexadecimal digits, quoted as a JSON string.
    SignalSafeText& hexString(std::uintptr_t value) {
        char digits[2 * sizeof value];
        std::size_t count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value & 0xf];
            value >>= 4;
        } while (value != 0);
        raw("\"0x");
        while (count > 0) raw(&digits[--count], 1);
        return raw("\"");
    }

    SignalSafeText& jsonString(const char* text, std::size_t length) {
        raw("\"");
        for (std::size_t i = 0; i < length; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c == '"' || c == '\\') {
                const char escaped[2] = {'\\', static_cast<char>(c)};
                raw(escaped, 2);
            } else if (c < 0x20) {
                const char escaped[6] = {'\\', 'u', '0', '0', "0123456789abcdef"[c >> 4], "0123456789abcdef"[c & 0xf]};
                raw(escaped, 6);
            } else {
                raw(text + i, 1);
            }
        }
        return raw("\"");
    }

    std::size_t size() const { return size_; }

private:
    char* buffer_;
    std::size_t capacity_;
    std::size_t size_;
};

const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "unknown";
    }
}

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

std::size_t readProcessMaps() {
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::size_t size = 0;
    while (size < mapsText.size()) {
        const ssize_t count = ::read(fd, mapsText.data() + size, mapsText.size() - size);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        size += static_cast<std::size_t>(count);
    }
    ::close(fd);
    return size;
}

// Reads hexadecimal digits at text[at…] up to `end`; moves `at` past them.
std::uintptr_t parseHex(const char* text, std::size_t& at, std::size_t end) {
    std::uintptr_t value = 0;
    for (; at < end; ++at) {
        const char c = text[at];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            break;
        }
        value = value << 4 | static_cast<std::uintptr_t>(digit);
    }
    return value;
}

struct Mapping {
    std::uintptr_t offset = 0;  // of `address` in the mapped file
    const char* path = nullptr;
    std::size_t pathLength = 0;
};

// The executable mapping that holds `address`, from lines "start-end perms offset dev inode path".
bool findMapping(std::size_t mapsSize, std::uintptr_t address, Mapping& found) {
    const char* text = mapsText.data();
    std::size_t lineStart = 0;
    while (lineStart < mapsSize) {
        std::size_t lineEnd = lineStart;
        while (lineEnd < mapsSize && text[lineEnd] != '\n') ++lineEnd;
        std::size_t at = lineStart;
        const std::uintptr_t start = parseHex(text, at, lineEnd);
        ++at;  // '-'
        const std::uintptr_t end = parseHex(text, at, lineEnd);
        ++at;  // ' '
        const bool executable = at + 2 < lineEnd && text[at + 2] == 'x';
        at += 5;  // "r-xp "
        const std::uintptr_t fileOffset = parseHex(text, at, lineEnd);
        if (executable && address >= start && address < end) {
            // Skip the device and the inode, then the padding before the path.
            for (int field = 0; field < 2; ++field) {
                while (at < lineEnd && text[at] == ' ') ++at;
                while (at < lineEnd && text[at] != ' ') ++at;
            }
            while (at < lineEnd && text[at] == ' ') ++at;
            found = {address - start + fileOffset, text + at, lineEnd - at};
            return true;
        }
        lineStart = lineEnd + 1;
    }
    return false;
}

// Writes the first `size` bytes of the diagnostic to the temporary file, flushes it and renames it into
// place; a file that could not be flushed is removed.
void storeDiagnostic(std::size_t size) {
    const int fd = ::open(handlerState.temporary.data(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    writeAll(fd, diagnosticText.data(), size);
    const bool flushed = ::fsync(fd) == 0;
    ::close(fd);
    if (flushed)
        ::rename(handlerState.temporary.data(), handlerState.finished.data());
    else
        ::unlink(handlerState.temporary.data());
}

void writeDiagnostic(int signal, const siginfo_t* info) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const pid_t pid = ::getpid();
    SignalSafeText(handlerState.temporary.data(), handlerState.temporary.size() - 1)
        .raw(handlerState.folder.data())
        .raw("/.crash-")
        .decimal(pid)
        .raw(".tmp");
    SignalSafeText(handlerState.finished.data(), handlerState.finished.size() - 1)
        .raw(handlerState.folder.data())
        .raw("/")
        .decimal(now.tv_sec)
        .raw("-")
        .decimal(pid)
        .raw(".json");

    SignalSafeText text(diagnosticText.data(), diagnosticText.size());
    text.raw(handlerState.identity.data());
    text.raw(",\"pid\":").decimal(pid);
    text.raw(",\"thread\":").decimal(::gettid());
    text.raw(",\"time\":").decimal(now.tv_sec);
    text.raw(",\"signal\":").decimal(signal);
    text.raw(",\"signalName\":\"").raw(signalName(signal)).raw("\"");
    text.raw(",\"code\":").decimal(info != nullptr ? info->si_code : 0);
    text.raw(",\"address\":").hexString(info != nullptr ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0);
    text.raw(",\"frames\":[");
    handlerState.whole = text.size();
    handlerState.building = true;
    // The unwinder reads the crashed stack, which may be broken: from here on a fault is expected.
    const int frameCount = ::backtrace(frames.data(), static_cast<int>(frames.size()));
    const std::size_t mapsSize = readProcessMaps();
    for (int i = 0; i < frameCount && text.size() + frameRoom < diagnosticText.size(); ++i) {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[static_cast<std::size_t>(i)]);
        text.raw(i == 0 ? "{\"address\":" : ",{\"address\":").hexString(address);
        if (Mapping mapping; findMapping(mapsSize, address, mapping)) {
            text.raw(",\"image\":").jsonString(mapping.path, std::min(mapping.pathLength, maxImagePath));
            text.raw(",\"offset\":").hexString(mapping.offset);
        }
        text.raw("}");
        handlerState.whole = text.size();
    }
    if (!handlerState.building.exchange(false)) return;  // a fault in between stored what there was
    text.raw("]}\n");
    storeDiagnostic(text.size());
}

// The writer faulted inside the handler: the diagnostic is closed after its last whole frame, says so,
// and is stored. Once storing has begun nothing more is tried.
void storeAfterFault(int signal) {
    if (!handlerState.building.exchange(false)) return;
    SignalSafeText text(diagnosticText.data(), diagnosticText.size(), handlerState.whole);
    text.raw("],\"handlerFault\":").decimal(signal).raw("}\n");
    storeDiagnostic(text.size());
}

// Puts back the dispositions found at installation (an ignored fatal signal becomes the default action).
void restorePreviousDispositions() {
    for (std::size_t i = 0; i < fatalSignals.size(); ++i) {
        struct sigaction previous = handlerState.previous[i];
        if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) previous.sa_handler = SIG_DFL;
        ::sigaction(fatalSignals[i], &previous, nullptr);
    }
}

// Installed without SA_RESETHAND and with SA_NODEFER, so that a second fault, on another thread or inside
// the handler itself, comes here too instead of ending the process before anything was stored.
void handleFatalSignal(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    pid_t expected = 0;
    const pid_t self = ::gettid();
    if (handlerState.writer.compare_exchange_strong(expected, self)) {
        writeDiagnostic(signal, info);
    } else if (expected == self) {
        storeAfterFault(signal);
    } else {
        for (;;) ::pause();  // another thread is writing; it ends the process
    }
    restorePreviousDispositions();
    // A fault of the program's own code happens again when the handler returns and then meets the
    // restored disposition; a signal that was sent (abort, kill) must be sent again.
    if (info == nullptr || info->si_code <= 0) ::raise(signal);
    errno = savedErrno;
}

void installAlternateStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // the thread has one
    stack_t stack{};
    stack.ss_sp = alternateStack.data();
    stack.ss_size = alternateStack.size();
    ::sigaltstack(&stack, nullptr);
}

void installHandler(const fs::path& folder, const std::string& identity) {
    const std::string folderText = folder.string();
    if (folderText.size() >= handlerState.folder.size() || identity.size() >= handlerState.identity.size()) return;
    std::copy(folderText.begin(), folderText.end(), handlerState.folder.begin());
    std::copy(identity.begin(), identity.end(), handlerState.identity.begin());
    // The first backtrace() loads the unwinder, which allocates: never let that happen in the handler.
    ::backtrace(frames.data(), 1);
    installAlternateStack();
    for (std::size_t i = 0; i < fatalSignals.size(); ++i) {
        struct sigaction action {};
        action.sa_sigaction = handleFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(fatalSignals[i], &action, &handlerState.previous[i]);
    }
}

// True for the name of a handler's temporary file, ".crash-<pid>.tmp", whose process has ended or is this
// one: it will never be finished.
bool isStrayTemporary(const std::string& name) {
    constexpr std::string_view prefix = ".crash-";
    constexpr std::string_view suffix = ".tmp";
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return false;
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    return pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH);
}

}  // namespace

CrashDiagnostics::CrashDiagnostics(fs::path folder, const Config& config) : folder_(std::move(folder)) {
    const nlohmann::json names = {{"app", config.appName},
                                  {"version", config.version},
                                  {"build", config.build},
                                  {"os", Config::osVersion()},
                                  {"model", Config::model()}};
    identity_ = fernlatch::platform::jsonCompact(names);
    identity_.pop_back();  // the closing brace: the handler appends the crash's own members
}

void CrashDiagnostics::startRecording() {
    static std::once_flag installed;
    std::call_once(installed, [this] {
        try {
            SecureFile::ensurePrivateDirectory(folder_);
        } catch (const fernlatch::platform::FileError&) {
            return;  // nowhere to leave a diagnostic
        }
        installHandler(folder_, identity_);
    });
}

std::vector<DiagnosticPayload> CrashDiagnostics::pastPayloads() {
    struct Found {
        fs::path file;
        std::chrono::system_clock::time_point time;
    };
    std::vector<Found> found;
    std::error_code error;
    for (fs::directory_iterator entry(folder_, error), end; !error && entry != end; entry.increment(error)) {
        const fs::path& file = entry->path();
        if (isStrayTemporary(file.filename().string())) {
            std::error_code ignored;
            fs::remove(file, ignored);
            continue;
        }
        std::error_code typeError;
        if (file.extension() != ".json" || entry->symlink_status(typeError).type() != fs::file_type::regular) continue;
        if (auto time = modificationDate(file)) found.push_back({file, *time});
    }
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.time != b.time ? a.time < b.time : a.file < b.file; });
    handedOver_.clear();
    std::vector<DiagnosticPayload> payloads;
    for (const Found& each : found) {
        try {
            payloads.push_back({{SecureFile::readAll(each.file)}, each.time});
            handedOver_.push_back(each.file);
        } catch (const fernlatch::platform::FileError&) {
        }
    }
    return payloads;
}

fernlatch::Bytes CrashDiagnostics::withHomeAsTilde(fernlatch::ByteView diagnostic, const fs::path& home) {
    std::string folder = home.lexically_normal().string();
    while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
    const std::string_view text = fernlatch::asText(diagnostic);
    if (folder.size() <= 1) return fernlatch::toBytes(text);  // no home, or "/": nothing to hide
    // The folder as the diagnostic's JSON writes it, after the opening quotation mark.
    const std::string quoted = nlohmann::json(folder).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::string_view opening = std::string_view(quoted).substr(0, quoted.size() - 1);
    std::string result;
    std::size_t at = 0;
    for (std::size_t found; (found = text.find(opening, at)) != std::string_view::npos;) {
        const std::size_t after = found + opening.size();
        const bool whole = after < text.size() && (text[after] == '/' || text[after] == '"');
        result += text.substr(at, found - at);
        result += whole ? std::string_view("\"~") : opening;
        at = after;
    }
    result += text.substr(at);
    return fernlatch::toBytes(result);
}

std::vector<std::string> CrashDiagnostics::images(fernlatch::ByteView diagnostic) {
    const nlohmann::json parsed = nlohmann::json::parse(diagnostic.begin(), diagnostic.end(), nullptr, false);
    std::vector<std::string> found;
    if (!parsed.is_object() || !parsed.contains("frames") || !parsed["frames"].is_array()) return found;
    for (const nlohmann::json& frame : parsed["frames"]) {
        if (!frame.is_object() || !frame.contains("image") || !frame["image"].is_string()) continue;
        const std::string& image = frame["image"].get_ref<const std::string&>();
        if (std::find(found.begin(), found.end(), image) == found.end()) found.push_back(image);
    }
    return found;
}

void CrashDiagnostics::discardPastPayloads(const std::vector<std::size_t>& stored) {
    for (std::size_t position : stored) {
        if (position >= handedOver_.size()) continue;
        std::error_code ignored;
        fs::remove(handedOver_[position], ignored);
    }
    handedOver_.clear();
}

}  // namespace ostrel::reports
