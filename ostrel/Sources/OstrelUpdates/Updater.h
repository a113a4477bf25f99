// The one object through which the program updates itself: it drives an UpdateEngine, answers it in the
// driver and delegate roles, and turns what it reports into a few observable fields for the panes and
// menus.
//
//     auto* updater = new Updater("FernLatch", LinuxUpdateEngine::builtInFactory());
//     updater->setOnBackgroundUpdateFound([](const QString& version) { notifyOfUpdate(version); });
//     updater->setBusyHook([&] { return sendQueue.isBusy() || receiver.hasTransfers(); });
//     if (Updater::takeReopenAfterInstall()) openUpdatesPage();
//     connect(updater, &Updater::changed, view, &View::render);
//     updater->checkNow();
//
// The reopen-after-install flag is set just before an install and removed again when that install fails.
// Nothing throws to the caller: an engine that cannot start leaves the updater without updates
// (isAvailable() false, and isUpdatedBySystem() true when the reason is that the system's package manager
// updates the program) and logs "<appName> updater failed to start: <reason>"; a failure the engine
// reports becomes the state `failed` and the log line "Update error: <reason>".
//
// changed() is emitted after every assignment of an observable field (automaticallyInstalls, lastChecked,
// checkState, offeredVersion), equal or not, so a view re-reads the fields on each.
//
// Main thread only; the engine calls back on the main thread too.
#pragma once

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "OstrelUpdates/UpdateEngine.h"
#include "Platform/DefaultsStore.h"

namespace ostrel::updates {

// What the update machinery is doing now.
class CheckState {
public:
    enum class Case {
        available,    // an offer waits for the user's choice; version() is the offered version
        downloading,  // progress() is the fraction received, nullopt while the length is unknown
        idle,
        checking,  // a check the user started is running
        upToDate,  // the last check found nothing newer
        failed,
        installing,  // unpacking or installing; the program is about to reopen
    };

    static CheckState available(QString version) { return {Case::available, std::move(version), std::nullopt}; }
    static CheckState downloading(std::optional<double> progress) { return {Case::downloading, {}, progress}; }
    static CheckState idle() { return {Case::idle, {}, std::nullopt}; }
    static CheckState checking() { return {Case::checking, {}, std::nullopt}; }
    static CheckState upToDate() { return {Case::upToDate, {}, std::nullopt}; }
    static CheckState failed() { return {Case::failed, {}, std::nullopt}; }
    static CheckState installing() { return {Case::installing, {}, std::nullopt}; }

    Case kind() const { return case_; }
    const QString& version() const { return version_; }
    std::optional<double> progress() const { return progress_; }

    friend bool operator==(const CheckState&, const CheckState&) = default;

private:
    CheckState(Case kind, QString version, std::optional<double> progress)
        : case_(kind), version_(std::move(version)), progress_(progress) {}

    Case case_;
    QString version_;
    std::optional<double> progress_;
};

// Release notes per version.
class VersionNotes {
public:
    explicit VersionNotes(QMap<QString, QStringList> byVersion) : byVersion_(std::move(byVersion)) {}

    const QMap<QString, QStringList>& byVersion() const { return byVersion_; }
    // The running version's notes (Updater::appVersion()); empty when it has none.
    QStringList current() const;
    // Newest first by compareVersions; versions that compare equal keep the map's order.
    QStringList versionsNewestFirst() const;

private:
    QMap<QString, QStringList> byVersion_;
};

class InlineUserDriver;
class UpdaterEvents;

class Updater : public QObject {
    Q_OBJECT
public:
    // Makes the engine and starts it (see above). `defaults` keeps the reopen-after-install flag and must
    // outlive the updater.
    Updater(QString appName, UpdateEngineFactory makeEngine,
            fernlatch::platform::DefaultsStore& defaults = fernlatch::platform::DefaultsStore::standard(),
            QObject* parent = nullptr);
    ~Updater() override;

    const QString& appName() const { return appName_; }

    // Called with the version when a check the user did not start finds an update.
    void setOnBackgroundUpdateFound(std::function<void(const QString& version)> hook);

    // Mirrors the engine's automatic-download setting; a change is written to the engine when it started.
    bool automaticallyInstalls() const { return automaticallyInstalls_; }
    void setAutomaticallyInstalls(bool on);

    const std::optional<QDateTime>& lastChecked() const { return lastChecked_; }
    const CheckState& checkState() const { return checkState_; }
    // The last version offered; never cleared.
    const std::optional<QString>& offeredVersion() const { return offeredVersion_; }

    // The feed the engine reads at its next check; nullopt for its own.
    const std::optional<QString>& feedUrlOverride() const;
    void setFeedUrlOverride(std::optional<QString> url);

    // True when the engine started.
    bool isAvailable() const { return available_; }
    // True when the engine did not start because the system's package manager installed the program.
    bool isUpdatedBySystem() const { return updatedBySystem_; }

    // Starts a check the user asked for, unless one cannot start now or an offer or work is pending.
    void checkNow();
    // Answer the pending offer; nothing without one.
    void install();
    void skip();
    void remindLater();

    // True while a download the user asked for runs and can be stopped.
    bool canCancelDownload() const;
    // Stops it, throwing away what arrived; the installed version stays and the offer is shown again.
    void cancelDownload();

    // Installs wait while `busy` answers true (a file transfer runs).
    void setBusyHook(std::function<bool()> busy);

    // The running version ("CFBundleShortVersionString" of the main bundle info), "–" when it has none.
    static QString appVersion();

    // Reads the reopen-after-install flag and removes it when set.
    static bool takeReopenAfterInstall(
        fernlatch::platform::DefaultsStore& defaults = fernlatch::platform::DefaultsStore::standard());

signals:
    void changed();

private:
    friend class InlineUserDriver;
    friend class UpdaterEvents;

    static QString reopenKey();

    void setCheckState(CheckState state);
    void setOfferedVersion(QString version);
    void setLastChecked(std::optional<QDateTime> date);
    void markReopenAfterInstall();
    // Removes the flag when this updater set it.
    void unmarkReopenAfterInstall();
    void answer(UpdateChoice choice, CheckState next);

    const QString appName_;
    fernlatch::platform::DefaultsStore& defaults_;
    std::function<void(const QString&)> onBackgroundUpdateFound_;
    bool automaticallyInstalls_ = false;
    std::optional<QDateTime> lastChecked_;
    CheckState checkState_ = CheckState::idle();
    std::optional<QString> offeredVersion_;
    bool available_ = false;
    bool updatedBySystem_ = false;
    bool reopenMarked_ = false;
    std::unique_ptr<InlineUserDriver> driver_;
    std::unique_ptr<UpdaterEvents> events_;
    std::unique_ptr<UpdateEngine> engine_;  // declared last: it goes first, while driver and events live
};

}  // namespace ostrel::updates
