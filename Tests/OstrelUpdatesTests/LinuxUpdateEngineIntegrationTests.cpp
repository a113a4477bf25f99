// The update engine end to end against a loopback feed, with a program "installed" in a temporary
// per-user folder: the offer, the download, the swap of the links and the relaunch of the new build; the
// refusals that must leave the old build as it was; the wait while a transfer runs; background checks
// and their schedule; and the builds in which updates are not set up.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "OstrelUpdates/LinuxUpdateEngine.h"
#include "OstrelUpdates/Updater.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"
#include "SupportCore/LoopbackHttpServer.h"
#include "SupportQt/Waiting.h"
#include "UpdateTestSupport.h"

namespace ostrel::updates {
namespace {

namespace fs = std::filesystem;
using fernlatch::testing::HttpAnswer;
using fernlatch::testing::waitUntil;
using testing::ArchiveMember;

// An archive server on loopback that keeps a download barely moving: one byte every 20 ms, never
// stalling long enough for a stall limit, until hurry() has it send the rest at once. It serves one
// connection at a time, each from the first byte.
class TrickleServer {
public:
    // Binds to loopback with port 0, left so by the zeroed address, so the kernel picks a free
    // port, which getsockname reads back; any failing step throws. The thread starts last, once
    // the socket listens and port_ is set.
    explicit TrickleServer(std::string body) : body_(std::move(body)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("trickle server: cannot listen on loopback");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // stop_ ends a transfer in progress within one 20 ms step, and shutting the listener down
    // makes a waiting accept4 fail, so serve returns. The join comes before close so the thread
    // never uses a closed descriptor.
    ~TrickleServer() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }

