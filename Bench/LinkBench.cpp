// Many files over a link with latency, as a user with a folder of photos meets it, in both directions: a
// sender process and a receiver process, each in a network namespace of its own, joined by a delay line in
// this process (two TUN devices whose packets it carries across after half the round trip each way; the
// kernel here has no packet scheduler that delays). The receiver process is the desktop's receive service
// (a Receiver landing on tmpfs, or --folder), the sender process plays the other side.
//
// Desktop to phone: for each round trip it sends every set through the engine's batch sender (the send
// job's way: several files at once, each on its own connection), then as one tar stream over one TCP
// connection of the same link, and prints the times, the ratio and the round trips per file. It sends each
// set through the batch once more with a clipboard text sent once the batch holds its connections to the
// phone, and prints how long the text took to land (it waits for one of them: the receive service admits
// eight connections of one key at once). It also sends one 2 MiB file alone, through the batch and through
// the one-file sender.
//
// Phone to desktop: a phone (SupportCore/PhoneSender, the protocol as a phone speaks it) sends every set to
// the receive service, one file at a time and eight at once, each file on a connection of its own that it
// ends after the desktop has closed it, with Nagle's algorithm on (as phones that do not set TCP_NODELAY
// have it) and off; beside them the tar stream and the floor, one at a time and eight at once. It prints the
// round trips per file (amortised over the files at once), the receive service's processor time per
// received file, and how many acknowledgements its side held back until the delayed-acknowledgement timer
// sent them, per file (each one a wait of 40 ms or more for a phone whose small message waits behind it).
//
// The floor: each file's bytes on a fresh TCP connection of its own, one at a time or as many at once as a
// phone admits from one key, with no handshake, no offer and no landing, each ended by the far side's
// close. A sender that keeps one file per connection, as the wire protocol does, can't beat it; what is
// left between the floor and the tar stream is TCP's slow start on every fresh connection.
//
// Goals: desktop to phone at 40 ms at most 1 round trip per file, amortised, for both sets; at 10 ms,
// 200 × 2 MiB within 1.5× the tar stream. Phone to desktop at 10 ms: 16 KiB files one at a time within 5
// round trips a file, eight at once within 1 amortised; at most 1 ms of the service's processor time a file
// (a release build).
//
//     LinkBench [--rtts 0.4,2,10,40] [--folder /dev/shm] [--in-flight 4] [--directions send,receive]
//               [--sets small,large] (as root: it makes namespaces)
//
// --in-flight sets how many files the batch keeps under way (the program's own number by default);
// --directions leaves one direction out (the phone's files one at a time take about 20 minutes at 40 ms),
// --sets one of the sets (small: 2,000 × 16 KiB, large: 200 × 2 MiB).
//
// Everything it makes (namespaces, devices, files) is removed on the way out. Only the two namespaces'
// own addresses are ever connected to.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "DelayedLink.h"
#include "FernLatchCore/ActiveTransfers.h"
#include "FernLatchCore/NoiseXX.h"
#include "FernLatchCore/OneOff.h"
#include "FernLatchCore/PhoneConnections.h"
#include "FernLatchCore/Receiver.h"
#include "FernLatchCore/SendBatch.h"
#include "LinkSides.h"
#include "Platform/Base64.h"
#include "Platform/CoreRuntime.h"
#include "SupportCore/PhoneSender.h"
#include "SupportCore/TcpCounters.h"

using namespace fernlatch;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench::emptyFolder;
using bench::enter;
using bench::filesIn;
using bench::kReceiverAddress;
using bench::kSenderAddress;
using bench::readLine;
using bench::run;
using bench::sendAsPhone;
using bench::sendEach;
using bench::Set;
using bench::Tally;
using bench::writeSet;
using bench::writeSets;

constexpr std::uint16_t kTarPort = 40'123;
constexpr std::uint16_t kBarePort = 40'124;
// What a phone admits at once from one key, as our own receiver does.
constexpr std::size_t kPhoneConnectionLimit = Receiver::maxConnectionsPerKey;

