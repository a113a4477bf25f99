// The machinery under the Updater: what finds, fetches, checks and installs a new version, and the two
// roles in which it calls back. The Updater implements both roles; LinuxUpdateEngine is the engine of
// this program, and tests put a scripted engine in its place.
//
//     Updater updater("FernLatch", [](UpdateDriver& driver, UpdateDelegate& delegate) {
//         return std::make_unique<LinuxUpdateEngine>(config, driver, delegate);
//     });
//
// One update session runs at a time: a check, then (when a newer version is found) the offer, the
// download, the signature check and unpacking, and the install that ends with a relaunch. An engine
// calls its driver and delegate on the main thread only, and is called on the main thread only. A reply
// callback it hands out may be called once, and only while its session waits for it; calling it later
// does nothing.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace ostrel::updates {

// A version that a feed offers.
struct UpdateItem {
    QString displayVersion;
    QStringList notes;  // the feed's note lines for this version; may be empty
};

// The user's answer to an offer.
enum class UpdateChoice { install, skip, dismiss };

// The questions and reports meant for the user.
class UpdateDriver {
public:
    virtual ~UpdateDriver() = default;

    // A newer version was found; `userInitiated` tells whether the user started the check. The session
    // waits for `reply`: install downloads it, skip never offers this version to a background check
    // again, dismiss asks again at a later check.
    virtual void updateFound(const UpdateItem& item, bool userInitiated, std::function<void(UpdateChoice)> reply) = 0;
    // A check the user started found nothing newer.
    virtual void noUpdateFound() = 0;
    // The session ended in a failure the user should hear of; `description` is for the log.
    virtual void failed(const QString& description) = 0;
    // `cancel` stops the download (while it runs; later it does nothing): what was fetched is thrown
    // away and the same version is offered again with updateFound.
    virtual void downloadStarted(std::function<void()> cancel) = 0;
    virtual void downloadLengthKnown(std::uint64_t expectedBytes) = 0;
    // Another `bytes` arrived.
    virtual void downloadReceived(std::uint64_t bytes) = 0;
    // The download is complete; its signature check and unpacking begin.
    virtual void extractionStarted() = 0;
    // Unpacked and checked. install swaps it in and relaunches; any other answer throws it away.
    virtual void readyToInstall(std::function<void(UpdateChoice)> reply) = 0;
    // The swap and relaunch are under way (perhaps waiting for a transfer to end first).
    virtual void installing() = 0;
    // A check was asked for while an offer waits for its answer: show the offer again.
    virtual void broughtToFront() = 0;
};

// What the host decides for the engine.
class UpdateDelegate {
public:
    virtual ~UpdateDelegate() = default;

    // The feed to read at the next check; nullopt for the engine's own.
    virtual std::optional<QString> feedUrl() const = 0;
    // A version downloaded without asking (automatic installs on) is unpacked and ready. It waits until
    // `installNow` is called, which installs it and relaunches as readyToInstall's install answer does.
    virtual void automaticUpdateReady(const UpdateItem& item, std::function<void()> installNow) = 0;
};

class UpdateEngine {
public:
    virtual ~UpdateEngine() = default;

    // Begins the daily background checks. Throws UpdateError `notSetUp` when updates cannot run here, or
    // `systemPackage` when the system's package manager updates the program; the engine then does nothing
    // but answer the reads below.
    virtual void start() = 0;

    // Found versions are downloaded and installed without an offer.
    virtual bool automaticallyDownloads() const = 0;
    virtual void setAutomaticallyDownloads(bool on) = 0;

    // When the last check completed; nullopt before the first.
    virtual std::optional<QDateTime> lastCheckDate() const = 0;
    // `observer` gets the current date and then every new one, each by a queued call on the main thread.
    virtual void observeLastCheckDate(std::function<void(std::optional<QDateTime>)> observer) = 0;

    // False when not started and while a session is busy checking, downloading or installing.
    virtual bool canCheckForUpdates() const = 0;
    // Starts a check that counts as started by the user.
    virtual void checkForUpdates() = 0;

    // Installs wait while `busy` answers true (a file transfer runs); it is asked on the main thread
    // before the install and again at intervals while it answers true.
    virtual void setBusyHook(std::function<bool()> busy) = 0;
};

// Makes an engine that calls back through the two roles, which outlive it.
using UpdateEngineFactory = std::function<std::unique_ptr<UpdateEngine>(UpdateDriver&, UpdateDelegate&)>;

}  // namespace ostrel::updates
