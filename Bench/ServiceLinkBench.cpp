// The tray program's own work a file, in both directions over a link with latency, beside the engine alone
// over the same link (DelayedLink.h: two network namespaces joined by a delay line).
//
// The desktop is a process of its own in one namespace, in a throw-away home. By default it runs the
// program's services as the composition root wires them, without a display: the send queue with the
// popover's sender and the outbox watcher, the receive controller with its clipboard service and approval
// gate, and the notifier. With --program it starts the program itself there instead (this build's, or the
// one at PATH, to compare two builds), on an X server of the bench's own beside a tray; the desktop process
// then plays the share helper and the engine alone. The desktop's session is a process of its own, as a
// desktop's is: a session bus with a notification server that tells how often it was asked to show
// something. The phone is a process in the other namespace (LinkSides.h): the receive service for what the
// desktop sends, and the protocol as a phone speaks it for what it sends, with Nagle's algorithm on, as
// phones that do not set TCP_NODELAY have it.
//
// Desktop to phone: the thumbnails through the engine's batch sender alone, as LinkBench sends them, then
// through the popover's sender (the files where they lie; not with --program) and as a share helper's
// batch, staged whole in a container of its own and then moved into the outbox with the share-pending
// signal; each is timed to the end of the send as the user sees it (the card has ended; the batch's summary
// has come), its processor time to the end of the program's work (the batch's folder has gone). A share is
// timed from its move into the outbox: the copies before it are the share helper's work, in a process of
// its own. Phone to
// desktop: the photos into a bare receive service in the desktop's process, as LinkBench receives them,
// then into the program's, one at a time and eight at once; the program is timed to the notification that
// tells the whole burst, the engine to the phone's last file. Each row gives the time, the round trips a
// file, the time as a multiple of the engine's in the same round, and the processor time a file of what
// does the work (the desktop process, or the program with --program), all its threads and its main thread
// alone; a program's row gives the desktop's own work a file too: its processor time a file less the
// engine's in that round. A received burst's row gives how often its notification was shown, and with how
// many sounds.
//
// Goals (a release build): the program within 1.1× the engine both ways; the desktop's own work at most
// 2 ms of processor time a file.
//
//     ServiceLinkBench [--rtts 10] [--folder /dev/shm] [--rounds 1] [--directions send,receive]
//                      [--send-files 2000] [--receive-files 400] [--program yes|PATH]   (as root)
//
// The files are 16 KiB each. The desktop's home is in $TMPDIR (its settings, the outbox, the send records
// and the recent files, on the disk a user's home is on); the sets and the files that land are under
// --folder. For a profile, `perf record -p` the desktop process (the bench's second child) or the program.
// Everything it makes (namespaces, devices, files) is removed on the way out.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QMetaObject>
#include <QProcess>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "DelayedLink.h"
#include "DesktopPlatform/FreedesktopNotificationCenter.h"
#include "FernLatchCore/ActiveTransfers.h"
#include "FernLatchCore/KeyVault.h"
#include "FernLatchCore/NoiseXX.h"
#include "FernLatchCore/Receiver.h"
#include "FernLatchCore/SendBatch.h"
#include "FernLatchCore/ShareOutbox.h"
#include "FernLatchMenu/Models/ClipHistory.h"
#include "FernLatchMenu/Services/ClipboardService.h"
#include "FernLatchMenu/Services/Notifier.h"
#include "FernLatchMenu/Services/OutboxWatcher.h"
#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenu/Services/PopoverSends.h"
#include "FernLatchMenu/Services/ReceiveApproval.h"
#include "FernLatchMenu/Services/ReceiverController.h"
#include "FernLatchMenu/Services/SendQueue.h"
#include "FernLatchMenuTests/MenuTesting.h"
#include "LinkSides.h"
#include "OstrelReports/Diary.h"
#include "Platform/Base64.h"
#include "Platform/CoreRuntime.h"
#include "Share/BatchStaging.h"
#include "Support/PrivateSessionBus.h"
#include "Support/XvfbDisplay.h"
#include "SupportMenu/RecordingOpener.h"
#include "SupportQt/FakeNotificationServer.h"
#include "SupportQt/FakeTrayHost.h"

