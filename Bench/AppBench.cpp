// What the tray program costs the user's machine around the engine, each figure printed against its goal:
//
//   - the UI thread's CPU per progress tick while the popover shows a send, as a share of one core at
//     25 ticks a second (goal < 5 %);
//   - with 0, 1,000 and 10,000 clips in the history: a received text's CPU, the UI thread's part and the
//     save's, an append to the journal with the compaction's cost shared among the clips that fill the
//     journal (goal < 10 ms together), opening the popover on its Clips tab and switching to that tab from
//     the Files tab (goal < 100 ms each, wall time to the first paint), and opening it again and a new clip
//     on its Clips tab, with a short text and with one of 100,000 characters beyond ASCII on the clipboard,
//     which the compose box shows and the clips are looked up by (the same goals);
//   - the program itself started in a desktop session with that history, to its icon in the tray
//     (goal < 0.5 s), and its first popover after the start, opened as the desktop's shortcut opens it
//     (`fernlatch --popover`): the processor time the program spends on it, all its threads, from the
//     quiet after the start to the quiet after the popover showed (goal < 100 ms), with its peak memory and
//     the libraries of a GL stack it mapped; once more with another program holding a text of 100,000
//     characters beyond ASCII on the clipboard, which is in no clip; and both again with the program native
//     on Wayland, on a headless sway of the bench's own (skipped without sway), at the most clips.
//
//     AppBench [--ticks 100] [--rounds 5] [--clips 0,1000,10000]
//     AppBench --share 400 [--rounds 5]
//     AppBench --flood 1000 [--seconds 10]
//
// With --flood it measures instead how long the UI thread is held up at most while another program
// (ClipboardOwner) takes the clipboard that many times in that many seconds, once handing each text over
// and once never doing so: the longest gap between the turns of a 1 ms timer while the clipboard service
// follows the changes through the program's back end and the popover shows its Clips tab with 1,000 clips
// (goal < 50 ms); on X (the bench's Xvfb) and on Wayland (a headless sway of its own, skipped without sway).
// Beside each gap it prints the UI thread's CPU time within it, its wait on the run queue for a core, and
// the machine's load average before: on a loaded machine most of a long gap is the wait for a core.
//
// With --share it measures the share helper's batch instead, in MiB, in four files of random bytes on the
// disk of the temporary folder: the time from the start of the helper's staging to the first byte at a
// simulated phone and to the last, the program's outbox watcher and send queue sending it in process. Once
// as the helper hands the files over now, one by one as each is copied, and once as it did before, handing
// the batch over only once it was copied whole (the same staging into a folder of its own, then moved into
// the outbox with its manifest).
//
// The views run in process over the program's own models in a throw-away home, as the popover tests make
// them (PopoverViews), in the tray's popover window (PopoverHost), on an X server and a session bus of the
// bench's own (Xvfb, dbus-daemon), with a fake tray host; the program's start uses its fixed receive port, so run the
// bench under `flock /tmp/fernlatch-port.lock` beside tests that start the program. Each figure is the median of its
// rounds.
#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FernLatchCore/ShareOutbox.h"
#include "FernLatchMenu/Popover/PopoverView.h"
#include "FernLatchMenu/Services/FollowedPasteboard.h"
#include "FernLatchMenu/Services/OutboxWatcher.h"
#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenu/Services/SendQueue.h"
#include "FernLatchMenu/Services/X11Pasteboard.h"
#include "FernLatchMenu/Tray/PopoverHost.h"
#include "FernLatchMenuTests/MenuTesting.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Uuid.h"
#include "PopoverTests/PopoverViewTesting.h"
#include "Share/BatchStaging.h"
#include "Support/GlLibraries.h"
#include "Support/PrivateSessionBus.h"
#include "Support/SwaySession.h"
#include "Support/XvfbDisplay.h"
#include "SupportCore/SimulatedPhone.h"
#include "SupportQt/DesktopSession.h"
#include "SupportQt/FakeTrayHost.h"

using namespace fernlatch;
using namespace fernlatch::menu;
using menu::testing::phone;
using menu::testing::PopoverViews;
using menu::testing::settle;
using Phase = FileSendControl::Phase;

