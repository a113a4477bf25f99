// A 1 GiB sparse file through sendOneFile over loopback into a simulated phone that counts and drops
// the bytes, beside the single-core ChaCha20-Poly1305 seal speed measured in the same run.
// Goals: the send reaches at least 60 % of the seal speed, and the sender stays under 64 MiB resident.
//
// The file is read once before the measured sends, so they read it from the page cache.
// The phone runs in a forked child process, so this process's peak resident size (VmHWM, reset before
// each send through /proc/self/clear_refs) is the sender's alone, plus the benchmark's own baseline.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "FernLatchCore/SendTransfer.h"
#include "Platform/Base64.h"
#include "Platform/CoreRuntime.h"
#include "Platform/Crypto/ChaChaPoly.h"
#include "Support/TempHome.h"
#include "SupportCore/SimulatedPhone.h"

using namespace fernlatch;

namespace {

constexpr std::int64_t kFileBytes = std::int64_t{1} << 30;

// The phone's port and key as the child reports them, one line.
struct PhoneProcess {
    pid_t pid = -1;
    int control = -1;  // closing it tells the child to exit
    PeerRecord record;

    PhoneProcess() {
        int report[2];
        int stop[2];
        if (::pipe(report) != 0 || ::pipe(stop) != 0) throw std::runtime_error("pipe failed");
        pid = ::fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0) {
            ::close(report[0]);
            ::close(stop[1]);
            {
                testing::SimulatedPhone phone(testing::SimulatedPhone::Start::now,
                                              testing::SimulatedPhone::FileBytes::discard);
                const std::string line = std::to_string(phone.port()) + " " + phone.publicKeyBase64() + "\n";
                if (::write(report[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(2);
                char byte;
                while (::read(stop[0], &byte, 1) > 0) {
                }
            }
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(stop[0]);
        control = stop[1];
        std::string line;
        char c;
        while (::read(report[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        ::close(report[0]);
        std::istringstream fields(line);
        record.peer_ip = "127.0.0.1";
        fields >> record.peer_port >> record.peer_pubkey;
        if (record.peer_pubkey.empty()) throw std::runtime_error("the phone process did not start");
    }

    ~PhoneProcess() {
        ::close(control);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
};

double peakResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void resetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// MB/s of sealing 1 MiB chunks in place on this thread.
double chachaSealMBps() {
    platform::ChaChaPoly::Key key{1};
    platform::ChaChaPoly::Nonce nonce{};
    Bytes chunk(kSendChunkBytes, 0x5a);
    constexpr int rounds = 512;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        nonce[0] = static_cast<std::uint8_t>(i);
        auto tag = platform::ChaChaPoly::seal(key, nonce, {}, chunk, chunk.data());
        benchmark::DoNotOptimize(tag);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return rounds * static_cast<double>(kSendChunkBytes) / 1e6 / elapsed.count();
}

void SendOneFileLoopback(benchmark::State& state) {
    PhoneProcess phone;
    testing::TempHome home;
    const auto file = home.root() / "sparse.bin";
    { std::ofstream create(file); }
    std::filesystem::resize_file(file, kFileBytes);
    // The first read of a hole makes the file system zero fresh cache pages, which costs more than the
    // send itself; the measured sends read from the page cache, as a recently written file would.
    {
        std::ifstream warm(file, std::ios::binary);
        std::vector<char> buffer(kSendChunkBytes);
        while (warm.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) {
        }
    }
    const auto desktopKey = platform::X25519PrivateKey::generate();
    InFlightJournal journal(home.root() / "inflight.json");
    const Bytes prologue(kFernLatchPrologue.begin(), kFernLatchPrologue.end());

    double peak = 0;
    double seconds = 0;
    double cpu = 0;
    for (auto _ : state) {
        resetPeakResident();
        const auto baseline = peakResidentMiB();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = cpuSeconds();
        const SentFile sent =
            platform::CoreRuntime::shared().spawn(sendOneFile(file, phone.record, desktopKey, journal, prologue)).get();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += cpuSeconds() - cpuStart;
        if (sent.bytesSent != kFileBytes) state.SkipWithError("the phone did not take the whole file");
        peak = std::max(peak, peakResidentMiB());
        // Resident size when the send starts: the benchmark and runtime before any chunk.
        state.counters["baseline_MiB"] = baseline;
    }
    const double sendMBps = static_cast<double>(state.iterations()) * static_cast<double>(kFileBytes) / 1e6 / seconds;
    const double sealMBps = chachaSealMBps();
    state.SetBytesProcessed(state.iterations() * kFileBytes);
    state.SetLabel("the sender alone: the phone drops what arrives; end to end is TransferBench");
    state.counters["send_MBps"] = sendMBps;
    state.counters["chacha_seal_MBps"] = sealMBps;
    state.counters["send_of_seal_pct"] = 100.0 * sendMBps / sealMBps;
    state.counters["sender_peak_MiB"] = peak;
    // Bytes per second of the sender's own processor time: what the send would reach with a core to itself.
    state.counters["send_MB_per_cpu_s"] =
        static_cast<double>(state.iterations()) * static_cast<double>(kFileBytes) / 1e6 / cpu;
}
BENCHMARK(SendOneFileLoopback)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
