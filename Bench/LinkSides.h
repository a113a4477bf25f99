// What the benches over a delayed link (DelayedLink.h) share of their two sides: a batch observer that
// counts, a folder's files in order, a phone that sends files as phones do, and a phone that receives them
// and answers how many came whole and when the last came.
//
//     Tally tally;                                                  // the desktop's batch sender hears it
//     int sent = sendAsPhone(filesIn(folder), {.atOnce = 8, .nagle = true}, phoneKey, desktop, "round-1");
//     ChildProcess phone({}, [&](FILE* commands, int lines) { servePhone(commands, lines, ns, phoneKey, landed); });
//
// Every clock reading told across processes is the steady clock's, which the processes of one machine share.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DelayedLink.h"
#include "FernLatchCore/ActiveTransfers.h"
#include "FernLatchCore/NoiseXX.h"
#include "FernLatchCore/PeerRecord.h"
#include "FernLatchCore/Receiver.h"
#include "FernLatchCore/SendBatch.h"
#include "Platform/Base64.h"
#include "Platform/Bytes.h"
#include "Platform/CoreRuntime.h"
#include "Platform/Crypto/X25519.h"
#include "SupportCore/PhoneSender.h"

namespace fernlatch::bench {

// The steady clock's reading in seconds, as told between processes.
inline double steadySeconds(std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now()) {
    return std::chrono::duration<double>(at.time_since_epoch()).count();
}

// Counts what a batch sender hears; stops the batch at the first failure and keeps why it failed.
class Tally : public BatchObserver {
public:
    int sent = 0;
    int failed = 0;
    std::string lastError;

    bool ended(std::size_t, const std::optional<SentFile>& taken, std::exception_ptr failure) override {
        if (taken) {
            ++sent;
            return true;
        }
        ++failed;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            lastError = error.what();
        }
        return false;
    }
};

// The folder's files in the order of their names.
inline std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Runs `send` for each of `files`, `atOnce` of them at a time, each on a thread of its own; answers how many
// it says went whole.
template <class Send>
int sendEach(const std::vector<std::filesystem::path>& files, std::size_t atOnce, Send send) {
    std::atomic<std::size_t> next{0};
    std::atomic<int> sent{0};
    std::vector<std::thread> lanes;
    for (std::size_t lane = 0; lane < atOnce; ++lane) {
        lanes.emplace_back([&] {
            for (std::size_t index; (index = next++) < files.size();) {
                std::ifstream file(files[index], std::ios::binary);
                const Bytes bytes{std::istreambuf_iterator<char>(file), {}};
                if (send(index, files[index], bytes)) ++sent;
            }
        });
    }
    for (std::thread& lane : lanes) lane.join();
    return sent;
}

// How a phone sends: how many files at once, and whether it leaves Nagle's algorithm on.
struct PhoneWay {
    std::size_t atOnce;
    bool nagle;
};

// Each file as a phone sends it to the receive service of `desktop` (its key, address and port), from the
// phone's address, `way.atOnce` at a time, in pieces of 1 MiB as the engine's own sender cuts them, each
// under a transfer id of `round`'s own; a file counts once the desktop has ended its connection after Done.
inline int sendAsPhone(const std::vector<std::filesystem::path>& files, PhoneWay way,
                       const platform::X25519PrivateKey& phoneKey, const PeerRecord& desktop,
                       const std::string& round) {
    const auto desktopKey = platform::X25519PublicKey::fromRaw(*platform::base64Decode(desktop.peer_pubkey));
    return sendEach(files, way.atOnce, [&](std::size_t index, const std::filesystem::path& path, const Bytes& bytes) {
        testing::PhoneSender phone(phoneKey, desktopKey, desktop.peer_port, desktop.peer_ip,
                                   desktop.peer_ip == kReceiverAddress ? kSenderAddress : kReceiverAddress);
        if (way.nagle) phone.leaveNagleOn();
        testing::PhoneSender::FileToSend file(path.filename().string(), bytes);
        file.transferId = round + "-" + std::to_string(index);
        file.chunkBytes = 1 << 20;
        const auto sent = phone.sendFile(file);
        return sent.resume && sent.endedByDesktop;
    });
}

// The files a receive service has taken whole, and when the last came.
class Arrivals {
public:
    void one() {
        std::lock_guard guard(lock_);
        ++count_;
        last_ = std::chrono::steady_clock::now();
    }
    // "<files> <steady seconds at the last>"
    std::string told() {
        std::lock_guard guard(lock_);
        return std::to_string(count_) + " " + std::to_string(steadySeconds(last_));
    }

private:
    std::mutex lock_;
    int count_ = 0;
    std::chrono::steady_clock::time_point last_;
};

// The phone, in namespace `ns` at kReceiverAddress: the receive service for the desktop's key (its first
// command), landing into `folder`, answers its port. "send <port> <at once> <nagle|nodelay> <folder>
// <round>" sends the folder's files to the desktop's receive service on that port as sendAsPhone does and
// answers "<steady seconds at the start> <seconds> <files sent>"; any other command is answered with what
// Arrivals tells.
inline void servePhone(FILE* commands, int lines, const std::string& ns, const platform::X25519PrivateKey& key,
                       const std::filesystem::path& folder) {
    enter(ns);
    PeerRecord desktop;
    desktop.peer_pubkey = readLine(commands);
    desktop.peer_ip = kSenderAddress;
    ActiveTransfers transfers;
    Receiver receiver({.staticKey = key,
                       .expectedPeerPubkeys = {*platform::base64Decode(desktop.peer_pubkey)},
                       .downloadsDir = folder,
                       .prologue = Bytes(kFernLatchPrologue.begin(), kFernLatchPrologue.end()),
                       .transfers = transfers},
                      0);
    Arrivals arrivals;
    ReceiverCallbacks callbacks;
    callbacks.onListening = [lines](std::uint16_t port) { dprintf(lines, "%u\n", port); };
    callbacks.onTransfer = [&arrivals](const ReceivedFile&) { arrivals.one(); };
    auto running = platform::CoreRuntime::shared().spawn(receiver.run(callbacks));
    for (std::string command = readLine(commands); !command.empty(); command = readLine(commands)) {
        std::istringstream words(command);
        std::string what;
        words >> what;
        if (what != "send") {
            dprintf(lines, "%s\n", arrivals.told().c_str());
            continue;
        }
        std::size_t atOnce = 0;
        std::string nagle;
        std::string from;
        std::string round;
        words >> desktop.peer_port >> atOnce >> nagle >> from >> round;
        const auto start = std::chrono::steady_clock::now();
        const int sent = sendAsPhone(filesIn(from), {atOnce, nagle == "nagle"}, key, desktop, round);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        dprintf(lines, "%.6f %.6f %d\n", steadySeconds(start), seconds, sent);
    }
    receiver.stop();
    try {
        running.get();
    } catch (const std::exception&) {
    }
}

}  // namespace fernlatch::bench