namespace {

struct Options {
    int ticks = 100;
    int rounds = 5;
    std::vector<int> clipCounts{0, 1000, 10000};
    int shareMiB = 0;      // 0: not the share's measurement
    int floodChanges = 0;  // 0: not the clipboard flood's measurement
    int floodSeconds = 10;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--ticks") {
            options.ticks = std::stoi(value);
        } else if (name == "--rounds") {
            options.rounds = std::stoi(value);
        } else if (name == "--share") {
            options.shareMiB = std::stoi(value);
        } else if (name == "--flood") {
            options.floodChanges = std::stoi(value);
        } else if (name == "--seconds") {
            options.floodSeconds = std::stoi(value);
        } else if (name == "--clips") {
            options.clipCounts.clear();
            std::stringstream list(value);
            for (std::string count; std::getline(list, count, ',');) options.clipCounts.push_back(std::stoi(count));
        } else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            std::exit(2);
        }
    }
    return options;
}

double cpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The UI thread's CPU seconds and the wall seconds of `work`.
struct Cost {
    double cpu;
    double wall;
};

Cost measure(const std::function<void()>& work) {
    const double cpuBefore = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const auto wallBefore = std::chrono::steady_clock::now();
    work();
    return {cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuBefore,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count()};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void report(const std::string& what, double value, const char* unit, double goal) {
    std::printf("%-52s %10.2f %-4s goal < %-8g %s\n", what.c_str(), value, unit, goal, value < goal ? "met" : "MISSED");
    std::fflush(stdout);
}

std::vector<Clip> clips(int count) {
    std::vector<Clip> made;
    made.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        made.push_back({platform::randomUuidString(),
                        "A text copied on the phone, number " + std::to_string(i) + ", of a usual length for a clip.",
                        i % 2 == 0 ? Clip::Direction::incoming : Clip::Direction::outgoing, "Pixel",
                        std::string("key-a"), currentDate()});
    }
    return made;
}

// A clipboard text of `characters` characters in letters beyond ASCII, as a copied letter in German would
// be: 16,000 make a page.
std::string longTextBeyondAscii(std::size_t characters) {
    const QString sentence = QStringLiteral("Grüße aus Köln, schöne Tage und größere Pläne für März. ");
    QString text;
    while (static_cast<std::size_t>(text.size()) < characters) text += sentence;
    text.truncate(static_cast<qsizetype>(characters));
    return text.toStdString();
}

// The popover as the tray shows it: made once, in the tray's own window, which takes the size the view asks
// for whenever a card comes or goes, on the screen of the bench's X server.
std::unique_ptr<PopoverHost> shownPopover(PopoverViews& popover) {
    auto host = std::make_unique<PopoverHost>(std::make_unique<PopoverView>(popover.environment()));
    host->showAt({});
    settle();
    return host;
}

// Until every change of the turn has been shown and painted.
void paintAll(QWidget& view) {
    settle();
    view.repaint();
}

// Ticks at 25 a second in real time, so the bar's slide and the caption's clock run as they do for a user.
void progressTicks(const Options& options) {
    PopoverViews popover({phone("key-a", 1, "Pixel")});
    popover.model->tab = PopoverModel::Tab::files;
    constexpr std::int64_t total = 1'000'000'000;
    popover.sends.show(Phase::running("Pixel", {1, 1, 0, total}));
    auto window = shownPopover(popover);
    std::vector<double> shares;
    for (int round = 0; round < options.rounds; ++round) {
        const Cost cost = measure([&] {
            for (int tick = 1; tick <= options.ticks; ++tick) {
                popover.sends.show(Phase::running("Pixel", {1, 1, total / options.ticks * tick / 2, total}));
                QTest::qWait(1000 / 25);
            }
        });
        shares.push_back(cost.cpu / cost.wall);
    }
    report("UI thread at 25 progress ticks/s (% of a core)", median(shares) * 100, "%", 5);
}