using namespace fernlatch;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::readLine;

namespace {

constexpr std::size_t kFileBytes = 16 << 10;
constexpr int kWaitLimitMs = 600'000;

double threadProcessorSeconds() {
    timespec taken{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &taken);
    return static_cast<double>(taken.tv_sec) + static_cast<double>(taken.tv_nsec) / 1e9;
}

// The processor seconds a thread of another process has taken (its /proc stat's user and system time).
double processorSecondsOf(pid_t process, pid_t thread) {
    std::ifstream file("/proc/" + std::to_string(process) + "/task/" + std::to_string(thread) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));  // after the name, which may hold spaces
    std::string field;
    long long user = 0;
    long long system = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) user = std::stoll(field);
        if (index == 15) system = std::stoll(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The processor seconds of a whole other process, all its threads, those gone too.
double processorSecondsOf(pid_t process) {
    std::ifstream file("/proc/" + std::to_string(process) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14 || index == 15) ticks += std::stoll(field);
    }
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Processor time since it was made: of this process and its main thread (the caller), or of the program.
class Spent {
public:
    explicit Spent(std::optional<pid_t> program) : program_(program), process_(process()), thread_(thread()) {}

    // "<process seconds> <main thread seconds>"
    std::string told() const {
        char line[64];
        std::snprintf(line, sizeof line, "%.6f %.6f", process() - process_, thread() - thread_);
        return line;
    }

private:
    double process() const { return program_ ? processorSecondsOf(*program_) : bench::processorSeconds(); }
    double thread() const { return program_ ? processorSecondsOf(*program_, *program_) : threadProcessorSeconds(); }

    std::optional<pid_t> program_;
    double process_;
    double thread_;
};

// Runs each command line on the main thread while its event loop runs, as `handle` says, which answers on
// `lines`; the loop ends with the commands.
void serveOnEventLoop(FILE* commands, const std::function<void(const std::string&)>& handle) {
    std::thread reader([commands, &handle] {
        for (std::string command = readLine(commands); !command.empty(); command = readLine(commands)) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [&handle, command] { handle(command); }, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    });
    QCoreApplication::exec();
    reader.join();
}

// The desktop's session: a session bus of its own, a notification server on it, and for the program a tray;
// tells "<bus address>" first. "mark" starts a count; "await <title>"
// answers, once a notification of that title has been shown since the mark ("await" alone: any), "<steady
// seconds when it came> <notifications shown since the mark> <of them with a sound>", or "- …" when none
// came within the wait limit.
void serveSession(FILE* commands, int lines, bool tray) {
    const fernlatch::testing::PrivateSessionBus bus;
    fernlatch::testing::ensureQtCore();
    fernlatch::testing::FakeNotificationServer server(QString::fromStdString(bus.address()));
    std::optional<fernlatch::testing::FakeTrayHost> host;
    if (tray) host.emplace(QString::fromStdString(bus.address()));
    dprintf(lines, "%s\n", bus.address().c_str());
    std::vector<double> came;  // when each notification came, in steady seconds
    std::size_t mark = 0;
    std::optional<QString> awaited;
    QTimer limit;
    limit.setSingleShot(true);
    // Answers the await when a notification since the mark has the title awaited.
    const auto look = [&] {
        if (!awaited) return;
        const auto& shown = server.notifications();
        const auto found = std::find_if(shown.begin() + static_cast<std::ptrdiff_t>(mark), shown.end(),
                                        [&](const auto& one) { return awaited->isEmpty() || one.summary == *awaited; });
        if (found == shown.end()) return;
        int sounds = 0;
        for (std::size_t i = mark; i < shown.size(); ++i) {
            if (shown[i].hints.contains(QStringLiteral("sound-name"))) ++sounds;
        }
        dprintf(lines, "%.6f %zu %d\n", came[static_cast<std::size_t>(found - shown.begin())], shown.size() - mark,
                sounds);
        awaited.reset();
        limit.stop();
    };
    QObject::connect(&server, &fernlatch::testing::FakeNotificationServer::notified, [&] {
        came.push_back(bench::steadySeconds());
        look();
    });
    QObject::connect(&limit, &QTimer::timeout, [&] {
        dprintf(lines, "- %zu 0\n", server.notifications().size() - mark);
        awaited.reset();
    });
    serveOnEventLoop(commands, [&](const std::string& command) {
        if (command == "mark") {
            mark = server.notifications().size();
            dprintf(lines, "marked\n");
            return;
        }
        awaited = QString::fromStdString(command.size() > 6 ? command.substr(6) : std::string());
        limit.start(kWaitLimitMs);
        look();
    });
}

class NoPrompt : public menu::ApprovalPrompt {
public:
    void show(const Offer&, std::function<void(bool)> answer) override { answer(true); }
    void close() override {}
};

class NoSounds : public platform::SoundPlayer {
public:
    void play(platform::EventSound) override {}
};

// The program's services as the composition root makes them, without a display, in the home's state.
struct Services {
    Services(menu::testing::MenuHome& home, menu::AppState& appState)
        : diary(home.home.root() / "Reports"),
          notifier(
              center, opener, *home.preferences,
              {.note = [this](const std::string& text) { diary.note(text); },
               .error =
                   [this](const std::string& text) { diary.log(ostrel::reports::Diary::Level::error, text, true); },
               .showWindow = {}}),
          peerSync(appState, notifier), clips(home.folders().clipsFile()),
          clipboard(clips, *home.preferences, notifier, pasteboard, appState.identity(), peerSync),
          approval(*home.preferences, prompt, sounds), receiver(appState, clipboard, peerSync, approval, notifier, 0),
          queue(appState, peerSync),
          popoverSends(queue, appState, notifier, home.folders().support / menu::PopoverSends::keptFolderName),
          outboxWatcher({.appGroup = home.folders().appGroup}, appState, notifier, queue) {
        notifier.setUp();
        receiver.start();
        outboxWatcher.start();
    }

    ostrel::reports::Diary diary;
    platform::FreedesktopNotificationCenter center{QDBusConnection::sessionBus()};
    menu::testing::RecordingOpener opener;
    menu::Notifier notifier;
    menu::PeerSync peerSync;
    menu::ClipHistory clips;
    menu::testing::ScriptedPasteboard pasteboard;
    menu::ClipboardService clipboard;
    NoPrompt prompt;
    NoSounds sounds;
    menu::ReceiveApproval approval;
    menu::ReceiverController receiver;
    menu::SendQueue queue;
    menu::PopoverSends popoverSends;
    menu::OutboxWatcher outboxWatcher;
};

// Runs the event loop until `done`, looked at every few milliseconds, as the program's loop runs: events are
// handled as they come, never after a sleep. Throws when the wait limit passes first.
void waitFor(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer look;
    look.callOnTimeout([&] {
        if (done()) loop.quit();
    });
    look.start(std::chrono::milliseconds(10));
    QTimer limit;
    limit.setSingleShot(true);
    limit.callOnTimeout([&] { loop.exit(1); });
    limit.start(kWaitLimitMs);
    if (!done() && loop.exec() != 0) throw std::runtime_error("the desktop's part did not end");
}

// Whether something listens on this port of the namespace's own address.
bool listening(std::uint16_t port) {
    const int connection = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, bench::kSenderAddress.c_str(), &address.sin_addr);
    const bool connected = ::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(connection);
    return connected;
}