    // The path matters only to the feed: serve never looks at the request and answers every
    // connection with the same body.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/fernlatch-2.1.tar.gz"; }
    // Takes effect even in the middle of a transfer: the next send carries everything left.
    void hurry() { hurry_ = true; }

private:
    void serve() {
        for (;;) {
            // Fails once the destructor has shut the listener down, which ends the thread.
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            std::string request;
            char buffer[1024];
            // Reads only until the blank line that ends the headers, or until the peer closes or
            // errors.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            // Content-Length is always the whole body, since each connection starts again at the
            // first byte.
            const std::string head =
                "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n";
            // With MSG_NOSIGNAL, a peer that has closed gives a failed send instead of a SIGPIPE
            // that would end the test process.
            bool open = ::send(client, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
            // Ends when the client goes away, when the whole body is sent, or when the server is
            // stopping.
            for (std::size_t sent = 0; open && sent < body_.size() && !stop_;) {
                const std::size_t piece = hurry_ ? body_.size() - sent : 1;
                const ssize_t written = ::send(client, body_.data() + sent, piece, MSG_NOSIGNAL);
                open = written > 0;
                if (open) sent += static_cast<std::size_t>(written);
                // One byte per 20 ms is about 50 bytes a second, so a 300 ms deadline lets through
                // roughly 15 bytes: slow, but never silent for long.
                if (!hurry_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ::close(client);
        }
    }

    std::string body_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> hurry_{false};
    std::thread thread_;
};

// What happened in watched folders, in order, as "<folder> <event> <name>".
class FolderEvents {
public:
    // Non-blocking, so take returns as soon as the queue is empty. Each watch is named by its
    // folder's last component, so the install root shows as "fernlatch" and the link folder as
    // "bin". A folder that cannot be watched throws.
    explicit FolderEvents(const std::vector<fs::path>& folders) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        for (const fs::path& folder : folders) {
            const int watch =
                ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
            if (watch < 0) throw std::runtime_error("cannot watch " + folder.string());
            names_[watch] = folder.filename().string();
        }
    }
    ~FolderEvents() { ::close(fd_); }

    // Drains every queued event; once nothing is left, read fails and the loop ends. Each record
    // is a header followed by len bytes of name, which is how far the cursor moves. Each becomes a
    // line such as "bin move-to fernlatch".
    std::vector<std::string> take() {
        std::vector<std::string> events;
        // Aligned for inotify_event, so each record can be read in place.
        alignas(inotify_event) char buffer[16384];
        ssize_t got;
        while ((got = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // The first matching flag wins; an event that matches none of the three is
                // reported as move-to.
                const char* kind = (event->mask & IN_CREATE)       ? "create"
                                   : (event->mask & IN_DELETE)     ? "delete"
                                   : (event->mask & IN_MOVED_FROM) ? "move-from"
                                                                   : "move-to";
                events.push_back(names_[event->wd] + " " + kind + " " + (event->len > 0 ? event->name : ""));
                at += sizeof(inotify_event) + event->len;
            }
        }
        return events;
    }

private:
    int fd_;
    std::map<int, std::string> names_;
};

class LinuxUpdateEngineTest : public ::testing::Test {
protected:
    // Points the report variable at startedReport, where the tests expect a started build to leave
    // its own path. Then it lays out a per-user install of 2.0, with both links in bin pointing
    // into its folder.
    void SetUp() override {
        testing::ensureQtCore();
        ::setenv("FERNLATCH_STAND_IN_REPORT", startedReport().c_str(), 1);
        installVersion("2.0");
        for (const char* program : {"fernlatch", "fernlatch-share"}) {
            fs::create_directories(bin());
            fs::create_symlink(root() / "2.0" / program, bin() / program);
        }
    }
    void TearDown() override { ::unsetenv("FERNLATCH_STAND_IN_REPORT"); }

    // Version folders live under ~/.local/lib/fernlatch/<version>/ and the launcher links under
    // ~/.local/bin.
    fs::path root() const { return home_.home() / ".local" / "lib" / "fernlatch"; }
    fs::path bin() const { return home_.home() / ".local" / "bin"; }
    fs::path startedReport() const { return home_.root() / "started"; }

    void installVersion(const std::string& version) {
        for (const char* program : {"fernlatch", "fernlatch-share"}) {
            testing::writeText(root() / version / program, testing::standInProgram(version), 0755);
        }
    }

    // The running executable sits in root/2.0, so the engine sees a per-user install of the
    // current version. The quit hook only counts, so a finished install leaves the test running.
    LinuxUpdateEngine::Config config() {
        LinuxUpdateEngine::Config config;
        config.feedUrl = QString::fromStdString(server_.url("/feed.json"));
        config.publicKeyBase64 = key_.publicKeyBase64();
        config.currentVersion = "2.0";
        config.installRoot = root();
        config.binDir = bin();
        config.programs = {"fernlatch", "fernlatch-share"};
        config.runningExecutable = root() / "2.0" / "fernlatch";
        config.defaults = &defaults_;
        config.startDelay = std::chrono::hours(1);  // no background check unless a test asks for one
        // Short, so waits on a busy transfer are answered quickly.
        config.busyRetryInterval = std::chrono::milliseconds(20);
        config.quit = [this] { ++quits_; };
        return config;
    }

    // Each time the updater asks for its engine, the factory makes one from a copy of the config
    // and keeps its address in engine_. states_ records the check state on each change, skipping a
    // repeat of the last one, so tests can read the sequence the updater went through.
    std::unique_ptr<Updater> makeUpdater(LinuxUpdateEngine::Config engineConfig) {
        auto updater = std::make_unique<Updater>(
            "FernLatch",
            [engineConfig, this](UpdateDriver& driver, UpdateDelegate& delegate) -> std::unique_ptr<UpdateEngine> {
                auto engine = std::make_unique<LinuxUpdateEngine>(engineConfig, driver, delegate);
                engine_ = engine.get();
                return engine;
            },
            defaults_);
        states_.clear();
        QObject::connect(updater.get(), &Updater::changed, [this, raw = updater.get()] {
            if (states_.empty() || states_.back() != raw->checkState()) states_.push_back(raw->checkState());
        });
        return updater;
    }

    // The release archive of `version`: both programs, as stand-ins.
    static fernlatch::Bytes release(const std::string& version) {
        // Both programs are executable (0755), and the install must keep that mode.
        return testing::makeArchive({ArchiveMember::file("fernlatch", testing::standInProgram(version), 0755),
                                     ArchiveMember::file("fernlatch-share", testing::standInProgram(version), 0755)});
    }

    // Puts `archive` on the server and offers it as `version` with `signature` in the feed.
    void publish(const std::string& version, const fernlatch::Bytes& archive, const std::string& signature,
                 std::optional<std::size_t> announcedSize = std::nullopt) {
        // The archive is served under its versioned name.
        const std::string path = "/fernlatch-" + version + ".tar.gz";
        const std::string body(archive.begin(), archive.end());
        server_.handle(path, [body](const auto&) { return HttpAnswer(200, body, "application/gzip"); });
        // The feed also lists an older 1.9 entry with the same signature, which a 2.0 install must
        // never be offered. announcedSize lets a case announce fewer bytes than are served; by
        // default it is the real size.
        const std::string feed =
            testing::feedOf({testing::feedEntry("1.9", server_.url("/old.tar.gz"), 10, signature),
                             testing::feedEntry(version, server_.url(path), announcedSize.value_or(archive.size()),
                                                signature, {"Phones wrap onto a new line."})});
        server_.handle("/feed.json", [feed](const auto&) { return HttpAnswer(200, feed); });
    }

    // Offers 2.1 as served by `trickle`, which serves `archive`.
    void publishFrom(const TrickleServer& trickle, const fernlatch::Bytes& archive) {
        // Signed over version and bytes together, as a real offer would be.
        const std::string feed = testing::feedOf(
            {testing::feedEntry("2.1", trickle.url(), archive.size(), key_.signRelease("2.1", archive))});
        server_.handle("/feed.json", [feed](const auto&) { return HttpAnswer(200, feed); });
    }

    void publishSigned(const std::string& version, const fernlatch::Bytes& archive) {
        publish(version, archive, key_.signRelease(version, archive));
    }

    bool waitForState(Updater& updater, const CheckState& state) {
        return waitUntil([&] { return updater.checkState() == state; });
    }

    // Checks that both links still name 2.0 and their files are unchanged, and that the install
    // root holds only 2.0, with no half-finished folder. It also checks that the program was not
    // quit and no new build was started.
    void expectOldBuildIntact() {
        for (const char* program : {"fernlatch", "fernlatch-share"}) {
            EXPECT_EQ(fs::read_symlink(bin() / program), root() / "2.0" / program);
            EXPECT_EQ(testing::readText(root() / "2.0" / program), testing::standInProgram("2.0"));
        }
        EXPECT_EQ(fernlatch::testing::entriesOf(root()), std::set<std::string>{"2.0"});
        EXPECT_EQ(quits_, 0);
        EXPECT_FALSE(fs::exists(startedReport()));
    }

    // home_ is declared first because defaults_ and every path derive from it.
    fernlatch::testing::TempHome home_;
    fernlatch::platform::DefaultsStore defaults_{home_.configHome() / "defaults.json"};
    fernlatch::testing::LoopbackHttpServer server_;
    testing::SigningKey key_;
    LinuxUpdateEngine* engine_ = nullptr;
    std::vector<CheckState> states_;
    int quits_ = 0;
};

TEST_F(LinuxUpdateEngineTest, AnOfferedVersionIsDownloadedSwappedInAndStartedFromItsFolder) {
    publishSigned("2.1", release("2.1"));
    auto updater = makeUpdater(config());
    // A valid config makes updates available.
    ASSERT_TRUE(updater->isAvailable());

    updater->checkNow();
    ASSERT_TRUE(waitForState(*updater, CheckState::available("2.1")));
    EXPECT_EQ(updater->offeredVersion(), "2.1");
    EXPECT_TRUE(waitUntil([&] { return updater->lastChecked().has_value(); }));

    // An install the user asked for also waits while a transfer runs.
    bool transferRunning = true;
    int busyQuestions = 0;
    // While the hook says a transfer runs, the install holds back and asks again after
    // busyRetryInterval; two questions show it retried rather than gave up.
    updater->setBusyHook([&] {
        ++busyQuestions;
        return transferRunning;
    });
    updater->install();
    ASSERT_TRUE(waitUntil([&] { return busyQuestions >= 2; }));
    EXPECT_EQ(updater->checkState(), CheckState::installing());
    // While the install waits, nothing has been swapped.
    EXPECT_EQ(fs::read_symlink(bin() / "fernlatch"), root() / "2.0" / "fernlatch");
    EXPECT_EQ(quits_, 0);
    // The next question gets "no", and the swap and the quit follow.
    transferRunning = false;
    ASSERT_TRUE(waitUntil([&] { return quits_ == 1; }));

    // Expected path: checking, the offer, downloading with unknown progress, progress values up to
    // 1.0, then installing. Every step between the first download state and the last must carry a
    // progress value.
    ASSERT_GE(states_.size(), 5u);
    EXPECT_EQ(states_[0], CheckState::checking());
    EXPECT_EQ(states_[1], CheckState::available("2.1"));
    EXPECT_EQ(states_[2], CheckState::downloading(std::nullopt));
    EXPECT_EQ(states_[states_.size() - 2], CheckState::downloading(1.0));
    EXPECT_EQ(states_.back(), CheckState::installing());
    for (std::size_t index = 3; index + 1 < states_.size(); ++index) {
        EXPECT_EQ(states_[index].kind(), CheckState::Case::downloading);
        EXPECT_TRUE(states_[index].progress().has_value());
    }

    for (const char* program : {"fernlatch", "fernlatch-share"}) {
        EXPECT_EQ(fs::read_symlink(bin() / program), root() / "2.1" / program);
        // The archive's 0755 mode survives unpacking.
        EXPECT_EQ(fernlatch::testing::modeOf(root() / "2.1" / program), 0755u);
    }
    // The running version stays until the next update; the session folder is gone.
    EXPECT_EQ(fernlatch::testing::entriesOf(root()), (std::set<std::string>{"2.0", "2.1"}));
    // 2.0 stays because it is still running, and no other folder is left from the download; the
    // flag asks the next start to reopen the updates page.
    EXPECT_TRUE(Updater::takeReopenAfterInstall(defaults_));

    // The launcher link started the new build, which runs from the new folder.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(startedReport()); }));
    // The new build reports the path it ran from, which is the 2.1 folder the link resolves to,
    // not the link itself.
    EXPECT_EQ(testing::readText(startedReport()), (root() / "2.1" / "fernlatch").string() + "\n");
}

TEST_F(LinuxUpdateEngineTest, ARefusedArchiveEndsInFailedWithTheOldBuildIntact) {
    const fernlatch::Bytes good = release("2.1");
    fernlatch::Bytes tampered = good;
    // Flipping one bit in the middle keeps the size, so only the signature can catch it.
    tampered[tampered.size() / 2] ^= 0x20;
    fernlatch::Bytes longer = good;
    // One byte past the size the feed announces.
    longer.push_back(0);
    // Unpacked as written, "../x" would land beside the install root, which each case checks for.
    const fernlatch::Bytes escaping = testing::makeArchive(
        {ArchiveMember::file("fernlatch", testing::standInProgram("2.1"), 0755), ArchiveMember::file("../x", "out")});
    const fernlatch::Bytes incomplete =
        testing::makeArchive({ArchiveMember::file("fernlatch", testing::standInProgram("2.1"), 0755)});
    // A genuine build signed as 1.9: the signature binds the version, so offering it as 2.1 must
    // fail.
    const fernlatch::Bytes older = release("1.9");
    testing::SigningKey otherKey;

    struct Case {
        const char* name;
        fernlatch::Bytes served;
        std::string signature;
        std::optional<std::size_t> announced;
        std::string logged;
    };
    // One message covers every signature failure.
    const std::string mismatch = "Update error: update archive signature does not verify";
    // In the longer case the signature does match the first good.size() bytes, so only the size
    // limit can refuse it.
    const Case cases[] = {
        {"tampered archive", tampered, key_.signRelease("2.1", good), std::nullopt, mismatch},
        {"wrong key", good, otherKey.signRelease("2.1", good), std::nullopt, mismatch},
        {"signature of the archive alone", good, key_.signBase64(good), std::nullopt, mismatch},
        // A genuine older build, signed as what it is, offered as the newer version.
        {"older signed build as 2.1", older, key_.signRelease("1.9", older), std::nullopt, mismatch},
        {"\"../x\" in the archive", escaping, key_.signRelease("2.1", escaping), std::nullopt,
         R"(Update error: update archive: refused entry "../x" (name climbs out of the folder))"},
        {"more bytes than announced", longer, key_.signRelease("2.1", good), good.size(),
         "Update error: update download: more than the announced " + std::to_string(good.size()) + " bytes"},
        {"a program missing", incomplete, key_.signRelease("2.1", incomplete), std::nullopt,
         R"(Update error: update archive: it has no program "fernlatch-share")"},
    };
    // Each case gets a fresh capture, feed and updater; the previous case's updater is destroyed
    // at the end of its iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log;
        publish("2.1", c.served, c.signature, c.announced);
        auto updater = makeUpdater(config());
        updater->checkNow();
        ASSERT_TRUE(waitForState(*updater, CheckState::available("2.1")));
        updater->install();
        ASSERT_TRUE(waitForState(*updater, CheckState::failed()));
        // Exactly one log line per refusal.
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.logged});
        expectOldBuildIntact();
        EXPECT_FALSE(fs::exists(root().parent_path() / "x"));
        // Nothing was installed, so the next start has no Updates page to reopen.
        EXPECT_FALSE(Updater::takeReopenAfterInstall(defaults_));
    }
}

TEST_F(LinuxUpdateEngineTest, ReinstallingTheLinkedVersionNeverLeavesALinkWithoutItsTree) {
    // Another copy already installed 2.1 and moved the links there; this one still runs 2.0.
    installVersion("2.1");
    // The links now point to 2.1, as another copy would have left them.
    for (const char* program : {"fernlatch", "fernlatch-share"}) {
        fs::remove(bin() / program);
        fs::create_symlink(root() / "2.1" / program, bin() / program);
    }
    publishSigned("2.1", release("2.1"));
    auto updater = makeUpdater(config());
    // Watching starts before the check, so every change to the install is seen.
    FolderEvents events({root(), bin()});
    updater->checkNow();
    ASSERT_TRUE(waitForState(*updater, CheckState::available("2.1")));
    updater->install();
    ASSERT_TRUE(waitUntil([&] { return quits_ == 1; }));

    // The old 2.1 goes only after both links left it.
    const std::vector<std::string> seen = events.take();
    // The index of the event's first occurrence, or seen.size() when it never happened.
    const auto at = [&](const std::string& event) { return std::find(seen.begin(), seen.end(), event) - seen.begin(); };
    // The later of the two link renames; it is below the size only if both links were replaced by
    // a move.
    const auto lastLinkMoved = std::max(at("bin move-to fernlatch"), at("bin move-to fernlatch-share"));
    // If the old 2.1 folder never left, this is seen.size() and the order check still holds; the
    // entries check below then decides what the root may hold.
    const auto oldTreeGone = std::min(at("fernlatch delete 2.1"), at("fernlatch move-from 2.1"));
    ASSERT_LT(lastLinkMoved, static_cast<std::ptrdiff_t>(seen.size())) << ::testing::PrintToString(seen);
    EXPECT_LT(lastLinkMoved, oldTreeGone) << ::testing::PrintToString(seen);

    // The test does not fix the new folder's name; it reads it from the link.
    const fs::path current = fs::read_symlink(bin() / "fernlatch").parent_path();
    for (const char* program : {"fernlatch", "fernlatch-share"}) {
        EXPECT_EQ(fs::read_symlink(bin() / program), current / program);
        EXPECT_EQ(testing::readText(current / program), testing::standInProgram("2.1"));
    }
    // Only 2.0 and the folder the links name remain.
    EXPECT_EQ(fernlatch::testing::entriesOf(root()), (std::set<std::string>{"2.0", current.filename().string()}));
    ASSERT_TRUE(waitUntil([&] { return fs::exists(startedReport()); }));
    EXPECT_EQ(testing::readText(startedReport()), (current / "fernlatch").string() + "\n");
}

TEST_F(LinuxUpdateEngineTest, ADownloadThatKeepsTricklingEndsAtItsDeadline) {
    const fernlatch::Bytes archive = release("2.1");
    TrickleServer trickle(std::string(archive.begin(), archive.end()));
    publishFrom(trickle, archive);
    LinuxUpdateEngine::Config limited = config();
    // 300 ms at one byte per 20 ms comes nowhere near a whole archive, so the download cannot
    // finish.
    limited.downloadDeadline = std::chrono::milliseconds(300);

    testing::LogCapture log;
    auto updater = makeUpdater(limited);
    updater->checkNow();
    ASSERT_TRUE(waitForState(*updater, CheckState::available("2.1")));
    const auto started = std::chrono::steady_clock::now();
    updater->install();
    ASSERT_TRUE(waitForState(*updater, CheckState::failed()));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // Writes the measured time into the test report.
    RecordProperty("deadlineFiredAfterMs", static_cast<int>(took.count()));
    // The deadline never fires early.
    EXPECT_GE(took, limited.downloadDeadline);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Update error: update download: not complete within 300 ms"});
    // Some bytes had come: it was slow, not stalled.
    EXPECT_TRUE(std::any_of(states_.begin(), states_.end(), [](const CheckState& state) {
        return state.kind() == CheckState::Case::downloading && state.progress().value_or(0) > 0;
    }));
    expectOldBuildIntact();
}

TEST_F(LinuxUpdateEngineTest, ACancelledDownloadLeavesTheOldBuildAndOffersTheVersionAgain) {
    const fernlatch::Bytes archive = release("2.1");
    TrickleServer trickle(std::string(archive.begin(), archive.end()));
    publishFrom(trickle, archive);
    auto updater = makeUpdater(config());
    updater->checkNow();
    ASSERT_TRUE(waitForState(*updater, CheckState::available("2.1")));
    // There is nothing to cancel before a download starts.
    EXPECT_FALSE(updater->canCancelDownload());
    updater->install();
    // Waits until bytes are flowing, when cancelling becomes possible.
    ASSERT_TRUE(waitUntil([&] { return updater->checkState().progress().value_or(0) > 0; }));
    ASSERT_TRUE(updater->canCancelDownload());

    updater->cancelDownload();
    // The state goes back to the offer at once; removing the download's folder may come later,
    // hence the wait below.
    EXPECT_EQ(updater->checkState(), CheckState::available("2.1"));
    EXPECT_FALSE(updater->canCancelDownload());
    // The stopped download's folder goes as soon as it has stopped.
    EXPECT_TRUE(waitUntil([&] { return fernlatch::testing::entriesOf(root()) == std::set<std::string>{"2.0"}; }));
    expectOldBuildIntact();

    // The offer is a live one: installing it now goes through.
    trickle.hurry();
    // hurry was called just before, so this new download, which starts again at byte 0, gets the
    // rest in one send.
    updater->install();
    ASSERT_TRUE(waitUntil([&] { return quits_ == 1; }));
    EXPECT_EQ(fs::read_symlink(bin() / "fernlatch"), root() / "2.1" / "fernlatch");
}

TEST_F(LinuxUpdateEngineTest, AnAutomaticInstallWaitsUntilTheTransferEnds) {
    publishSigned("2.1", release("2.1"));
    LinuxUpdateEngine::Config immediate = config();
    // A start delay of 0 runs the background check as soon as the updater exists.
    immediate.startDelay = std::chrono::milliseconds(0);
    // Set before the updater is made, so its first check already installs on its own.
    defaults_.setBool("fernlatch.updates.automaticallyInstalls", true);
    auto updater = makeUpdater(immediate);
    int backgroundOffers = 0;
    updater->setOnBackgroundUpdateFound([&](const QString&) { ++backgroundOffers; });
    bool transferRunning = true;
    int busyQuestions = 0;
    updater->setBusyHook([&] {
        ++busyQuestions;
        return transferRunning;
    });
    EXPECT_TRUE(updater->automaticallyInstalls());

    // Downloaded and unpacked without asking, it waits, asking again and again, while the transfer runs.
    ASSERT_TRUE(waitUntil([&] { return busyQuestions >= 3; }));
    EXPECT_EQ(updater->checkState(), CheckState::installing());
    EXPECT_EQ(updater->offeredVersion(), "2.1");
    // An automatic install reports no background offer.
    EXPECT_EQ(backgroundOffers, 0);
    EXPECT_EQ(quits_, 0);
    EXPECT_EQ(fs::read_symlink(bin() / "fernlatch"), root() / "2.0" / "fernlatch");
    // Unpacked, but not yet under the version's final folder name.
    EXPECT_FALSE(fs::exists(root() / "2.1"));

    transferRunning = false;
    ASSERT_TRUE(waitUntil([&] { return quits_ == 1; }));
    EXPECT_EQ(fs::read_symlink(bin() / "fernlatch"), root() / "2.1" / "fernlatch");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(startedReport()); }));
    EXPECT_EQ(testing::readText(startedReport()), (root() / "2.1" / "fernlatch").string() + "\n");
    // The reopen flag is set after an automatic install too.
    EXPECT_TRUE(Updater::takeReopenAfterInstall(defaults_));
}