void clipCosts(const Options& options, int count) {
    PopoverViews popover({phone("key-a", 1, "Pixel")});
    popover.history.seed(clips(count));
    popover.model->tab = PopoverModel::Tab::files;
    auto window = shownPopover(popover);
    const std::string at = " at " + std::to_string(count) + " clips";

    std::vector<double> arrivals;
    std::vector<double> appends;
    std::vector<double> compactions;
    for (int round = 0; round < options.rounds; ++round) {
        arrivals.push_back(measure([&] {
                               popover.clipboard.receive("Arrived " + std::to_string(round), "Pixel", "key-a");
                               paintAll(*window);
                           }).cpu);
        // What the history's own thread does for it: an append to the journal, and once every
        // journalBound clips a compaction, a write of the whole list.
        const Clip arrived = popover.history.clips().value().front();
        appends.push_back(measure([&] { ClipHistory::append({arrived}, popover.history.filePath()); }).cpu);
        const std::vector<Clip> list = popover.history.clips().value();
        compactions.push_back(measure([&] { ClipHistory::write(list, popover.history.filePath()); }).cpu);
        popover.model->notice = std::nullopt;
        paintAll(*window);
    }
    const double compactionShare = median(compactions) / static_cast<double>(ClipHistory::journalBound);
    report("new clip, UI thread (ms)" + at, median(arrivals) * 1000, "ms", 10);
    report("new clip, UI thread and save (ms)" + at, (median(arrivals) + median(appends) + compactionShare) * 1000,
           "ms", 10);
    std::printf("  of which the append %.3f ms, and a compaction of %.2f ms once every %zu clips\n",
                median(appends) * 1000, median(compactions) * 1000, ClipHistory::journalBound);

    std::vector<double> switches;
    std::vector<double> opens;
    for (int round = 0; round < options.rounds; ++round) {
        popover.model->tab = PopoverModel::Tab::files;
        paintAll(*window);
        switches.push_back(measure([&] {
                               popover.model->tab = PopoverModel::Tab::clips;
                               paintAll(*window);
                           }).wall);
        window->hide();
        settle();
        opens.push_back(measure([&] {
                            window->showAt({});
                            paintAll(*window);
                        }).wall);
    }
    report("Clips tab switch (ms)" + at, median(switches) * 1000, "ms", 100);
    report("popover open on Clips (ms)" + at, median(opens) * 1000, "ms", 100);

    // Opening on the Clips tab and a new clip there, with a short text on the clipboard and with a long one
    // beyond ASCII, which the compose box shows by its start and the clips are looked up by.
    const std::string longText = longTextBeyondAscii(100'000);
    std::vector<double> longOpens;
    std::vector<double> shortArrivals;
    std::vector<double> longArrivals;
    for (int round = 0; round < options.rounds; ++round) {
        for (const std::string* held : {static_cast<const std::string*>(nullptr), &longText}) {
            window->hide();
            settle();
            // Read when the popover shows, and kept by it while a received text takes the clipboard.
            popover.pasteboard.holdText(held ? *held : "Copied " + std::to_string(round));
            const double open = measure([&] {
                                    window->showAt({});
                                    paintAll(*window);
                                }).wall;
            if (held) longOpens.push_back(open);
            (held ? longArrivals : shortArrivals).push_back(measure([&] {
                                                                popover.clipboard.receive(
                                                                    "Later " + std::to_string(round), "Pixel", "key-a");
                                                                paintAll(*window);
                                                            }).cpu);
            popover.model->notice = std::nullopt;
            paintAll(*window);
        }
    }
    report("popover open on Clips, 100,000-character clipboard (ms)" + at, median(longOpens) * 1000, "ms", 100);
    report("new clip on Clips, UI thread (ms)" + at, median(shortArrivals) * 1000, "ms", 10);
    report("new clip on Clips, UI thread, 100,000-character clipboard (ms)" + at, median(longArrivals) * 1000, "ms",
           10);
}

// The processor seconds the process has used so far, user and system, all its threads.
double processCpuSeconds(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The fields after the command's name, which is in parentheses and may hold spaces: utime and stime are
    // the 12th and 13th of them.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 0; i < 11; ++i) fields >> field;
    double user = 0;
    double system = 0;
    fields >> user >> system;
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Waits until the process has used no processor time for a moment; what it has used by then.
double quietCpuSeconds(qint64 pid) {
    double last = processCpuSeconds(pid);
    for (;;) {
        QTest::qWait(500);
        const double now = processCpuSeconds(pid);
        if (now - last < 0.011) return now;  // one clock tick
        last = now;
    }
}

// The desktop the program is started on: its environment, and how another program comes to hold the
// clipboard for the program's whole life.
struct Desktop {
    std::string name;  // said after each figure: empty for the bench's X session
    QProcessEnvironment environment;
    std::function<void(const std::string&)> holdClipboard;
};

// The most memory the process has held at once, in MiB.
double peakMiB(qint64 pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024;
    }
    return 0;
}

// The program started on `desktop` with a phone paired and `count` clips, to its icon in the tray, and the
// first popover it then shows; with `clipboard` held by another program for its whole life.
void startToTray(const Options& options, int count, const fernlatch::testing::FakeTrayHost& tray,
                 const fernlatch::testing::DesktopSession& session, const Desktop& desktop,
                 const std::string& clipboard = {}) {
    const AppFolders folders{session.home().dataHome() / "FernLatch",
                             session.home().dataHome() / "group.com.pellwick.fernlatch"};
    PeerStore(folders.support).writeBook(PeerBook{{phone("key-a", 1, "Pixel")}});
    ClipHistory::write(clips(count), folders.clipsFile());
    // The popover opens on the tab it showed last: the Clips tab, where every clip is laid out.
    platform::DefaultsStore(session.home().configHome() / "FernLatch" / "defaults.json")
        .setString(Preferences::Keys::popoverTab, PopoverControl::rawValue(PopoverControl::Tab::clips));
    if (!clipboard.empty()) desktop.holdClipboard(clipboard);
    std::vector<double> starts;
    std::vector<double> firstOpens;
    std::vector<double> peaks;
    std::vector<std::string> gl;
    for (int round = 0; round < options.rounds; ++round) {
        QProcess program;
        program.setProcessEnvironment(desktop.environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const auto before = std::chrono::steady_clock::now();
        program.start(QStringLiteral(FERNLATCH_PROGRAM), {});
        if (!tray.waitForItem(30000)) {
            std::fprintf(stderr, "the program's icon did not appear in the tray\n");
            std::exit(1);
        }
        starts.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count());
        const double started = quietCpuSeconds(program.processId());
        QProcess shortcut;
        shortcut.setProcessEnvironment(desktop.environment);
        shortcut.start(QStringLiteral(FERNLATCH_PROGRAM), {QStringLiteral("--popover")});
        if (!shortcut.waitForFinished(30000) || shortcut.exitCode() != 0) {
            std::fprintf(stderr, "the running program did not open its popover\n");
            std::exit(1);
        }
        firstOpens.push_back(quietCpuSeconds(program.processId()) - started);
        peaks.push_back(peakMiB(program.processId()));
        gl = fernlatch::testing::glLibrariesMapped(program.processId());
        program.terminate();
        if (!program.waitForFinished(30000)) program.kill();
        program.waitForFinished();
        if (!QTest::qWaitFor([&] { return tray.items().isEmpty(); }, 30000)) {
            std::fprintf(stderr, "the program's icon stayed in the tray after it ended\n");
            std::exit(1);
        }
    }
    const std::string at =
        " at " + std::to_string(count) + " clips" + (clipboard.empty() ? "" : ", long clipboard") + desktop.name;
    report("start to tray icon (s)" + at, median(starts), "s", 0.5);
    report("first popover, program's CPU (ms)" + at, median(firstOpens) * 1000, "ms", 100);
    std::string names;
    for (const std::string& name : gl) names += (names.empty() ? "" : ", ") + name;
    std::printf("  peak memory %.0f MiB; libraries of a GL stack mapped: %zu%s%s\n", median(peaks), gl.size(),
                gl.empty() ? "" : ": ", names.c_str());
    std::fflush(stdout);
}

// The longest gap between the turns of the UI thread's event loop while `owner` (the arguments of
// ClipboardOwner) takes the clipboard of `desktop` again and again, until the program knows how the last
// change ended.
struct Block {
    double wall;
    double cpu;       // the UI thread's CPU seconds in it
    double runQueue;  // the seconds it waited for a core; the rest it waited for something else
};

// The seconds the calling thread has waited on the run queue for a core since it started.
double runQueueSeconds() {
    std::ifstream stat("/proc/thread-self/schedstat");
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    stat >> running >> waiting;
    return static_cast<double>(waiting) / 1e9;
}

Block longestBlock(Pasteboard& desktop, const QStringList& owner, const std::string& lastText) {
    PopoverViews popover({phone("key-a", 1, "Pixel")}, &desktop);
    popover.history.seed(clips(1000));
    popover.model->tab = PopoverModel::Tab::clips;
    auto window = shownPopover(popover);
    QElapsedTimer clock;
    qint64 last = 0;
    double lastCpu = 0;
    double lastQueue = 0;
    qint64 longest = 0;
    Block block{};
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const double cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const double queue = runQueueSeconds();
        if (now - last > longest) {
            longest = now - last;
            block = {static_cast<double>(longest) / 1e9, cpu - lastCpu, queue - lastQueue};
        }
        last = now;
        lastCpu = cpu;
        lastQueue = queue;
    });
    QProcess changes;
    changes.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    clock.start();
    lastCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    lastQueue = runQueueSeconds();
    tick.start();
    changes.start(QStringLiteral(FERNLATCH_CLIPBOARD_OWNER), owner);
    const bool owned = QTest::qWaitFor([&] { return changes.canReadLine(); }, 600000);
    const bool ended = QTest::qWaitFor(
        [&] {
            const PasteboardContent& now = popover.clipboard.content().value();
            return lastText.empty() ? now.state == PasteboardContent::State::notHandedOver : now.text == lastText;
        },
        60000);
    tick.stop();
    changes.kill();
    changes.waitForFinished();
    if (!owned || !ended) {
        std::fprintf(stderr, "the clipboard's changes did not end as they should\n");
        std::exit(1);
    }
    return block;
}

