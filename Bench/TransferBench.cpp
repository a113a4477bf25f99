// End-to-end transfer speed as a user meets it, against what the machine can do at all. A real sender
// process (sendOneFile from a file) and a real receiver process (a Receiver landing into a folder) move
// files of random bytes, each pinned to its own cores (two apiece by default: a side's connection and its
// file step run side by side); each round alternates with a plain file → TCP → file copy between two
// processes pinned the same way (no framing, no crypto) and with one core of
// ChaCha20-Poly1305 sealing as many bytes. For each file size it prints the median MB/s of each, the
// transfer's ratio to both, and each side's peak resident memory; first, the fixed cost of one transfer
// (an empty file over a fresh connection); last, each smaller size's cost per byte as a multiple of the
// largest's. Each size is sent once before its rounds, untimed.
//
// Goals: on 1 GiB at least 0.95× the plain copy, each side under 32 MiB resident and flat from 1 GiB to
// 4 GiB; 16 MiB files no slower per byte than 1 GiB ones by more than 1.5×.
//
//     TransferBench [--sizes 1M,16M,256M,1G] [--rounds 5] [--folder /dev/shm] [--receiver-cores 2,3]
//                   [--sender-cores 4,5] [--threads N]
//     TransferBench --phones 2 [--slow-sync 30] [--files 20] [--sizes 1M] …
//
// With --phones, it measures instead whether a phone's transfer waits for another's: each of that many
// sending processes (sharing the sender cores) sends --files files of each size one after another, first
// the first phone alone, then all at once, in alternating rounds; it prints each phone's median time per
// file. --slow-sync makes every private-file write of the receiver (a received file's sidecar) take that
// many milliseconds longer, in the step where it syncs, as a slow disk would.
//
// The folder must hold the source and one landed copy of the largest size (tmpfs keeps the disk out of
// the figures). --threads runs both sides on a runtime of N threads instead of the shared one. Landed
// files are deleted between rounds, outside the timing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "FernLatchCore/Receiver.h"
#include "FernLatchCore/SendTransfer.h"
#include "Platform/Base64.h"
#include "Platform/CoreRuntime.h"
#include "Platform/Crypto/ChaChaPoly.h"
#include "Platform/FileDescriptor.h"
#include "Platform/SecureFile.h"
#include "ReportingReceiver.h"

using namespace fernlatch;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kBlock = 1 << 20;

struct Options {
    std::vector<std::int64_t> sizes{1 << 20, 16 << 20, 256 << 20, std::int64_t{1} << 30};
    int rounds = 5;
    fs::path folder = "/dev/shm";
    std::vector<int> receiverCores{2, 3};
    std::vector<int> senderCores{4, 5};
    unsigned threads = 0;  // 0: the shared runtime
    int phones = 0;        // 0: one sender, measuring speed; else that many, measuring waits
    int slowSyncMs = 0;
    int files = 20;
};

std::int64_t parseSize(const std::string& text) {
    std::size_t used = 0;
    const std::int64_t number = std::stoll(text, &used);
    const std::string unit = text.substr(used);
    if (unit.empty()) return number;
    if (unit == "K") return number << 10;
    if (unit == "M") return number << 20;
    if (unit == "G") return number << 30;
    throw std::invalid_argument("unknown size unit in " + text);
}

template <class Parse>
auto parseList(const std::string& text, Parse parse) {
    std::vector<decltype(parse(text))> items;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');) items.push_back(parse(item));
    return items;
}

int parseCore(const std::string& text) {
    return std::stoi(text);
}