TEST_F(LinuxUpdateEngineTest, ABackgroundOfferCanBeSkippedAndOnlyAUserCheckOffersItAgain) {
    publishSigned("2.1", release("2.1"));
    LinuxUpdateEngine::Config immediate = config();
    immediate.startDelay = std::chrono::milliseconds(0);
    std::vector<QString> backgroundOffers;
    {
        // Made inside a block, so it is destroyed before the second updater starts, as on a
        // restart.
        auto updater = makeUpdater(immediate);
        updater->setOnBackgroundUpdateFound([&](const QString& version) { backgroundOffers.push_back(version); });
        ASSERT_TRUE(waitForState(*updater, CheckState::available("2.1")));
        // Skipping stores the version in the defaults and goes back to idle.
        updater->skip();
        EXPECT_EQ(updater->checkState(), CheckState::idle());
    }
    EXPECT_EQ(backgroundOffers, std::vector<QString>{"2.1"});
    EXPECT_EQ(defaults_.string("fernlatch.updates.skippedVersion"), "2.1");

    // The next start's background check passes over the skipped version.
    defaults_.remove("fernlatch.updates.lastCheck");
    // With the last check time removed above, this updater's background check is due at once.
    auto updater = makeUpdater(immediate);
    updater->setOnBackgroundUpdateFound([&](const QString& version) { backgroundOffers.push_back(version); });
    // Two feed requests, the first updater's and this one's, and a set lastChecked mean the check
    // has finished; it offered nothing.
    ASSERT_TRUE(waitUntil([&] { return server_.requestsTo("/feed.json").size() == 2 && updater->lastChecked(); }));
    EXPECT_EQ(updater->checkState(), CheckState::idle());
    updater->checkNow();
    // A user check ignores the skip and offers 2.1 again without running the background callback.
    ASSERT_TRUE(waitForState(*updater, CheckState::available("2.1")));
    EXPECT_EQ(backgroundOffers, std::vector<QString>{"2.1"});
    expectOldBuildIntact();
}

