// The receive service's own cost of a small file: a phone (SupportCore/PhoneSender) sends 16 KiB files one
// at a time over loopback, each on a connection of its own as phones do, into a Receiver in a child process
// landing on tmpfs (/dev/shm). `receiver_cpu_ms_per_file` is the processor time the receiving process took
// per file, the Noise handshake included. Goal: at most 1 ms in a release build. LinkBench measures the same
// over a link with latency; this one runs in seconds, for profiling the receiver (`perf record -p` on the
// child).
//
// The child is forked before this process starts its runtime, which a forked child would not have.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "ChildProcess.h"
#include "Platform/CoreRuntime.h"
#include "ReportingReceiver.h"
#include "SupportCore/PhoneSender.h"

using namespace fernlatch;

namespace {

constexpr int kFilesPerRound = 500;
constexpr std::size_t kFileBytes = 16 << 10;

void LoopbackSmallFilesFromPhone(benchmark::State& state) {
    const auto folder = std::filesystem::path("/dev/shm") / ("fernlatch-bench-cost-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto phoneKey = platform::X25519PrivateKey::generate();
    const auto desktopKey = platform::X25519PrivateKey::generate();
    // Lines: the port, "landed …" per file, and "cpu <seconds>" for each command line.
    bench::ChildProcess receiver({}, [&](FILE* commands, int lines) {
        bench::ReportingReceiver side(desktopKey, {testing::rawPublicKey(phoneKey)}, folder, lines);
        auto running = platform::CoreRuntime::shared().spawn(side.receiver.run(side.callbacks));
        for (int c = std::fgetc(commands); c != EOF; c = std::fgetc(commands)) {
            if (c == '\n') dprintf(lines, "cpu %.6f\n", bench::processorSeconds());
        }
        side.receiver.stop();
        running.wait();
    });
    const auto port = static_cast<std::uint16_t>(std::stoi(receiver.nextLine()));
    const auto processorSeconds = [&] {
        receiver.tell("cpu");
        const std::string line = receiver.nextLine();
        return std::stod(line.substr(line.find(' ') + 1));
    };
    const Bytes content(kFileBytes, 0x5a);
    double processor = 0;
    int round = 0;
    for (auto _ : state) {
        const double before = processorSeconds();
        for (int index = 0; index < kFilesPerRound; ++index) {
            testing::PhoneSender phone(phoneKey, desktopKey.publicKey(), port);
            testing::PhoneSender::FileToSend file("photo-" + std::to_string(index) + ".jpg", content);
            file.transferId = std::to_string(round) + "-" + std::to_string(index);
            const auto sent = phone.sendFile(file);
            const std::string landed = receiver.nextLine();
            if (!sent.resume || !sent.endedByDesktop || landed.rfind("landed ", 0) != 0) {
                state.SkipWithError(("file not received: " + landed).c_str());
                break;
            }
        }
        processor += processorSeconds() - before;
        state.PauseTiming();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        ++round;
        state.ResumeTiming();
    }
    state.counters["receiver_cpu_ms_per_file"] =
        processor * 1000 / static_cast<double>(std::max<std::int64_t>(1, state.iterations() * kFilesPerRound));
    receiver.closeCommands();
    std::filesystem::remove_all(folder);
}
BENCHMARK(LoopbackSmallFilesFromPhone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
