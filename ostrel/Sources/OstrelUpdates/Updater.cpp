/*
 * Connects an update engine to the state that views can observe. The constructor builds two
 * callback objects, InlineUserDriver and UpdaterEvents, and hands them to the engine factory
 * before starting the engine. Each callback object holds a QPointer back to the Updater. From then
 * on the engine reports through these objects, and they write checkState, offeredVersion and the
 * reopen flag through the Updater's private setters, most of which emit changed(). User actions go
 * the other way: answer() takes the reply the driver stored for the pending offer and calls it
 * once. Every engine callback here asserts that it runs on the main thread.
 */
#include "OstrelUpdates/Updater.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <utility>

#include "Ostrel/SettingsShell.h"
#include "OstrelUpdates/UpdateError.h"
#include "OstrelUpdates/VersionOrder.h"
#include "Platform/AppIdentity.h"
#include "Platform/Log.h"

namespace ostrel::updates {
namespace {

// Shared by the driver's failure report and the constructor's start-up lines.
const fernlatch::platform::Logger updaterLog("updates");

// The engine promises main-thread callbacks; a call from elsewhere is a programming error.
void expectMainThread() {
    // Q_ASSERT_X does nothing when QT_NO_DEBUG is defined, so the check runs only in debug builds.
    Q_ASSERT_X(QThread::currentThread() == QCoreApplication::instance()->thread(), "Updater",
               "update engine called back off the main thread");
}

}  // namespace

// Answers the engine in the driver role: keeps the reply of the offer on screen and turns reports into
// states of its owner.
class InlineUserDriver final : public UpdateDriver {
public:
    // The owner is held through a QPointer. Every call that goes through owner_ checks it first,
    // so these calls do nothing once the Updater is destroyed.
    explicit InlineUserDriver(Updater& owner) : owner_(&owner) {}

    // The reply of the pending offer, which is no longer pending; empty when there is none.
    std::function<void(UpdateChoice)> takePendingChoice() { return std::exchange(pendingChoice_, {}); }
    // The running download's cancel; empty when there is none.
    bool canCancelDownload() const { return static_cast<bool>(cancelDownload_); }
    // Taking the cancel clears it. A second Updater::cancelDownload therefore finds
    // canCancelDownload() false and does nothing.
    std::function<void()> takeCancelDownload() { return std::exchange(cancelDownload_, {}); }

    // The reply is kept until Updater::answer takes it. Any stored download cancel is cleared
    // because a new offer means no cancellable download is running. The background hook fires only
    // for checks the user did not start, and only after the state already shows the offer.
    void updateFound(const UpdateItem& item, bool userInitiated, std::function<void(UpdateChoice)> reply) override {
        expectMainThread();
        pendingChoice_ = std::move(reply);  // an earlier reply is dropped unanswered
        cancelDownload_ = {};
        if (!owner_) return;
        owner_->setOfferedVersion(item.displayVersion);
        set(CheckState::available(item.displayVersion));
        if (!userInitiated && owner_->onBackgroundUpdateFound_) owner_->onBackgroundUpdateFound_(item.displayVersion);
    }

    void noUpdateFound() override {
        expectMainThread();
        set(CheckState::upToDate());
    }

    // The cancel and the reopen flag are cleared, but a stored pendingChoice_ is left in place.
    void failed(const QString& description) override {
        expectMainThread();
        updaterLog.error("Update error: " + description.toStdString());
        cancelDownload_ = {};
        // The install this flag announced did not happen: the next start has nothing to show.
        if (owner_) owner_->unmarkReopenAfterInstall();
        set(CheckState::failed());
    }

    // Both counters restart at zero. The state shows indeterminate progress until
    // downloadLengthKnown supplies a non-zero length.
    void downloadStarted(std::function<void()> cancel) override {
        expectMainThread();
        cancelDownload_ = std::move(cancel);
        expectedBytes_ = 0;
        receivedBytes_ = 0;
        set(CheckState::downloading(std::nullopt));
    }

    void downloadLengthKnown(std::uint64_t expectedBytes) override {
        expectMainThread();
        expectedBytes_ = expectedBytes;
    }

    void downloadReceived(std::uint64_t bytes) override {
        expectMainThread();
        receivedBytes_ += bytes;
        // While the length is unknown, bytes are only counted, and the state keeps its nullopt
        // progress.
        if (expectedBytes_ == 0) return;
        // Example: 3 MB received of an expected 12 MB gives 0.25. The min caps an overshoot, such
        // as 13 of 12, at 1.0.
        const double fraction = static_cast<double>(receivedBytes_) / static_cast<double>(expectedBytes_);
        set(CheckState::downloading(std::min(fraction, 1.0)));
    }

    // Once unpacking starts, the download can no longer be stopped, so Updater::canCancelDownload
    // turns false.
    void extractionStarted() override {
        expectMainThread();
        cancelDownload_ = {};
        set(CheckState::installing());
    }

