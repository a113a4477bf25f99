// Loopback transfer speed: sendOneFile delivers a 1 GiB file into a Receiver that lands it on tmpfs
// (/dev/shm), beside single-core ChaCha20-Poly1305 sealing of 1 MiB chunks measured in the same run.
// Goal: the transfer reaches at least half the single-core AEAD speed, since each byte is sealed once
// and opened once on different threads.
//
// The receiver runs in a child process forked before this process starts its runtime, so that the peak
// resident memory of each side is its own: `sender_peak_MiB` is this process, `receiver_peak_MiB` the
// child. Each landed file is deleted between the timed transfers, to keep tmpfs small.
// Bench/TransferBench compares the same path with a plain socket copy, file sizes and memory in detail.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>

#include "ChildProcess.h"
#include "FernLatchCore/Receiver.h"
#include "FernLatchCore/SendTransfer.h"
#include "Platform/Base64.h"
#include "Platform/CoreRuntime.h"
#include "Platform/Crypto/ChaChaPoly.h"
#include "ReportingReceiver.h"

using namespace fernlatch;

namespace {

constexpr std::size_t kChunk = 1'048'576;
constexpr std::int64_t kFileBytes = std::int64_t{1} << 30;

double peakResidentMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

double chachaBytesPerSecond = 0;

void SingleCoreChaCha20Poly1305Seal(benchmark::State& state) {
    const platform::ChaChaPoly::Key key{7};
    platform::ChaChaPoly::Nonce nonce{};
    Bytes chunk(kChunk, 0x5a);
    std::int64_t sealed = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto tag = platform::ChaChaPoly::seal(key, nonce, {}, chunk, chunk.data());
        benchmark::DoNotOptimize(tag);
        ++nonce[0];
        sealed += static_cast<std::int64_t>(kChunk);
    }
    chachaBytesPerSecond =
        static_cast<double>(sealed) / std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.SetBytesProcessed(sealed);
}
BENCHMARK(SingleCoreChaCha20Poly1305Seal);

// The receiving side in its own process: reports its port, then "landed" per file, and finally its peak
// resident memory, one line each; it stops when its commands close.
class ReceiverProcess {
public:
    ReceiverProcess(const platform::X25519PrivateKey& receiverKey, const platform::X25519PrivateKey& senderKey,
                    const std::filesystem::path& folder)
        : child_({},
                 [&](FILE* commands, int lines) {
                     const Bytes senderPublic(senderKey.publicKey().raw().begin(), senderKey.publicKey().raw().end());
                     bench::ReportingReceiver side(receiverKey, {senderPublic}, folder, lines);
                     auto running = platform::CoreRuntime::shared().spawn(side.receiver.run(side.callbacks));
                     while (std::fgetc(commands) != EOF) {
                     }
                     side.receiver.stop();
                     running.wait();
                     dprintf(lines, "peak %.1f\n", peakResidentMiB());
                 }),
          port_(static_cast<std::uint16_t>(std::stoi(child_.nextLine()))) {}

    std::uint16_t port() const { return port_; }

    std::string nextLine() const { return child_.nextLine(); }

    // Ends the service and returns the child's peak resident memory in MiB.
    double finish() {
        child_.closeCommands();
        for (std::string line = nextLine();; line = nextLine()) {
            if (line.rfind("peak ", 0) == 0) return std::stod(line.substr(5));
        }
    }

private:
    bench::ChildProcess child_;
    std::uint16_t port_ = 0;
};

void LoopbackSendOneFileIntoReceiver(benchmark::State& state) {
    const auto folder = std::filesystem::path("/dev/shm") / ("fernlatch-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "in");
    const auto source = folder / "big.bin";
    {
        std::ofstream out(source, std::ios::binary);
        Bytes block(kChunk);
        for (std::int64_t at = 0; at < kFileBytes; at += static_cast<std::int64_t>(kChunk)) {
            for (std::size_t i = 0; i < block.size(); i += 64) block[i] = static_cast<std::uint8_t>(at >> 20);
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
        }
    }
    const auto senderKey = platform::X25519PrivateKey::generate();
    const auto receiverKey = platform::X25519PrivateKey::generate();
    ReceiverProcess receiver(receiverKey, senderKey, folder / "in");

    PeerRecord peer;
    peer.peer_pubkey = platform::base64Encode(receiverKey.publicKey().raw());
    peer.peer_ip = "127.0.0.1";
    peer.peer_port = receiver.port();
    const InFlightJournal journal(folder / "inflight.json");
    const Bytes prologue(kFernLatchPrologue.begin(), kFernLatchPrologue.end());

    double seconds = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        auto sent = platform::CoreRuntime::shared().spawn(sendOneFile(source, peer, senderKey, journal, prologue));
        const SentFile result = sent.get();
        const std::string landed = receiver.nextLine();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const std::string expected = "landed " + std::to_string(kFileBytes) + " ";
        if (landed.rfind(expected, 0) != 0 || result.bytesSent != kFileBytes) {
            state.SkipWithError(("transfer incomplete: " + landed).c_str());
            break;
        }
        state.PauseTiming();
        std::filesystem::remove(landed.substr(expected.size()));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
    state.counters["sender_peak_MiB"] = peakResidentMiB();
    state.counters["receiver_peak_MiB"] = receiver.finish();
    if (chachaBytesPerSecond > 0) {
        state.counters["fraction_of_chacha"] =
            static_cast<double>(state.iterations() * kFileBytes) / seconds / chachaBytesPerSecond;
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(LoopbackSendOneFileIntoReceiver)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
