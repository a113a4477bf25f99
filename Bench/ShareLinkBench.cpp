// The share helper's path over a link with latency: the time from the start of the helper's staging of a
// folder of photos to the last file at the phone, beside the engine's batch sender alone sending the same
// files from where they lie, over the same link (DelayedLink.h: two network namespaces joined by a delay
// line).
//
// The desktop is a process of its own in one namespace, with the program's own pieces in a throw-away home
// as the tray program wires them (the outbox watcher and the send queue, on a Qt event loop, and a session
// bus of its own for the share-pending signal); the helper's staging (stageBatch) runs on a thread of its
// own there, as fernlatch-share runs it beside the program, copying the set from --folder (tmpfs by
// default) into the home's outbox, on the file system of $TMPDIR (as the user's own files are copied into
// the program's container on the disk of their home), one flush a group. The phone is the receive service
// in the other namespace, landing in --folder; it tells how many files it has received whole and when the
// last came. For each round trip and set it prints both times, their ratio, the round trips per file, and
// when the staging itself ended.
//
// Goal: 2,000 × 16 KiB at 10 ms within 1.2× the engine alone.
//
//     ShareLinkBench [--rtts 10,40] [--folder /dev/shm] [--sets small,large] [--rounds 1] (as root)
//
// --sets small: 2,000 × 16 KiB, large: 200 × 2 MiB. Everything it makes is removed on the way out.
#include <QTest>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "DelayedLink.h"
#include "FernLatchCore/SendBatch.h"
#include "FernLatchCore/ShareOutbox.h"
#include "FernLatchMenu/Services/OutboxWatcher.h"
#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenu/Services/SendQueue.h"
#include "FernLatchMenuTests/MenuTesting.h"
#include "LinkSides.h"
#include "Platform/Base64.h"
#include "Platform/CoreRuntime.h"
#include "Share/BatchStaging.h"
#include "Support/PrivateSessionBus.h"

using namespace fernlatch;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::Set;

namespace {

// Goes on with every file, whatever became of the one before; tells why the last that failed did.
class Onwards : public BatchObserver {
public:
    std::string lastError;

    bool ended(std::size_t, const std::optional<SentFile>& sent, std::exception_ptr failure) override {
        if (sent) return true;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            lastError = error.what();
        }
        return true;
    }
};