std::string coresText(const std::vector<int>& cores) {
    std::string text;
    for (const int core : cores) text += (text.empty() ? "" : ",") + std::to_string(core);
    return text;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const std::string value = argv[i + 1];
        if (flag == "--sizes") {
            options.sizes = parseList(value, parseSize);
        } else if (flag == "--rounds") {
            options.rounds = std::stoi(value);
        } else if (flag == "--folder") {
            options.folder = value;
        } else if (flag == "--receiver-cores") {
            options.receiverCores = parseList(value, parseCore);
        } else if (flag == "--sender-cores") {
            options.senderCores = parseList(value, parseCore);
        } else if (flag == "--threads") {
            options.threads = static_cast<unsigned>(std::stoul(value));
        } else if (flag == "--phones") {
            options.phones = std::stoi(value);
        } else if (flag == "--slow-sync") {
            options.slowSyncMs = std::stoi(value);
        } else if (flag == "--files") {
            options.files = std::stoi(value);
        } else {
            throw std::invalid_argument("unknown option " + flag);
        }
    }
    return options;
}

// The peak resident size since the last reset, from /proc (VmHWM), in MiB.
double peakResidentMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

void resetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void writeRandomFile(const fs::path& path, std::int64_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937_64 random(static_cast<std::uint64_t>(size));
    std::vector<std::uint64_t> block(kBlock / sizeof(std::uint64_t));
    for (std::int64_t at = 0; at < size; at += static_cast<std::int64_t>(kBlock)) {
        for (auto& word : block) word = random();
        const auto count = std::min<std::int64_t>(size - at, static_cast<std::int64_t>(kBlock));
        out.write(reinterpret_cast<const char*>(block.data()), count);
    }
}

// A "landed <bytes> <path>" line: the bytes, after deleting the landed file (its name may hold spaces: a
// name already taken lands as "name 2.bin"). -1 for any other line.
long long removeLanded(const std::string& line) {
    std::istringstream fields(line);
    std::string word;
    long long bytes = -1;
    fields >> word >> bytes;
    if (word != "landed") return -1;
    std::string path;
    std::getline(fields >> std::ws, path);
    fs::remove(path);
    return bytes;
}

// A side's answer to a command; its "error …" line is thrown.
std::string answerOf(const bench::ChildProcess& side) {
    std::string text = side.nextLine();
    if (text.rfind("error ", 0) == 0) throw std::runtime_error(text);
    return text;
}

std::optional<std::string> nextCommand(FILE* commands) {
    char line[4096];
    if (!std::fgets(line, sizeof line, commands)) return std::nullopt;
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

double cpuSeconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ownCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return cpuSeconds(usage);
}

// Answers the commands both engine sides share; false for any other. "reset" starts a measurement;
// "peak" answers the peak resident MiB and the processor seconds (all threads) since.
bool answerCommon(const std::string& command, int answers) {
    static double cpuAtReset = 0;
    if (command == "reset") {
        resetPeakResident();
        cpuAtReset = ownCpuSeconds();
        dprintf(answers, "ok\n");
        return true;
    }
    if (command == "peak") {
        dprintf(answers, "%.1f %.4f\n", peakResidentMiB(), ownCpuSeconds() - cpuAtReset);
        return true;
    }
    return false;
}

template <class T>
std::future<T> spawnOn(platform::CoreRuntime* own, asio::awaitable<T> work) {
    return (own ? *own : platform::CoreRuntime::shared()).spawn(std::move(work));
}

// A disk slow to sync: each private-file write (a received file's sidecar) takes `delay` longer, in the
// step of the write where the sync is. The write's temporary name is where the engine lets a test in.
void slowDownPrivateWrites(std::chrono::milliseconds delay) {
    platform::detail::setTemporarySuffixSourceForTesting([delay] {
        static std::atomic<int> writes{0};
        std::this_thread::sleep_for(delay);
        return std::to_string(::getpid()) + "-" + std::to_string(++writes);
    });
}

