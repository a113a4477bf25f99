// The program's update engine: the feed over https, the archive downloaded into a private folder, its
// Ed25519 signature checked against the built-in key before anything is unpacked, the unpacked version
// swapped into the per-user install and the program relaunched from it.
//
//     auto updater = Updater("FernLatch", LinuxUpdateEngine::builtInFactory());
//
//     LinuxUpdateEngine::Config config = LinuxUpdateEngine::Config::builtIn();   // tests: their own
//     config.feedUrl = server.url("/feed.json");
//
// A session: a check reads the feed and picks the newest version above the running one. A check the user
// started always offers it; a background check passes over the version the user skipped and, with
// automatic downloads on, downloads and unpacks without asking, then hands the update to the delegate.
// An offer waits for its answer; install downloads (with progress, within downloadDeadline), verifies,
// unpacks into the session folder and asks readyToInstall. A download the user cancels is offered again. The install
// waits while the busy hook answers true, asking again every busyRetryInterval, then swaps the links (InstallLayout),
// starts the new version from the launcher link and quits. Failures of a session the user took part in (started it,
// answered its offer, or saw its install begin) go to the driver; failures of a silent background session are only
// logged.
//
// Background checks: first at least startDelay after start(), then checkInterval after the last check
// or attempt. The last check time, the skipped version and the automatic-download setting live in the
// defaults store ("fernlatch.updates.lastCheck", ".skippedVersion", ".automaticallyInstalls").
//
// Network, signature check and unpacking run on a worker thread; everything else, and every callback,
// on the main thread. Destroying the engine cancels a transfer and waits for the worker.
#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "OstrelUpdates/InstallLayout.h"
#include "OstrelUpdates/UpdateEngine.h"
#include "OstrelUpdates/UpdateFeed.h"
#include "Platform/Crypto/Ed25519.h"
#include "Platform/DefaultsStore.h"

namespace ostrel::updates {

class LinuxUpdateEngine : public QObject, public UpdateEngine {
    Q_OBJECT
public:
    struct Config {
        QString feedUrl;              // empty: not set up
        std::string publicKeyBase64;  // Base64 of the raw Ed25519 key; empty: not set up
        QString currentVersion;
        std::filesystem::path installRoot;
        std::filesystem::path binDir;
        std::vector<std::string> programs;  // the first is relaunched
        std::filesystem::path runningExecutable;
        // A file of this name beside the running executable (its link resolved) says that the system's
        // package manager installed the program and updates it: the engine then does not start. Empty: none.
        std::string packageMarker;
        fernlatch::platform::DefaultsStore* defaults = nullptr;  // required; outlives the engine
        std::chrono::milliseconds startDelay = std::chrono::minutes(1);
        std::chrono::milliseconds checkInterval = std::chrono::hours(24);
        std::chrono::milliseconds busyRetryInterval = std::chrono::seconds(5);
        // The whole archive download, however steadily bytes come; a stall ends it sooner.
        std::chrono::milliseconds downloadDeadline = std::chrono::hours(1);
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
        std::function<void()> quit;  // after the new version started; builtIn() quits the application

        // This build's feed and key, ~/.local/lib/fernlatch and ~/.local/bin, the programs fernlatch and
        // fernlatch-share, the running executable, the package's marker and the standard defaults store.
        static Config builtIn();
    };

    // Makes engines with Config::builtIn().
    static UpdateEngineFactory builtInFactory();

    LinuxUpdateEngine(Config config, UpdateDriver& driver, UpdateDelegate& delegate);
    ~LinuxUpdateEngine() override;

    void start() override;
    bool automaticallyDownloads() const override;
    void setAutomaticallyDownloads(bool on) override;
    std::optional<QDateTime> lastCheckDate() const override;
    void observeLastCheckDate(std::function<void(std::optional<QDateTime>)> observer) override;
    bool canCheckForUpdates() const override;
    void checkForUpdates() override;
    void setBusyHook(std::function<bool()> busy) override;

    // When the next background check is due; nullopt while none is scheduled (not started, or a
    // session runs).
    std::optional<QDateTime> nextCheckDue() const;

private:
    struct Session {
        enum class Stage { checking, offered, preparing, ready, installing };

        std::uint64_t id = 0;
        bool userInitiated = false;
        bool visible = false;    // the driver hears of its failures
        bool automatic = false;  // downloaded without an offer
        Stage stage = Stage::checking;
        FeedEntry entry;
        std::filesystem::path folder;
    };

    void scheduleCheck(std::chrono::milliseconds minimumDelay);
    void beginCheck(bool userInitiated);
    void feedRead(std::uint64_t id, const std::vector<FeedEntry>& entries);
    void offerAnswered(UpdateChoice choice);
    void offer();
    void prepare();
    void cancelDownload(std::uint64_t id);
    // True when `id` is a cancelled session's job, whose folder this last report of it removes.
    bool releaseAbandoned(std::uint64_t id);
    void prepared(std::uint64_t id);
    void installWhenIdle();
    void tryInstall();
    void fail(std::uint64_t id, const std::string& description);
    void endSession();

    bool isCurrent(std::uint64_t id, Session::Stage stage) const;
    // A reply that reaches `handler` only while session `id` waits in `stage`.
    std::function<void(UpdateChoice)> replyFor(Session::Stage stage, std::function<void(UpdateChoice)> handler);
    // Runs `job` on the worker with a cancel flag of its own; it reports back with post().
    void runOnWorker(std::function<void(const std::atomic<bool>& cancelled)> job);
    void post(std::function<void()> call);

    void setLastCheckDate(const QDateTime& date);
    std::optional<QString> skippedVersion() const;

    Config config_;
    UpdateDriver& driver_;
    UpdateDelegate& delegate_;
    InstallLayout layout_;
    std::optional<fernlatch::platform::Ed25519PublicKey> key_;
    bool started_ = false;
    std::function<bool()> busy_;
    std::vector<std::function<void(std::optional<QDateTime>)>> lastCheckObservers_;
    std::optional<QDateTime> lastAttempt_;
    std::optional<QDateTime> nextDue_;
    QTimer checkTimer_;
    QTimer busyTimer_;
    std::optional<Session> session_;
    std::map<std::uint64_t, std::filesystem::path> abandonedFolders_;  // by the cancelled session's id
    std::uint64_t nextSessionId_ = 1;
    std::shared_ptr<std::atomic<bool>> cancelled_;  // the running job's; set to stop it
    std::thread worker_;
};

}  // namespace ostrel::updates