TEST_F(LinuxUpdateEngineTest, AUserCheckReportsUpToDateOrTheFeedsFailure) {
    // The newest entry is the running version and 1.9 is older, so nothing is offered.
    publishSigned("2.0", release("2.0"));
    auto updater = makeUpdater(config());
    updater->checkNow();
    ASSERT_TRUE(waitForState(*updater, CheckState::upToDate()));

    testing::LogCapture log;
    // Replacing the feed handler makes the next check get a 404.
    server_.handle("/feed.json", [](const auto&) { return HttpAnswer(404, "gone", "text/plain"); });
    updater->checkNow();
    ASSERT_TRUE(waitForState(*updater, CheckState::failed()));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Update error: update feed: HTTP status 404"});
    expectOldBuildIntact();
}

TEST_F(LinuxUpdateEngineTest, BackgroundChecksComeADayAfterTheLastOne) {
    // A fixed clock makes the due times exact.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);
    LinuxUpdateEngine::Config clocked = config();
    clocked.now = [now] { return now; };

    // Never checked: the first check comes the start delay after start.
    auto updater = makeUpdater(clocked);
    // Never checked: now plus the one-hour start delay from config, 3600 s.
    EXPECT_EQ(engine_->nextCheckDue(), now.addSecs(3600));

    // Checked an hour ago: a day after that check.
    defaults_.setInteger("fernlatch.updates.lastCheck", now.addSecs(-3600).toSecsSinceEpoch());
    updater = makeUpdater(clocked);
    // Last check an hour ago: 86400 - 3600 = 82800 s, that is 23 hours, from now.
    EXPECT_EQ(engine_->nextCheckDue(), now.addSecs(23 * 3600));

    // A check completes: a day after it; while it runs none is scheduled.
    publishSigned("2.0", release("2.0"));
    updater->checkNow();
    // No check is scheduled while one is running.
    EXPECT_EQ(engine_->nextCheckDue(), std::nullopt);
    ASSERT_TRUE(waitForState(*updater, CheckState::upToDate()));
    EXPECT_EQ(engine_->nextCheckDue(), now.addDays(1));
    // The completed check's time is stored in seconds since the epoch.
    EXPECT_EQ(defaults_.integer("fernlatch.updates.lastCheck"), now.toSecsSinceEpoch());
}