// The desktop: tells its key, then takes the phone's key and port. "engine <folder>" sends the folder's
// files through the batch sender; "share <folder>" stages them as the share helper does, for the outbox
// watcher to send. Each answers, once the send has ended and its batch has gone, the seconds the staging
// took ("-" for the engine).
void serveDesktop(FILE* commands, int lines, const std::string& ns) {
    bench::enter(ns);
    const fernlatch::testing::PrivateSessionBus sessionBus;
    const menu::testing::MenuHome home;
    const std::unique_ptr<menu::AppState> appState = home.makeState();
    menu::testing::RecordingNotifier notifier;
    menu::PeerSync peerSync(*appState, notifier);
    menu::SendQueue queue(*appState, peerSync);
    dprintf(lines, "%s\n", appState->identity().publicKeyBase64().c_str());
    PeerRecord phone;
    phone.peer_pubkey = bench::readLine(commands);
    phone.peer_ip = bench::kReceiverAddress;
    phone.peer_port = std::stoi(bench::readLine(commands));
    phone.peer_hostname = "phone";
    home.pair({phone});
    menu::OutboxWatcher watcher({.appGroup = home.folders().appGroup}, *appState, notifier, queue);
    watcher.start();
    const fs::path outbox = ShareOutbox::outboxRoot(*home.folders().appGroup);
    const auto outboxEmpty = [&] {
        std::error_code error;
        return fs::is_empty(outbox, error) || error;
    };
    const auto waitUntil = [](const std::function<bool()>& done) {
        if (!QTest::qWaitFor(done, 600'000)) throw std::runtime_error("the send did not end");
    };
    for (std::string command = bench::readLine(commands); !command.empty(); command = bench::readLine(commands)) {
        const std::string what = command.substr(0, command.find(' '));
        const fs::path folder = command.substr(command.find(' ') + 1);
        const std::vector<fs::path> files = bench::filesIn(folder);
        if (what == "engine") {
            Onwards onwards;
            platform::CoreRuntime::shared()
                .spawn(sendBatch(files, phone, appState->identity().key(), menu::LocalIdentity::prologue(),
                                 InFlightJournal(home.home.root() / "inflight.json"), onwards))
                .get();
            if (!onwards.lastError.empty()) std::cerr << "  engine: " << onwards.lastError << "\n";
            dprintf(lines, "-\n");
            continue;
        }
        const auto start = Clock::now();
        std::atomic<double> staged = -1;
        std::thread helper([&] {
            share::stageBatch(files, std::nullopt);
            staged = std::chrono::duration<double>(Clock::now() - start).count();
        });
        waitUntil([&] { return staged >= 0 && outboxEmpty() && !queue.isBusy(); });
        helper.join();
        for (const std::string& told : notifier.calls) std::cerr << "  share: " << told << "\n";
        notifier.calls.clear();
        dprintf(lines, "%.3f\n", staged.load());
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<double> rtts{10, 40};
    fs::path base = "/dev/shm";
    std::string setNames = "small,large";
    int rounds = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--rtts") {
            rtts = bench::roundTrips(argv[i + 1]);
        } else if (flag == "--folder") {
            base = argv[i + 1];
        } else if (flag == "--sets") {
            setNames = argv[i + 1];
        } else if (flag == "--rounds") {
            rounds = std::stoi(argv[i + 1]);
        } else {
            std::cerr << "unknown option " << flag << "\n";
            return 2;
        }
    }
    if (!bench::runsAsRoot("ShareLinkBench")) return 2;
    const std::string tag = std::to_string(::getpid());
    const fs::path work = base / ("sharelinkbench-" + tag);
    try {
        std::mt19937_64 random(7);
        const std::vector<Set> sets = bench::writeSets(work, setNames, random);
        const fs::path landed = work / "landed";
        bench::emptyFolder(landed);

        bench::LinkEnd desktopEnd("flsdesk" + tag, "fld" + tag, bench::kSenderAddress, bench::kReceiverAddress);
        bench::LinkEnd phoneEnd("flsphone" + tag, "flp" + tag, bench::kReceiverAddress, bench::kSenderAddress);
        const auto phoneKey = platform::X25519PrivateKey::generate();
        bench::ChildProcess desktop({},
                                    [&](FILE* commands, int lines) { serveDesktop(commands, lines, desktopEnd.ns()); });
        bench::ChildProcess phone({}, [&](FILE* commands, int lines) {
            bench::servePhone(commands, lines, phoneEnd.ns(), phoneKey, landed);
        });
        bench::DelayLine line(desktopEnd.fd(), phoneEnd.fd());
        phone.tell(desktop.nextLine());
        desktop.tell(platform::base64Encode(phoneKey.publicKey().raw()));
        desktop.tell(phone.nextLine());

        const auto arrivals = [&] {
            phone.tell("arrivals");
            std::istringstream told(phone.nextLine());
            int files = 0;
            double last = 0;
            told >> files >> last;
            return std::make_pair(files, last);
        };
        // Seconds to the set's last file at the phone, and what the desktop answers once it is done.
        const auto timed = [&](const std::string& what, const Set& set) {
            const int before = arrivals().first;
            const double start = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
            desktop.tell(what + " " + set.folder.string());
            const std::string answer = desktop.nextLine();
            const auto [after, last] = arrivals();
            if (after - before != set.files) {
                std::cerr << "  " << what << ": " << after - before << " of " << set.files << " files came\n";
            }
            bench::emptyFolder(landed);
            return std::make_pair(last - start, answer);
        };

        std::printf(
            "| round trip | files | engine alone (round trips per file) | share helper's path (round trips per file; "
            "staging ended) | share / engine |\n|---|---|---|---|---|\n");
        for (const double rtt : rtts) {
            line.start(std::chrono::nanoseconds(static_cast<std::int64_t>(rtt * 1e6 / 2)));
            for (const Set& set : sets) {
                const auto perFile = [&](double seconds) { return seconds / (rtt / 1000) / set.files; };
                for (int round = 0; round < rounds; ++round) {
                    const double engine = timed("engine", set).first;
                    const auto [shared, staged] = timed("share", set);
                    std::printf("| %.1f ms | %s | %.1f s (%.2f) | %.1f s (%.2f; %s s) | %.2fx |\n", rtt,
                                set.label.c_str(), engine, perFile(engine), shared, perFile(shared), staged.c_str(),
                                shared / engine);
                    std::fflush(stdout);
                }
            }
            line.stop();
        }
    } catch (const std::exception& error) {
        std::cerr << "ShareLinkBench: " << error.what() << "\n";
        fs::remove_all(work);
        return 1;
    }
    fs::remove_all(work);
    return 0;
}