    // Answers install at once without asking the user. The reopen flag is written before the
    // reply, so it is already stored when the install begins.
    void readyToInstall(std::function<void(UpdateChoice)> reply) override {
        expectMainThread();
        set(CheckState::installing());
        if (owner_) owner_->markReopenAfterInstall();
        reply(UpdateChoice::install);
    }

    void installing() override {
        expectMainThread();
        set(CheckState::installing());
    }

    // Restores the visible state after the engine's window is brought forward. An offer still
    // awaiting its reply is shown again, and a lingering checking state falls back to idle. All
    // other states stay as they are.
    void broughtToFront() override {
        expectMainThread();
        if (!owner_) return;
        if (pendingChoice_ && owner_->offeredVersion_) {
            set(CheckState::available(*owner_->offeredVersion_));
        } else if (owner_->checkState_.kind() == CheckState::Case::checking) {
            set(CheckState::idle());
        }
    }

private:
    void set(CheckState state) {
        if (owner_) owner_->setCheckState(std::move(state));
    }

    QPointer<Updater> owner_;
    // Non-empty only from updateFound until Updater::answer takes it or a later updateFound
    // replaces it.
    std::function<void(UpdateChoice)> pendingChoice_;
    std::function<void()> cancelDownload_;
    // Zero means the length is unknown; downloadReceived then reports no fraction.
    std::uint64_t expectedBytes_ = 0;
    std::uint64_t receivedBytes_ = 0;
};

// Answers the engine in the delegate role.
class UpdaterEvents final : public UpdateDelegate {
public:
    explicit UpdaterEvents(Updater& owner) : owner_(&owner) {}

    // The engine asks for the feed on its own schedule. Returning nullopt lets it use its own
    // feed.
    std::optional<QString> feedUrl() const override {
        expectMainThread();
        return feedUrlOverride;
    }

    // The host takes over at once: the update installs now and the program reopens.
    void automaticUpdateReady(const UpdateItem& item, std::function<void()> installNow) override {
        expectMainThread();
        // Without the owner the install still goes ahead; only the state change and the flag are
        // skipped.
        if (owner_) {
            owner_->setOfferedVersion(item.displayVersion);
            owner_->setCheckState(CheckState::installing());
            owner_->markReopenAfterInstall();
        }
        installNow();
    }