// The UI thread during a flood of clipboard changes on X and on Wayland.
void clipboardFlood(const Options& options) {
    const QString every = QString::number(options.floodSeconds * 1000 / std::max(1, options.floodChanges));
    const QString count = QString::number(options.floodChanges);
    const auto measure = [&](const std::string& where, Pasteboard& desktop, const QString& display) {
        const std::string at =
            " (" + where + ", " + count.toStdString() + " changes in " + std::to_string(options.floodSeconds) + " s)";
        const auto block = [&](const std::string& how, const QStringList& owner, const std::string& lastText) {
            std::ifstream loadFile("/proc/loadavg");
            double load = 0;
            loadFile >> load;
            const Block longest = longestBlock(desktop, owner, lastText);
            report("longest UI-thread block, " + how + " (ms)" + at, longest.wall * 1000, "ms", 50);
            std::printf(
                "  of which the UI thread's CPU %.2f ms and its wait for a core %.2f ms; load average %.1f "
                "before\n",
                longest.cpu * 1000, longest.runQueue * 1000, load);
        };
        block("owner answering", {display, "--changes", count, "--every", every, "flood"},
              "flood " + count.toStdString());
        block("owner silent", {display, "--hang", "--changes", count, "--every", every, "flood"}, {});
    };
    const std::unique_ptr<Pasteboard> x11 = X11Pasteboard::connect(ClipboardService::readLimit);
    if (x11 == nullptr) {
        std::fprintf(stderr, "the bench's X server has no XFixes\n");
        std::exit(1);
    }
    measure("X11", *x11, QStringLiteral("--x11"));
    fernlatch::testing::SwaySession sway;
    if (!sway.started()) {
        std::printf("Wayland skipped: %s\n", sway.whyNot().c_str());
        return;
    }
    const std::unique_ptr<Pasteboard> dataControl = FollowedPasteboard::dataControl(ClipboardService::readLimit);
    if (dataControl == nullptr) {
        std::fprintf(stderr, "sway offers no data-control manager\n");
        std::exit(1);
    }
    measure("sway", *dataControl, QStringLiteral("--wayland"));
}

}  // namespace