TEST_F(LinuxUpdateEngineTest, UpdatesAreNotSetUpWithoutFeedOrKeyOrOutsideAWritablePerUserInstall) {
    struct Case {
        const char* name;
        std::function<void(LinuxUpdateEngine::Config&)> change;
        std::string reason;
    };
    const std::string rootText = root().string();
    // helper sits inside a version folder yet is refused with the same reason. The short key is 16
    // zero bytes that decode fine, but an Ed25519 key needs 32.
    const Case cases[] = {
        {"no feed", [](auto& c) { c.feedUrl.clear(); }, "no update feed is built in"},
        {"no key", [](auto& c) { c.publicKeyBase64.clear(); }, "no update signing key is built in"},
        {"key not Base64", [](auto& c) { c.publicKeyBase64 = "not a key"; },
         "the built-in signing key is unusable (not Base64)"},
        {"short key", [](auto& c) { c.publicKeyBase64 = fernlatch::platform::base64Encode(fernlatch::Bytes(16)); },
         "the built-in signing key is unusable (Ed25519 public key must be 32 bytes, not 16)"},
        {"system package", [](auto& c) { c.runningExecutable = "/usr/bin/fernlatch"; },
         "the program runs from /usr/bin/fernlatch, not from a version folder in " + rootText},
        {"other program", [this](auto& c) { c.runningExecutable = root() / "2.0" / "helper"; },
         "the program runs from " + (root() / "2.0" / "helper").string() + ", not from a version folder in " +
             rootText},
        {"no bin folder", [this](auto& c) { c.binDir = home_.home() / "missing"; },
         (home_.home() / "missing").string() + " is not writable"},
    };
    // In each case: one log line giving the reason, updates unavailable, checkNow leaves the state
    // idle, and nothing is scheduled.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log;
        LinuxUpdateEngine::Config changed = config();
        c.change(changed);
        auto updater = makeUpdater(changed);
        EXPECT_FALSE(updater->isAvailable());
        EXPECT_EQ(log.lines(), std::vector<std::string>{"FernLatch updater off: updates aren't set up: " + c.reason});
        updater->checkNow();
        EXPECT_EQ(updater->checkState(), CheckState::idle());
        EXPECT_EQ(engine_->nextCheckDue(), std::nullopt);
    }
    // No case ever reached the feed server.
    EXPECT_TRUE(server_.requests().empty());
}