// The receiving side: answers "port" at once, then one line per landed file: "landed <bytes> <path>".
void serveReceiver(FILE* commands, int answers, const Options& options, const platform::X25519PrivateKey& key,
                   std::vector<Bytes> senderPublics, const fs::path& folder) {
    std::unique_ptr<platform::CoreRuntime> own;
    if (options.threads > 0) own = std::make_unique<platform::CoreRuntime>(options.threads);
    if (options.slowSyncMs > 0) slowDownPrivateWrites(std::chrono::milliseconds(options.slowSyncMs));
    bench::ReportingReceiver side(key, std::move(senderPublics), folder, answers);
    auto running = spawnOn(own.get(), side.receiver.run(side.callbacks));
    while (const auto command = nextCommand(commands)) answerCommon(*command, answers);
    side.receiver.stop();
    running.wait();
}

// The sending side: "send <path>" answers "sent <bytes>" once sendOneFile returns.
void serveSender(FILE* commands, int answers, const Options& options, const platform::X25519PrivateKey& key,
                 const PeerRecord& peer, const fs::path& folder) {
    std::unique_ptr<platform::CoreRuntime> own;
    if (options.threads > 0) own = std::make_unique<platform::CoreRuntime>(options.threads);
    const InFlightJournal journal(folder / "inflight.json");
    const Bytes prologue(kFernLatchPrologue.begin(), kFernLatchPrologue.end());
    while (const auto command = nextCommand(commands)) {
        if (answerCommon(*command, answers)) continue;
        try {
            const SentFile sent =
                spawnOn(own.get(), sendOneFile(command->substr(5), peer, key, journal, prologue)).get();
            dprintf(answers, "sent %lld\n", static_cast<long long>(sent.bytesSent));
        } catch (const std::exception& error) {
            dprintf(answers, "error %s\n", error.what());
        }
    }
}

struct PlainCopy {
    double seconds = 0;
    double sourceCpu = 0;  // processor seconds of the process that reads the file into the socket
    double sinkCpu = 0;    // and of the one that writes what arrives into a file
};

// The plain copy: one process reads the file into a socket, another the socket into a file, 1 MiB at a time.
PlainCopy plainCopy(const Options& options, const fs::path& source, const fs::path& target) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("plain copy: listen failed");
    }
    const auto copy = [](int from, int to) {
        std::vector<char> buffer(kBlock);
        for (ssize_t count; (count = ::read(from, buffer.data(), buffer.size())) > 0;) {
            for (ssize_t done = 0; done < count;) {
                const ssize_t written = ::write(to, buffer.data() + done, static_cast<std::size_t>(count - done));
                if (written <= 0) ::_exit(1);
                done += written;
            }
        }
    };
    const auto started = Clock::now();
    const pid_t sink = ::fork();
    if (sink == 0) {
        bench::pinTo(options.receiverCores);
        const int connection = ::accept(listener, nullptr, nullptr);
        const int file = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        copy(connection, file);
        ::_exit(::close(file) == 0 ? 0 : 1);
    }
    const pid_t pump = ::fork();
    if (pump == 0) {
        bench::pinTo(options.senderCores);
        const int connection = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(1);
        const int file = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        copy(file, connection);
        ::_exit(0);
    }
    PlainCopy result;
    int pumpStatus = 0;
    int sinkStatus = 0;
    rusage usage{};
    ::wait4(pump, &pumpStatus, 0, &usage);
    result.sourceCpu = cpuSeconds(usage);
    ::wait4(sink, &sinkStatus, 0, &usage);
    result.sinkCpu = cpuSeconds(usage);
    result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    ::close(listener);
    if (pumpStatus != 0 || sinkStatus != 0) throw std::runtime_error("plain copy failed");
    return result;
}

// One core sealing `size` bytes in 1 MiB chunks.
double chachaSeconds(std::int64_t size) {
    const platform::ChaChaPoly::Key key{7};
    platform::ChaChaPoly::Nonce nonce{};
    Bytes chunk(kBlock, 0x5a);
    const auto started = Clock::now();
    for (std::int64_t at = 0; at < size; at += static_cast<std::int64_t>(kBlock)) {
        const auto tag = platform::ChaChaPoly::seal(key, nonce, {}, chunk, chunk.data());
        chunk[0] ^= tag[0];
        ++nonce[0];
    }
    return std::chrono::duration<double>(Clock::now() - started).count();
}