    // Public so that Updater's feedUrlOverride accessors can read and write it directly.
    std::optional<QString> feedUrlOverride;

private:
    QPointer<Updater> owner_;
};

// QMap::value gives an empty list when the running version, or the "–" placeholder, has no entry.
QStringList VersionNotes::current() const {
    return byVersion_.value(Updater::appVersion());
}

QStringList VersionNotes::versionsNewestFirst() const {
    // Keys come in the map's ascending string order. stable_sort with a descending comparator
    // keeps that order among versions that compareVersions treats as equal.
    QStringList versions = byVersion_.keys();
    std::stable_sort(versions.begin(), versions.end(),
                     [](const QString& a, const QString& b) { return compareVersions(a, b) > 0; });
    return versions;
}

// The member order in the header makes driver_ and events_ exist before makeEngine receives
// references to them.
Updater::Updater(QString appName, UpdateEngineFactory makeEngine, fernlatch::platform::DefaultsStore& defaults,
                 QObject* parent)
    : QObject(parent), appName_(std::move(appName)), defaults_(defaults),
      driver_(std::make_unique<InlineUserDriver>(*this)), events_(std::make_unique<UpdaterEvents>(*this)),
      engine_(makeEngine(*driver_, *events_)) {
    // A failed start is only logged and leaves available_ false; nothing reaches the caller.
    try {
        engine_->start();
        available_ = true;
    } catch (const std::exception& error) {
        // Only an UpdateError carries a case; any other exception counts as a real start failure.
        const auto* refusal = dynamic_cast<const UpdateError*>(&error);
        updatedBySystem_ = refusal != nullptr && refusal->errorCase() == UpdateErrorCase::systemPackage;
        // A build without a feed, or a copy that something else updates, is as it was made: no failure.
        const bool asBuilt =
            updatedBySystem_ || (refusal != nullptr && refusal->errorCase() == UpdateErrorCase::notSetUp);
        // The prefix is "off: " for a build without a feed or a system-managed copy, logged as
        // info. Anything else gets "failed to start: ", logged as an error.
        const std::string line = appName_.toStdString() + " updater " + (asBuilt ? "off: " : "failed to start: ");
        asBuilt ? updaterLog.info(line + error.what()) : updaterLog.error(line + error.what());
    }
    // Mirrored whether or not the engine started; only a started engine gets the value written back.
    setAutomaticallyInstalls(engine_->automaticallyDownloads());
    // The date is read once now and then kept current by the observer, which calls setLastChecked
    // and so emits changed().
    setLastChecked(engine_->lastCheckDate());
    engine_->observeLastCheckDate([this](std::optional<QDateTime> date) { setLastChecked(std::move(date)); });
}

Updater::~Updater() = default;

void Updater::setOnBackgroundUpdateFound(std::function<void(const QString&)> hook) {
    onBackgroundUpdateFound_ = std::move(hook);
}

// Stores the value and emits changed() even when the engine did not start, so the switch keeps
// showing the choice. The engine only hears the change when available_ is true.
void Updater::setAutomaticallyInstalls(bool on) {
    automaticallyInstalls_ = on;
    if (available_) engine_->setAutomaticallyDownloads(automaticallyInstalls_);
    emit changed();
}

const std::optional<QString>& Updater::feedUrlOverride() const {
    return events_->feedUrlOverride;
}

void Updater::setFeedUrlOverride(std::optional<QString> url) {
    events_->feedUrlOverride = std::move(url);
}

void Updater::checkNow() {
    // Silently ignored when the engine is off or says it cannot check now.
    if (!available_ || !engine_->canCheckForUpdates()) return;
    switch (checkState_.kind()) {
    case CheckState::Case::available:
    case CheckState::Case::downloading:
    case CheckState::Case::checking:
    case CheckState::Case::installing:
        return;  // an offer or work in progress is not interrupted
    case CheckState::Case::idle:
    case CheckState::Case::upToDate:
    case CheckState::Case::failed:
        break;
    }
    // The state is set to checking before the call. If the engine answers synchronously, its
    // updateFound or noUpdateFound then overwrites it, not the other way round.
    setCheckState(CheckState::checking());
    engine_->checkForUpdates();
}

void Updater::install() {
    // Shows an indeterminate download at once; the engine's downloadStarted later stores the
    // cancel.
    answer(UpdateChoice::install, CheckState::downloading(std::nullopt));
}

void Updater::skip() {
    answer(UpdateChoice::skip, CheckState::idle());
}

void Updater::remindLater() {
    // Like skip, this returns to idle, but the engine receives dismiss instead of skip.
    answer(UpdateChoice::dismiss, CheckState::idle());
}

bool Updater::canCancelDownload() const {
    // Requires both the downloading state and a stored cancel. extractionStarted, failed and a new
    // offer all clear the cancel.
    return checkState_.kind() == CheckState::Case::downloading && driver_->canCancelDownload();
}

void Updater::cancelDownload() {
    if (!canCancelDownload()) return;
    driver_->takeCancelDownload()();
}

void Updater::answer(UpdateChoice choice, CheckState next) {
    // Taking the reply first means a repeated click finds none and changes nothing. The state is
    // set before reply(choice), so any state the engine reports in response lands after it.
    auto reply = driver_->takePendingChoice();
    if (!reply) return;
    setCheckState(std::move(next));
    reply(choice);
}

void Updater::setBusyHook(std::function<bool()> busy) {
    engine_->setBusyHook(std::move(busy));
}

QString Updater::appVersion() {
    const std::optional<BundleInfo> info = SettingsShell::mainBundleInfo();
    return info && info->shortVersion ? *info->shortVersion : QStringLiteral("\u2013");
}

// The key is the app's bundle identifier with ".reopenUpdatesAfterInstall" appended, so each
// identity has its own flag.
QString Updater::reopenKey() {
    return QString::fromUtf8(fernlatch::platform::AppIdentity::bundleIdentifier.data(),
                             static_cast<qsizetype>(fernlatch::platform::AppIdentity::bundleIdentifier.size())) +
           QStringLiteral(".reopenUpdatesAfterInstall");
}

// Reading removes the flag, so only the first call after a marked install returns true.
bool Updater::takeReopenAfterInstall(fernlatch::platform::DefaultsStore& defaults) {
    const std::string key = reopenKey().toStdString();
    const bool reopen = defaults.boolValue(key).value_or(false);
    if (reopen) defaults.remove(key);
    return reopen;
}

void Updater::setCheckState(CheckState state) {
    checkState_ = std::move(state);
    emit changed();
}

void Updater::setOfferedVersion(QString version) {
    offeredVersion_ = std::move(version);
    emit changed();
}

void Updater::setLastChecked(std::optional<QDateTime> date) {
    lastChecked_ = std::move(date);
    emit changed();
}

// reopenMarked_ records that this instance wrote the flag. This lets unmarkReopenAfterInstall
// leave a flag from an earlier run alone.
void Updater::markReopenAfterInstall() {
    defaults_.setBool(reopenKey().toStdString(), true);
    reopenMarked_ = true;
}

void Updater::unmarkReopenAfterInstall() {
    // std::exchange clears the marker and tests its old value in one step.
    if (!std::exchange(reopenMarked_, false)) return;
    defaults_.remove(reopenKey().toStdString());
}

}  // namespace ostrel::updates