// Seconds from the start of the helper's staging to the phone's first byte and to its last, in the median
// of the rounds, with the batch handed over file by file or whole.
void shareToFirstByte(const Options& options) {
    namespace fs = std::filesystem;
    constexpr int fileCount = 4;
    const std::int64_t fileBytes = std::int64_t{options.shareMiB} * (1 << 20) / fileCount;
    const menu::testing::MenuHome home;
    const std::unique_ptr<AppState> appState = home.makeState();
    menu::testing::RecordingNotifier notifier;
    PeerSync peerSync(*appState, notifier);
    SendQueue queue(*appState, peerSync);
    fernlatch::testing::SimulatedPhone pixel(fernlatch::testing::SimulatedPhone::Start::now,
                                             fernlatch::testing::SimulatedPhone::FileBytes::discard);
    home.pair({pixel.pairedAs("Pixel", 100)});
    OutboxWatcher watcher({.appGroup = home.folders().appGroup}, *appState, notifier, queue);
    watcher.start();
    const fs::path outbox = ShareOutbox::outboxRoot(*home.folders().appGroup);
    const fs::path aside = home.home.root() / "aside";  // the container a whole batch is staged in first
    fs::create_directories(outbox);
    const auto waitUntil = [](const std::function<bool()>& done) { return QTest::qWaitFor(done, 120'000); };

    std::vector<fs::path> files;
    for (int i = 0; i < fileCount; ++i) {
        const fs::path& file = files.emplace_back(home.home.root() / "shared" / ("movie" + std::to_string(i) + ".mp4"));
        fs::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        std::vector<char> chunk(1 << 20);
        for (std::int64_t written = 0; written < fileBytes; written += static_cast<std::int64_t>(chunk.size())) {
            for (char& byte : chunk) byte = static_cast<char>(std::rand());
            out.write(chunk.data(), static_cast<std::streamsize>(std::min<std::int64_t>(
                                        static_cast<std::int64_t>(chunk.size()), fileBytes - written)));
        }
    }

    for (const bool whole : {true, false}) {
        std::vector<double> firsts;
        std::vector<double> lasts;
        for (int round = 0; round < options.rounds; ++round) {
            const std::int64_t before = pixel.fileByteCount();
            if (whole) ::setenv("FERNLATCH_APP_GROUP_DIR", aside.c_str(), 1);
            const auto start = std::chrono::steady_clock::now();
            std::thread helper([&] {
                const share::StagedBatch batch = share::stageBatch(files, std::nullopt);
                if (!whole) return;
                fs::rename(batch.folder, outbox / batch.folder.filename());
                ShareOutbox::postPending();
            });
            const auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start); };
            waitUntil([&] { return pixel.fileByteCount() > before; });
            firsts.push_back(since().count());
            waitUntil([&] { return pixel.fileByteCount() >= before + fileCount * fileBytes; });
            lasts.push_back(since().count());
            helper.join();
            ::unsetenv("FERNLATCH_APP_GROUP_DIR");
            waitUntil([&] { return !queue.isBusy(); });
        }
        const std::string how = whole ? "copied whole first" : "handed over file by file";
        std::printf("share %d MiB in %d files, %s: first byte at the phone %.2f s, last %.2f s\n", options.shareMiB,
                    fileCount, how.c_str(), median(firsts), median(lasts));
        std::fflush(stdout);
    }
}

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    fernlatch::testing::XvfbDisplay display;
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    fernlatch::testing::PrivateSessionBus sessionBus;
    QApplication application(argc, argv);
    if (!QDBusConnection::sessionBus().isConnected()) {
        std::fprintf(stderr, "the bench's session bus cannot be reached\n");
        return 1;
    }
    if (options.shareMiB > 0) {
        shareToFirstByte(options);
        return 0;
    }
    if (options.floodChanges > 0) {
        clipboardFlood(options);
        return 0;
    }
    progressTicks(options);
    for (int count : options.clipCounts) clipCosts(options, count);
    fernlatch::testing::DesktopSession session;
    const fernlatch::testing::FakeTrayHost tray(QString::fromStdString(session.busAddress()));
    // Another program holding the clipboard's text for the program's whole life.
    QProcess holder;
    const Desktop x11{"", session.environment(), [&holder](const std::string& text) {
                          holder.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                                                 QStringLiteral("clipboard"), QStringLiteral("-in")});
                          holder.write(text.data(), static_cast<qint64>(text.size()));
                          holder.closeWriteChannel();
                          if (!holder.waitForStarted(30000)) {
                              std::fprintf(stderr, "xclip did not start\n");
                              std::exit(1);
                          }
                      }};
    for (int count : options.clipCounts) startToTray(options, count, tray, session, x11);
    startToTray(options, options.clipCounts.back(), tray, session, x11, longTextBeyondAscii(100'000));
    holder.kill();
    holder.waitForFinished();
    // The program native on Wayland, on a headless sway of its own.
    fernlatch::testing::SwaySession sway;
    if (!sway.started()) {
        std::printf("Wayland skipped: %s\n", sway.whyNot().c_str());
        return 0;
    }
    QProcessEnvironment onSway = session.environment();
    onSway.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    const Desktop wayland{" on sway", onSway, [&sway](const std::string& text) { sway.run({"wl-copy"}, false, text); }};
    startToTray(options, options.clipCounts.back(), tray, session, wayland);
    startToTray(options, options.clipCounts.back(), tray, session, wayland, longTextBeyondAscii(100'000));
    return 0;
}