// What one byte of a size cost: wall-clock seconds of the transfer and of the plain copy, and processor
// seconds of the transfer's costlier side.
struct PerByte {
    std::int64_t size = 0;
    double transfer = 0;
    double copy = 0;
    double processor = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string sizeText(std::int64_t size) {
    if (size >= std::int64_t{1} << 30) return std::to_string(size >> 30) + " GiB";
    if (size >= 1 << 20) return std::to_string(size >> 20) + " MiB";
    return std::to_string(size) + " B";
}

// Each smaller size's cost per byte as a multiple of the largest size's: the fixed cost of a transfer and
// whatever the first chunks cost more than later ones, against the same for the plain copy.
void printPerByte(const std::vector<PerByte>& costs) {
    if (costs.size() < 2) return;
    const auto largest = std::max_element(costs.begin(), costs.end(),
                                          [](const PerByte& a, const PerByte& b) { return a.size < b.size; });
    std::printf("\nper byte, as a multiple of %s (goal for 16 MiB: transfer at most 1.5x)\n",
                sizeText(largest->size).c_str());
    for (const PerByte& cost : costs) {
        if (cost.size == largest->size) continue;
        std::printf("%-8s transfer %5.2fx   plain copy %5.2fx   processor time of the costlier side %5.2fx\n",
                    sizeText(cost.size).c_str(), cost.transfer / largest->transfer, cost.copy / largest->copy,
                    cost.processor / largest->processor);
    }
}

class Bench {
public:
    explicit Bench(Options options) : options_(std::move(options)) {
        folder_ = options_.folder / ("fernlatch-transfer-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder_ / "in");
        std::vector<platform::X25519PrivateKey> senderKeys;
        std::vector<Bytes> senderPublics;
        for (int i = 0; i < std::max(options_.phones, 1); ++i) {
            senderKeys.push_back(platform::X25519PrivateKey::generate());
            const auto& raw = senderKeys.back().publicKey().raw();
            senderPublics.emplace_back(raw.begin(), raw.end());
        }
        const auto receiverKey = platform::X25519PrivateKey::generate();
        receiver_.emplace(options_.receiverCores, [&](FILE* commands, int answers) {
            serveReceiver(commands, answers, options_, receiverKey, senderPublics, folder_ / "in");
        });
        PeerRecord peer;
        peer.peer_pubkey = platform::base64Encode(receiverKey.publicKey().raw());
        peer.peer_ip = "127.0.0.1";
        peer.peer_port = static_cast<std::uint16_t>(std::stoi(answerOf(*receiver_)));
        for (std::size_t i = 0; i < senderKeys.size(); ++i) {
            // Each phone keeps its own journal of files in flight.
            const fs::path own = folder_ / ("phone-" + std::to_string(i));
            fs::create_directories(own);
            senders_.push_back(
                std::make_unique<bench::ChildProcess>(options_.senderCores, [&, i, own](FILE* commands, int answers) {
                    serveSender(commands, answers, options_, senderKeys[i], peer, own);
                }));
        }
    }

    ~Bench() {
        // Each side inherited the command pipes of the sides started before it, so a side sees its
        // commands end only once every later one has ended: the last started goes first.
        while (!senders_.empty()) senders_.pop_back();
        receiver_.reset();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // One transfer through the engine: from the command to the sender until both sides are done.
    double transferSeconds(const fs::path& source, std::int64_t size) {
        const auto started = Clock::now();
        senders_[0]->tell("send " + source.string());
        const std::string sent = answerOf(*senders_[0]);
        const std::string landed = answerOf(*receiver_);
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        if (sent != "sent " + std::to_string(size) || removeLanded(landed) != size) {
            throw std::runtime_error("transfer incomplete: " + sent + " / " + landed);
        }
        return seconds;
    }

    void fixedCost() {
        const fs::path empty = folder_ / "empty.bin";
        writeRandomFile(empty, 0);
        std::vector<double> times;
        for (int i = 0; i < 20; ++i) times.push_back(transferSeconds(empty, 0));
        std::printf("fixed cost of one transfer (empty file, fresh connection): median %.2f ms of 20\n\n",
                    median(times) * 1e3);
    }

    PerByte size(std::int64_t size) {
        const fs::path source = folder_ / "source.bin";
        writeRandomFile(source, size);
        // The first transfer of a size grows the buffers each side keeps for its frames, once per process;
        // it is left out, so that the figures below are what every later transfer costs.
        transferSeconds(source, size);
        for (const bench::ChildProcess* side : {&*senders_[0], &*receiver_}) {
            side->tell("reset");
            answerOf(*side);
        }
        std::vector<double> engine, plain, chacha;
        double plainSourceCpu = 0;
        double plainSinkCpu = 0;
        for (int round = 0; round < options_.rounds; ++round) {
            engine.push_back(transferSeconds(source, size));
            const PlainCopy copy = plainCopy(options_, source, folder_ / "plain.bin");
            plain.push_back(copy.seconds);
            plainSourceCpu += copy.sourceCpu;
            plainSinkCpu += copy.sinkCpu;
            fs::remove(folder_ / "plain.bin");
            chacha.push_back(chachaSeconds(std::max<std::int64_t>(size, 64 << 20)) /
                             static_cast<double>(std::max<std::int64_t>(size, 64 << 20)) * static_cast<double>(size));
        }
        double senderPeak = 0;
        double senderCpu = 0;
        double receiverPeak = 0;
        double receiverCpu = 0;
        senders_[0]->tell("peak");
        std::istringstream(answerOf(*senders_[0])) >> senderPeak >> senderCpu;
        receiver_->tell("peak");
        std::istringstream(answerOf(*receiver_)) >> receiverPeak >> receiverCpu;
        fs::remove(source);

        const auto rate = [size](double seconds) { return static_cast<double>(size) / seconds / 1e6; };
        const double transfer = rate(median(engine));
        const double copy = rate(median(plain));
        const double seal = rate(median(chacha));
        std::printf(
            "%-8s transfer %7.0f MB/s   plain copy %7.0f MB/s   ChaCha20-Poly1305 %7.0f MB/s   "
            "transfer/copy %.2f   transfer/AEAD %.2f   peak resident: sender %.1f MiB, receiver %.1f MiB\n",
            sizeText(size).c_str(), transfer, copy, seal, transfer / copy, transfer / seal, senderPeak, receiverPeak);
        // What the bytes cost each side in processor time, all its threads together: the price of the crypto
        // and of handing chunks between threads, and a figure that holds when other work shares the cores
        // and the wall-clock rates above drift.
        const double bytes = static_cast<double>(size) * options_.rounds;
        const double transferBound = std::min(bytes / senderCpu, bytes / receiverCpu) / 1e6;
        const double copyBound = std::min(bytes / plainSourceCpu, bytes / plainSinkCpu) / 1e6;
        std::printf(
            "         MB per processor second: sender %.0f, receiver %.0f; plain copy source %.0f, sink %.0f"
            "   costlier side transfer/copy %.2f\n",
            bytes / senderCpu / 1e6, bytes / receiverCpu / 1e6, bytes / plainSourceCpu / 1e6,
            bytes / plainSinkCpu / 1e6, transferBound / copyBound);
        std::fflush(stdout);
        const double bytesPerRound = static_cast<double>(size);
        return {size, median(engine) / bytesPerRound, median(plain) / bytesPerRound,
                std::max(senderCpu, receiverCpu) / bytes};
    }

    // Whether a phone waits for another: per size, each phone's median time per file when the first
    // sends alone and when all send at once.
    void phonesAtOnce(std::int64_t size) {
        const fs::path source = folder_ / "source.bin";
        writeRandomFile(source, size);
        std::vector<double> alone;
        std::vector<std::vector<double>> together(senders_.size());
        for (int round = 0; round < options_.rounds; ++round) {
            alone.push_back(perFileSeconds(1, source, size)[0]);
            const std::vector<double> each = perFileSeconds(senders_.size(), source, size);
            for (std::size_t phone = 0; phone < each.size(); ++phone) together[phone].push_back(each[phone]);
        }
        fs::remove(source);
        std::printf("%-8s alone %7.1f ms per file   %zu at once:", sizeText(size).c_str(), median(alone) * 1e3,
                    senders_.size());
        double slowest = 0;
        for (std::size_t phone = 0; phone < together.size(); ++phone) {
            std::printf(" phone %zu %7.1f", phone + 1, median(together[phone]) * 1e3);
            slowest = std::max(slowest, median(together[phone]));
        }
        std::printf(" ms per file   slowest/alone %.2f\n", slowest / median(alone));
        std::fflush(stdout);
    }

private:
    // The first `phones` phones each send the file options_.files times in a row, all at once; the time per
    // file of each. Landed files are deleted as they land.
    std::vector<double> perFileSeconds(std::size_t phones, const fs::path& source, std::int64_t size) {
        std::vector<double> seconds(phones);
        std::vector<std::string> failures(phones + 1);
        std::vector<std::thread> sides;
        sides.emplace_back([&] {
            try {
                for (std::size_t i = 0; i < phones * static_cast<std::size_t>(options_.files); ++i) {
                    const std::string landed = answerOf(*receiver_);
                    if (removeLanded(landed) != size) throw std::runtime_error("transfer incomplete: " + landed);
                }
            } catch (const std::exception& error) {
                failures[phones] = error.what();
            }
        });
        for (std::size_t phone = 0; phone < phones; ++phone) {
            sides.emplace_back([&, phone] {
                try {
                    const auto started = Clock::now();
                    for (int file = 0; file < options_.files; ++file) {
                        senders_[phone]->tell("send " + source.string());
                        if (answerOf(*senders_[phone]) != "sent " + std::to_string(size)) {
                            throw std::runtime_error("sent short");
                        }
                    }
                    seconds[phone] = std::chrono::duration<double>(Clock::now() - started).count() / options_.files;
                } catch (const std::exception& error) {
                    failures[phone] = error.what();
                }
            });
        }
        for (auto& side : sides) side.join();
        for (const auto& failure : failures) {
            if (!failure.empty()) throw std::runtime_error(failure);
        }
        return seconds;
    }

    Options options_;
    fs::path folder_;
    std::optional<bench::ChildProcess> receiver_;
    std::vector<std::unique_ptr<bench::ChildProcess>> senders_;
};

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = parseOptions(argc, argv);
        std::printf(
            "TransferBench: %d rounds per size, receiver on cores %s, sender on cores %s, %s, in %s\n\n",
            options.rounds, coresText(options.receiverCores).c_str(), coresText(options.senderCores).c_str(),
            options.threads ? ("runtime of " + std::to_string(options.threads) + " threads").c_str() : "shared runtime",
            options.folder.c_str());
        Bench bench(options);
        if (options.phones > 0) {
            std::printf("%d phones, %d files of each size per phone, private writes %d ms slower on the receiver\n\n",
                        options.phones, options.files, options.slowSyncMs);
            for (const std::int64_t size : options.sizes) bench.phonesAtOnce(size);
            return 0;
        }
        bench.fixedCost();
        std::vector<PerByte> costs;
        for (const std::int64_t size : options.sizes) costs.push_back(bench.size(size));
        printPerByte(costs);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "TransferBench: %s\n", error.what());
        return 1;
    }
}