// Stages `files` as the share helper does, whole, in a container of its own beside `appGroup`; gives the
// batch's folder.
fs::path stageWhole(const std::vector<fs::path>& files, const fs::path& appGroup) {
    const fs::path aside = appGroup.parent_path() / "staging";
    ::setenv("FERNLATCH_APP_GROUP_DIR", aside.c_str(), 1);
    const share::StagedBatch batch = share::stageBatch(files, std::nullopt);
    ::unsetenv("FERNLATCH_APP_GROUP_DIR");
    return batch.folder;
}

// Moves a staged batch into the outbox of `appGroup` and posts the share-pending signal: the program finds
// it whole at its next look.
void handOver(const fs::path& batch, const fs::path& appGroup) {
    const fs::path outbox = ShareOutbox::outboxRoot(appGroup);
    fs::create_directories(outbox);
    fs::rename(batch, outbox / batch.filename());
    ShareOutbox::postPending();
}

// The desktop, in namespace `ns`: takes the session's bus address, tells its key, takes the
// phone's key and port, and tells the ports of the program's receive service and of a bare receive service
// beside it, which land in `received` and `engineReceived`. Commands: "engine|popover|share <folder>" send
// the folder's files to the phone through the engine's batch sender, the popover's sender or a share batch
// and answer "<seconds> <files sent> <processor seconds: all threads, main thread> <steady seconds at the
// start>", the program's processor time for "share" with `program`; "mark" starts counting the program's
// processor time ("mark engine": this process's), "spent" answers what it took since.
void serveDesktop(FILE* commands, int lines, const std::string& ns, const fs::path& received,
                  const fs::path& engineReceived, const std::optional<std::string>& program) {
    bench::enter(ns);
    // The program's X server is the desktop's, whose socket folder and network only the program shares.
    std::optional<fernlatch::testing::XvfbDisplay> screen;
    if (program) screen.emplace();
    const fernlatch::testing::SessionBusAddressScope bus(readLine(commands));
    menu::testing::MenuHome home;
    home.preferences->saveFolder = received;
    home.preferences->welcomeCompleted = true;
    const fs::path appGroup = *home.folders().appGroup;
    const platform::X25519PrivateKey key = KeyVault(home.folders().support).loadOrCreate();
    const std::string publicKey = platform::base64Encode(key.publicKey().raw());
    dprintf(lines, "%s\n", publicKey.c_str());
    PeerRecord phone;
    phone.peer_pubkey = readLine(commands);
    phone.peer_ip = bench::kReceiverAddress;
    phone.peer_port = std::stoi(readLine(commands));
    phone.peer_hostname = "phone";
    home.pair({phone});

    std::unique_ptr<menu::AppState> appState;
    std::unique_ptr<Services> services;
    QProcess running;
    std::optional<pid_t> programPid;
    std::uint16_t programPort = 0;
    if (program) {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::unsetenv("WAYLAND_DISPLAY");
        running.setProcessChannelMode(QProcess::ForwardedChannels);
        running.start(QString::fromStdString(*program), {});
        programPort = menu::ReceiverController::transferPort;
        waitFor([&] { return listening(programPort); });
        programPid = static_cast<pid_t>(running.processId());
    } else {
        appState = home.makeState();
        services = std::make_unique<Services>(home, *appState);
        waitFor([&] {
            const menu::AppState::ReceiveStatus& status = appState->receiveStatus().value();
            return status.kind() == menu::AppState::ReceiveStatus::Case::listening && status.port() != 0;
        });
        programPort = appState->receiveStatus().value().port();
    }
    ActiveTransfers transfers;
    Receiver engine({.staticKey = key,
                     .expectedPeerPubkeys = {*platform::base64Decode(phone.peer_pubkey)},
                     .downloadsDir = engineReceived,
                     .prologue = Bytes(kFernLatchPrologue.begin(), kFernLatchPrologue.end()),
                     .transfers = transfers},
                    0);
    std::atomic<int> enginePort{0};
    ReceiverCallbacks callbacks;
    callbacks.onListening = [&enginePort](std::uint16_t port) { enginePort = port; };
    auto receiving = platform::CoreRuntime::shared().spawn(engine.run(callbacks));
    waitFor([&] { return enginePort != 0; });
    dprintf(lines, "%u %d\n", programPort, enginePort.load());

    const fs::path outbox = ShareOutbox::outboxRoot(appGroup);
    std::optional<Spent> marked;
    serveOnEventLoop(commands, [&](const std::string& command) {
        const std::string what = command.substr(0, command.find(' '));
        if (what == "mark") {
            marked.emplace(command == "mark engine" ? std::nullopt : programPid);
            dprintf(lines, "marked\n");
            return;
        }
        if (what == "spent") {
            dprintf(lines, "%s\n", marked->told().c_str());
            return;
        }
        const std::vector<fs::path> files = bench::filesIn(command.substr(command.find(' ') + 1));
        const std::optional<fs::path> staged =
            what == "share" ? std::optional(stageWhole(files, appGroup)) : std::nullopt;
        const Spent spent(what == "engine" ? std::nullopt : programPid);
        const auto start = Clock::now();
        int sent = 0;
        if (what == "engine") {
            bench::Tally tally;
            platform::CoreRuntime::shared()
                .spawn(sendBatch(files, phone, key, menu::LocalIdentity::prologue(),
                                 InFlightJournal(home.home.root() / "inflight.json"), tally))
                .get();
            if (tally.failed > 0) std::cerr << "  engine: " << tally.lastError << "\n";
            sent = tally.sent;
        } else {
            if (staged) {
                handOver(*staged, appGroup);
            } else {
                services->popoverSends.send(files, {phone});
            }
            const auto ended = [&] {
                std::error_code error;
                return (fs::is_empty(outbox, error) || error) && (!services || !services->queue.isBusy());
            };
            waitFor(ended);
            sent = static_cast<int>(files.size());
            if (services) {
                const menu::SendQueue::Phase& card = services->queue.phase().value();
                if (card.kind != menu::SendQueue::Phase::Case::done)
                    std::cerr << "  " << what << ": " << card.message << "\n";
                sent = card.filesSent;
                services->queue.acknowledge();
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        dprintf(lines, "%.6f %d %s %.6f\n", seconds, sent, spent.told().c_str(), bench::steadySeconds(start));
    });
    engine.stop();
    try {
        receiving.get();
    } catch (const std::exception&) {
    }
    if (program) {
        running.terminate();
        running.waitForFinished(kWaitLimitMs);
    }
}

// A timed run as a row tells it.
struct Run {
    double seconds = 0;
    int files = 0;
    double processor = 0;   // seconds, all threads
    double mainThread = 0;  // seconds
    std::string notifications;
};

// Milliseconds a file, as a cell.
std::string millisecondsEach(double seconds, int files) {
    char cell[32];
    std::snprintf(cell, sizeof cell, "%.2f ms", seconds * 1000 / std::max(files, 1));
    return cell;
}

// One row: `run` against the engine's run of the same round (none: the engine's own row).
void printRow(double rtt, const std::string& way, const Run& run, const std::optional<Run>& engine) {
    std::string against;
    std::string own;
    if (engine) {
        char cell[32];
        std::snprintf(cell, sizeof cell, "%.2fx", run.seconds / engine->seconds);
        against = cell;
        const double engineEach = engine->processor / std::max(engine->files, 1);
        own = millisecondsEach(run.processor - engineEach * run.files, run.files);
    }
    std::printf("| %.1f ms | %s | %d | %.1f s | %.2f | %s | %s | %s | %s | %s |\n", rtt, way.c_str(), run.files,
                run.seconds, run.seconds / (rtt / 1000) / std::max(run.files, 1), against.c_str(),
                millisecondsEach(run.processor, run.files).c_str(), millisecondsEach(run.mainThread, run.files).c_str(),
                own.c_str(), run.notifications.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<double> rtts{10};
    fs::path base = "/dev/shm";
    int rounds = 1;
    bool toPhone = true;
    bool fromPhone = true;
    int sendFiles = 2000;
    int receiveFiles = 400;
    std::optional<std::string> program;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--rtts") {
            rtts = bench::roundTrips(argv[i + 1]);
        } else if (flag == "--folder") {
            base = argv[i + 1];
        } else if (flag == "--rounds") {
            rounds = std::stoi(argv[i + 1]);
        } else if (flag == "--directions") {
            const std::string directions = argv[i + 1];
            toPhone = directions.find("send") != std::string::npos;
            fromPhone = directions.find("receive") != std::string::npos;
        } else if (flag == "--send-files") {
            sendFiles = std::stoi(argv[i + 1]);
        } else if (flag == "--receive-files") {
            receiveFiles = std::stoi(argv[i + 1]);
        } else if (flag == "--program") {
            program = std::string(argv[i + 1]) == "yes" ? FERNLATCH_PROGRAM : argv[i + 1];
        } else {
            std::cerr << "unknown option " << flag << "\n";
            return 2;
        }
    }
    if (!bench::runsAsRoot("ServiceLinkBench")) return 2;
    const std::string tag = std::to_string(::getpid());
    const fs::path work = base / ("servicelinkbench-" + tag);
    try {
        std::mt19937_64 random(7);
        const fs::path thumbnails = work / "thumbnails";
        const fs::path photos = work / "photos";
        bench::writeSet(thumbnails, sendFiles, kFileBytes, random);
        bench::writeSet(photos, receiveFiles, kFileBytes, random);
        const fs::path landed = work / "landed";
        const fs::path received = work / "received";
        const fs::path engineReceived = work / "received-engine";
        for (const fs::path& folder : {landed, received, engineReceived}) bench::emptyFolder(folder);

        bench::LinkEnd desktopEnd("flsvdesk" + tag, "fvd" + tag, bench::kSenderAddress, bench::kReceiverAddress);
        bench::LinkEnd phoneEnd("flsvphone" + tag, "fvp" + tag, bench::kReceiverAddress, bench::kSenderAddress);
        const auto phoneKey = platform::X25519PrivateKey::generate();
        bench::ChildProcess session(
            {}, [&](FILE* commands, int lines) { serveSession(commands, lines, program.has_value()); });
        bench::ChildProcess desktop({}, [&](FILE* commands, int lines) {
            serveDesktop(commands, lines, desktopEnd.ns(), received, engineReceived, program);
        });
        bench::ChildProcess phone({}, [&](FILE* commands, int lines) {
            bench::servePhone(commands, lines, phoneEnd.ns(), phoneKey, landed);
        });
        bench::DelayLine line(desktopEnd.fd(), phoneEnd.fd());
        desktop.tell(session.nextLine());
        phone.tell(desktop.nextLine());
        desktop.tell(platform::base64Encode(phoneKey.publicKey().raw()));
        desktop.tell(phone.nextLine());
        std::istringstream ports(desktop.nextLine());
        int programPort = 0;
        int enginePort = 0;
        ports >> programPort >> enginePort;

        // A share ends for the user with its summary, which comes before its batch folder goes.
        const auto sendRun = [&](const std::string& way, const fs::path& folder) {
            session.tell("mark");
            session.nextLine();
            desktop.tell(way + " " + folder.string());
            std::istringstream answer(desktop.nextLine());
            Run run;
            double start = 0;
            answer >> run.seconds >> run.files >> run.processor >> run.mainThread >> start;
            if (way == "share") {
                session.tell("await");
                std::istringstream summary(session.nextLine());
                std::string at;
                summary >> at;
                if (at != "-") run.seconds = std::stod(at) - start;
            }
            bench::emptyFolder(landed);
            return run;
        };
        int sends = 0;  // each of the phone's sends uses transfer ids of its own
        const auto receiveRun = [&](int port, std::size_t atOnce, bool toProgram) {
            // The burst is a group of its own, whose notification tells its files alone.
            if (toProgram) std::this_thread::sleep_for(menu::Notifier::groupWindow);
            desktop.tell(toProgram ? "mark" : "mark engine");
            desktop.nextLine();
            session.tell("mark");
            session.nextLine();
            phone.tell("send " + std::to_string(port) + " " + std::to_string(atOnce) + " nagle " + photos.string() +
                       " " + std::to_string(++sends));
            std::istringstream told(phone.nextLine());
            double start = 0;
            Run run;
            told >> start >> run.seconds >> run.files;
            if (toProgram) {
                session.tell("await " + menu::Notifier::filesTitle(bench::filesIn(photos), "phone"));
                std::istringstream shown(session.nextLine());
                std::string at;
                std::size_t count = 0;
                int sounds = 0;
                shown >> at >> count >> sounds;
                if (at == "-") {
                    std::cerr << "  the notification never told the whole burst\n";
                } else {
                    run.seconds = std::max(run.seconds, std::stod(at) - start);
                }
                run.notifications = std::to_string(count) + " (" + std::to_string(sounds) + ")";
            }
            desktop.tell("spent");
            std::istringstream spent(desktop.nextLine());
            spent >> run.processor >> run.mainThread;
            bench::emptyFolder(toProgram ? received : engineReceived);
            return run;
        };

        const std::string desktopName = program ? "the program" : "the services";
        std::printf("The desktop: %s; processor time a file: %s, all threads, and its main thread\n",
                    desktopName.c_str(), program ? "the program's" : "the desktop process's");
        const char* header =
            "| round trip | way | files | time | round trips a file | × engine | processor time a file | main "
            "thread's | the desktop's own work a file | notification shown (sounds) |\n"
            "|---|---|---|---|---|---|---|---|---|---|\n";
        for (const double rtt : rtts) {
            line.start(std::chrono::nanoseconds(static_cast<std::int64_t>(rtt * 1e6 / 2)));
            // Warms the link, the caches and both processes' threads.
            if (toPhone) sendRun("engine", photos);
            if (fromPhone) receiveRun(enginePort, Receiver::maxConnectionsPerKey, false);
            if (toPhone) {
                std::printf("\nDesktop to phone, %d x 16 KiB\n\n%s", sendFiles, header);
                for (int round = 0; round < rounds; ++round) {
                    const Run engine = sendRun("engine", thumbnails);
                    printRow(rtt, "engine alone", engine, std::nullopt);
                    if (!program) printRow(rtt, "popover's send", sendRun("popover", thumbnails), engine);
                    printRow(rtt, "share batch", sendRun("share", thumbnails), engine);
                }
            }
            if (fromPhone) {
                std::printf("\nPhone to desktop, %d x 16 KiB, the phone's Nagle on\n\n%s", receiveFiles, header);
                for (int round = 0; round < rounds; ++round) {
                    for (const std::size_t atOnce : {std::size_t{1}, std::size_t{Receiver::maxConnectionsPerKey}}) {
                        const std::string at = std::to_string(atOnce) + " at once";
                        const Run engine = receiveRun(enginePort, atOnce, false);
                        printRow(rtt, "engine alone, " + at, engine, std::nullopt);
                        printRow(rtt, desktopName + ", " + at, receiveRun(programPort, atOnce, true), engine);
                    }
                }
            }
            line.stop();
        }
    } catch (const std::exception& error) {
        std::cerr << "ServiceLinkBench: " << error.what() << "\n";
        fs::remove_all(work);
        return 1;
    }
    fs::remove_all(work);
    return 0;
}