// A copy the package manager installed is its to update, whatever the build was given: the package puts
// its marker beside the programs, where the running program finds it through the link it was started by.
TEST_F(LinuxUpdateEngineTest, AProgramThePackageManagerMarkedIsLeftToIt) {
    // A system-style layout under the temporary root, with the program started through a link in
    // usr/bin.
    const fs::path folder = home_.root() / "usr" / "lib" / "fernlatch" / "2.0";
    const fs::path link = home_.root() / "usr" / "bin" / "fernlatch";
    testing::writeText(folder / "fernlatch", testing::standInProgram("2.0"), 0755);
    fs::create_directories(link.parent_path());
    fs::create_symlink(folder / "fernlatch", link);
    const struct {
        const char* name;
        std::string marker;  // the marker's name in the build; the package puts "system-package" there
        bool bySystem;
    } cases[] = {
        {"marked", "system-package", true},
        {"another name", "other-package", false},
        {"no marker in this build", "", false},
    };
    // Written once; between cases only the marker name the build looks for changes.
    testing::writeText(folder / "system-package", "", 0644);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log;
        LinuxUpdateEngine::Config changed = config();
        changed.runningExecutable = link;
        changed.packageMarker = c.marker;
        auto updater = makeUpdater(changed);
        EXPECT_FALSE(updater->isAvailable());  // the program is outside the per-user install either way
        // Only a matching marker name hands updates to the system; the other two cases get the
        // ordinary not-set-up reason.
        EXPECT_EQ(updater->isUpdatedBySystem(), c.bySystem);
        const std::string reason =
            c.bySystem ? "updates come from the system's package manager (" + (folder / "system-package").string() + ")"
                       : "updates aren't set up: the program runs from " + link.string() +
                             ", not from a version folder in " + root().string();
        EXPECT_EQ(log.lines(), std::vector<std::string>{"FernLatch updater off: " + reason});
    }
    EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace ostrel::updates