sockaddr_in receiverAddress(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, kReceiverAddress.c_str(), &address.sin_addr);
    return address;
}

// Reads until the far side has nothing more to say.
void drain(int connection) {
    std::vector<char> buffer(1 << 20);
    while (::read(connection, buffer.data(), buffer.size()) > 0) {
    }
}

// Each file on a bare connection of its own, `atOnce` at a time.
int sendBare(const std::vector<fs::path>& files, std::size_t atOnce) {
    return sendEach(files, atOnce, [](std::size_t, const fs::path&, const Bytes& bytes) {
        const int connection = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = receiverAddress(kBarePort);
        const bool sent =
            ::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()) &&
            ::shutdown(connection, SHUT_WR) == 0;
        if (sent) drain(connection);
        ::close(connection);
        return sent;
    });
}

// The batch of the files in `folder`, and, when `withText`, a clipboard text sent once the batch holds as many
// connections to the phone as it keeps files under way; answers how many files went, the last error and how
// long the text took.
struct BatchRun {
    int sent = 0;
    std::string error = "-";
    double textSeconds = 0;
};
BatchRun sendBatchOf(const fs::path& folder, const PeerRecord& phone, const platform::X25519PrivateKey& key,
                     const Bytes& prologue, const fs::path& journal, std::size_t inFlight, bool withText) {
    Tally tally;
    auto batch = platform::CoreRuntime::shared().spawn(
        sendBatch(filesIn(folder), phone, key, prologue, InFlightJournal(journal), tally,
                  {.filesInFlight = inFlight, .timings = {}, .cancel = {}, .wake = FcmWake::defaultSettings()}));
    BatchRun run;
    if (withText) {
        const PhoneConnections& phones = PhoneConnections::shared();
        while (phones.connections(phone.peer_pubkey) < inFlight &&
               batch.wait_for(std::chrono::milliseconds(1)) == std::future_status::timeout) {
        }
        const TransportMessage text = transport::Clipboard{"sent during the batch", "text/plain"};
        const auto start = Clock::now();
        platform::CoreRuntime::shared().spawn(sendOneOff(text, phone, key, prologue)).get();
        run.textSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    batch.get();
    run.sent = tally.sent;
    if (tally.failed > 0) run.error = tally.lastError;
    return run;
}

// The sender: "batch <folder>", "batch-text <folder>", "one <file>", "bare <at once> <folder>", "tar
// <folder>", "phone <at once> <nagle|nodelay> <folder>"; answers "<seconds> <sent> <error>", and for
// batch-text "<seconds> <sent> <text seconds> <error>".
void serveSender(FILE* commands, int lines, const std::string& ns, const platform::X25519PrivateKey& key,
                 const fs::path& journal, std::size_t inFlight) {
    enter(ns);
    const PeerRecord phone = [&] {
        PeerRecord record;
        record.peer_pubkey = readLine(commands);
        record.peer_ip = kReceiverAddress;
        record.peer_port = static_cast<std::uint16_t>(std::stoi(readLine(commands)));
        return record;
    }();
    const Bytes prologue(kFernLatchPrologue.begin(), kFernLatchPrologue.end());
    int rounds = 0;  // each phone's round sends its files under transfer ids of its own
    for (std::string command = readLine(commands); !command.empty(); command = readLine(commands)) {
        std::istringstream words(command);
        std::string what;
        std::size_t atOnce = 0;
        std::string nagle;
        words >> what;
        if (what == "bare" || what == "phone") words >> atOnce;
        if (what == "phone") words >> nagle;
        std::string rest;
        std::getline(words >> std::ws, rest);
        const fs::path path = rest;
        const auto start = Clock::now();
        int sent = 0;
        std::string error = "-";
        std::optional<double> textSeconds;
        try {
            if (what == "batch" || what == "batch-text") {
                const BatchRun run = sendBatchOf(path, phone, key, prologue, journal, inFlight, what == "batch-text");
                sent = run.sent;
                error = run.error;
                if (what == "batch-text") textSeconds = run.textSeconds;
            } else if (what == "bare") {
                sent = sendBare(filesIn(path), atOnce);
            } else if (what == "phone") {
                sent = sendAsPhone(filesIn(path), {atOnce, nagle == "nagle"}, key, phone, std::to_string(++rounds));
            } else if (what == "one") {
                platform::CoreRuntime::shared()
                    .spawn(sendOneFile(path, phone, key, InFlightJournal(journal), prologue))
                    .get();
                sent = 1;
            } else {
                run("bash -c 'tar -c -C " + path.string() + " . > /dev/tcp/" + kReceiverAddress + "/" +
                    std::to_string(kTarPort) + "'");
                sent = 1;
            }
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (textSeconds) {
            dprintf(lines, "%.3f %d %.3f %s\n", seconds, sent, *textSeconds, error.c_str());
        } else {
            dprintf(lines, "%.3f %d %s\n", seconds, sent, error.c_str());
        }
    }
}

int listenOn(std::uint16_t port, int backlog) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const sockaddr_in address = receiverAddress(port);
    ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::listen(listener, backlog);
    return listener;
}

// Takes `files` connections, each read to its end and then closed; says "listening", then "done".
void receiveBare(int lines, int files) {
    const int listener = listenOn(kBarePort, static_cast<int>(kPhoneConnectionLimit));
    dprintf(lines, "listening\n");
    std::vector<std::thread> connections;
    for (int i = 0; i < files; ++i) {
        const int connection = ::accept(listener, nullptr, nullptr);
        connections.emplace_back([connection] {
            drain(connection);
            ::close(connection);
        });
    }
    ::close(listener);
    for (std::thread& connection : connections) connection.join();
    dprintf(lines, "done\n");
}

// The receiver: a Receiver for the sender's key, landing into `folder`; answers its port. "tar <folder>"
// takes one tar stream into the folder and answers "done" once tar has written everything; "bare <count>"
// takes that many bare connections; "cpu" answers the processor seconds the process has taken, "acks" the
// acknowledgements its namespace has delayed.
void serveReceiver(FILE* commands, int lines, const std::string& ns, const platform::X25519PrivateKey& key,
                   const Bytes& senderPublic, const fs::path& folder) {
    enter(ns);
    ActiveTransfers transfers;
    Receiver receiver({.staticKey = key,
                       .expectedPeerPubkeys = {senderPublic},
                       .downloadsDir = folder,
                       .prologue = Bytes(kFernLatchPrologue.begin(), kFernLatchPrologue.end()),
                       .transfers = transfers},
                      0);
    ReceiverCallbacks callbacks;
    callbacks.onListening = [lines](std::uint16_t port) { dprintf(lines, "%u\n", port); };
    auto running = platform::CoreRuntime::shared().spawn(receiver.run(callbacks));
    for (std::string command = readLine(commands); !command.empty(); command = readLine(commands)) {
        const std::string what = command.substr(0, command.find(' '));
        const std::string argument = command.substr(command.find(' ') + 1);
        if (what == "bare") {
            receiveBare(lines, std::stoi(argument));
            continue;
        }
        if (what == "cpu") {
            dprintf(lines, "%.6f\n", bench::processorSeconds());
            continue;
        }
        if (what == "acks") {
            dprintf(lines, "%lld\n", testing::tcpExtCounter("DelayedACKs"));
            continue;
        }
        const fs::path into = argument;
        const int listener = listenOn(kTarPort, 1);
        dprintf(lines, "listening\n");
        const int connection = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        FILE* tar = ::popen(("tar -x -C " + into.string()).c_str(), "w");
        std::vector<char> buffer(1 << 20);
        for (ssize_t count; (count = ::read(connection, buffer.data(), buffer.size())) > 0;) {
            std::fwrite(buffer.data(), 1, static_cast<std::size_t>(count), tar);
        }
        ::close(connection);
        ::pclose(tar);
        dprintf(lines, "done\n");
    }
    receiver.stop();
    try {
        running.get();
    } catch (const std::exception&) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<double> rtts{0.4, 2, 10, 40};
    fs::path base = "/dev/shm";
    std::size_t inFlight = kFilesInFlight;
    bool toPhone = true;
    bool fromPhone = true;
    std::string setNames = "small,large";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--rtts") {
            rtts = bench::roundTrips(argv[i + 1]);
        } else if (flag == "--folder") {
            base = argv[i + 1];
        } else if (flag == "--in-flight") {
            inFlight = std::stoul(argv[i + 1]);
        } else if (flag == "--sets") {
            setNames = argv[i + 1];
        } else if (flag == "--directions") {
            const std::string directions = argv[i + 1];
            toPhone = directions.find("send") != std::string::npos;
            fromPhone = directions.find("receive") != std::string::npos;
        } else {
            std::cerr << "unknown option " << flag << "\n";
            return 2;
        }
    }
    if (!bench::runsAsRoot("LinkBench")) return 2;
    const std::string tag = std::to_string(::getpid());
    const fs::path work = base / ("linkbench-" + tag);
    try {
        std::mt19937_64 random(7);
        const std::vector<Set> sets = writeSets(work, setNames, random);
        writeSet(work / "single", 1, 2 << 20, random);
        const fs::path landed = work / "landed";
        emptyFolder(landed);

        bench::LinkEnd senderEnd("flsend" + tag, "fls" + tag, kSenderAddress, kReceiverAddress);
        bench::LinkEnd receiverEnd("flrecv" + tag, "flr" + tag, kReceiverAddress, kSenderAddress);
        const auto senderKey = platform::X25519PrivateKey::generate();
        const auto receiverKey = platform::X25519PrivateKey::generate();
        const Bytes senderPublic(senderKey.publicKey().raw().begin(), senderKey.publicKey().raw().end());
        bench::ChildProcess receiver({}, [&](FILE* commands, int lines) {
            serveReceiver(commands, lines, receiverEnd.ns(), receiverKey, senderPublic, landed);
        });
        bench::ChildProcess sender({}, [&](FILE* commands, int lines) {
            serveSender(commands, lines, senderEnd.ns(), senderKey, work / "inflight.json", inFlight);
        });
        bench::DelayLine line(senderEnd.fd(), receiverEnd.fd());
        const std::string port = receiver.nextLine();
        sender.tell(platform::base64Encode(receiverKey.publicKey().raw()));
        sender.tell(port);

        // The sender's seconds, and for batch-text the text's seconds as well.
        const auto timedWith = [&](const std::string& command) {
            sender.tell(command);
            std::istringstream answer(sender.nextLine());
            double seconds = 0;
            int sent = 0;
            double textSeconds = 0;
            std::string error;
            answer >> seconds >> sent;
            if (command.starts_with("batch-text ")) answer >> textSeconds;
            std::getline(answer, error);
            if (error != " -") std::cerr << "  " << command << ": " << error << "\n";
            emptyFolder(landed);
            return std::pair(seconds, textSeconds);
        };
        const auto timed = [&](const std::string& command) { return timedWith(command).first; };
        // Both sides of a tar stream or of bare connections; timed until the receiver has everything.
        const auto streamTimed = [&](const std::string& what, const Set& set, std::size_t atOnce = 1) {
            receiver.tell(what + " " + (what == "tar" ? landed.string() : std::to_string(set.files)));
            receiver.nextLine();
            const auto start = Clock::now();
            sender.tell(what + (what == "bare" ? " " + std::to_string(atOnce) : "") + " " + set.folder.string());
            sender.nextLine();
            receiver.nextLine();
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            emptyFolder(landed);
            return seconds;
        };
        const auto receiverSays = [&](const std::string& what) {
            receiver.tell(what);
            return std::stod(receiver.nextLine());
        };
        const auto startLine = [&](double rtt) {
            line.start(std::chrono::nanoseconds(static_cast<std::int64_t>(rtt * 1e6 / 2)));
            timed("one " + (work / "single" / "photo-0000.jpg").string());  // warms the link and the caches
        };

        if (toPhone) {
            std::printf(
                "Desktop to phone\n\n| round trip | files | FernLatch | tar stream | FernLatch / tar | round trips per "
                "file | bare connections, %zu at once (/ tar; round trips per file) |\n",
                kPhoneConnectionLimit);
            std::printf("|---|---|---|---|---|---|---|\n");
            for (const double rtt : rtts) {
                startLine(rtt);
                for (const Set& set : sets) {
                    const double ours = timed("batch " + set.folder.string());
                    const double tar = streamTimed("tar", set);
                    const double bare = streamTimed("bare", set, kPhoneConnectionLimit);
                    const auto perFile = [&](double seconds) { return seconds / (rtt / 1000) / set.files; };
                    std::printf("| %.1f ms | %s | %.1f s | %.1f s | %.1fx | %.2f | %.1f s (%.1fx; %.2f) |\n", rtt,
                                set.label.c_str(), ours, tar, ours / tar, perFile(ours), bare, bare / tar,
                                perFile(bare));
                    const auto [withText, text] = timedWith("batch-text " + set.folder.string());
                    std::printf(
                        "| %.1f ms | %s, a text sent during it | %.1f s (%.2fx the bare connections) | | "
                        "%.1fx | %.2f | the text landed in %.0f ms |\n",
                        rtt, set.label.c_str(), withText, withText / bare, withText / tar, perFile(withText),
                        text * 1000);
                    std::fflush(stdout);
                }
                const fs::path single = work / "single" / "photo-0000.jpg";
                const double one = timed("one " + single.string());
                const double oneBatch = timed("batch " + (work / "single").string());
                std::printf("| %.1f ms | 1 x 2 MiB | one-file sender %.3f s, batch %.3f s | | | %.1f | |\n", rtt, one,
                            oneBatch, one / (rtt / 1000));
                std::fflush(stdout);
                line.stop();
            }
        }
        if (fromPhone) {
            std::printf(
                "%sPhone to desktop (round trips per file, amortised over the files at once; the receive service's "
                "processor time and delayed acknowledgements per file)\n\n| round trip | files | at once | phone, "
                "Nagle on | phone, Nagle off | "
                "tar stream | bare connections |\n|---|---|---|---|---|---|---|\n",
                toPhone ? "\n" : "");
            for (const double rtt : rtts) {
                startLine(rtt);
                for (const Set& set : sets) {
                    const auto perFile = [&](double seconds) { return seconds / (rtt / 1000) / set.files; };
                    const double tar = streamTimed("tar", set);
                    for (const std::size_t atOnce : {std::size_t{1}, kPhoneConnectionLimit}) {
                        std::string phones;
                        for (const char* nagle : {"nagle", "nodelay"}) {
                            const double before = receiverSays("cpu");
                            const double acksBefore = receiverSays("acks");
                            const double seconds =
                                timed("phone " + std::to_string(atOnce) + " " + nagle + " " + set.folder.string());
                            const double cpu = receiverSays("cpu") - before;
                            const double acks = receiverSays("acks") - acksBefore;
                            char cell[128];
                            std::snprintf(cell, sizeof cell, " %.1f s, %.2f, %.2f ms CPU, %.2f delayed acks |", seconds,
                                          perFile(seconds), cpu * 1000 / set.files, acks / set.files);
                            phones += cell;
                        }
                        const double bare = streamTimed("bare", set, atOnce);
                        std::printf("| %.1f ms | %s | %zu |%s %.1f s, %.2f | %.1f s, %.2f |\n", rtt, set.label.c_str(),
                                    atOnce, phones.c_str(), tar, perFile(tar), bare, perFile(bare));
                        std::fflush(stdout);
                    }
                }
                line.stop();
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "LinkBench: " << error.what() << "\n";
        fs::remove_all(work);
        return 1;
    }
    fs::remove_all(work);
    return 0;
}
