/*
 * Drives update sessions on the main thread: a timer or a user request starts a check, feedRead
 * picks an offer, and the answer leads to prepare, whose worker job downloads, verifies and
 * unpacks; prepared and tryInstall then swap the install and relaunch. Each session has an id, and
 * every result posted from the worker and every reply given to the driver or delegate is checked
 * against the current id and stage, so stale ones are dropped. Only one worker thread runs at a
 * time, and each job has its own cancel flag. endSession deletes the session folder and schedules
 * the next background check.
 */
#include "OstrelUpdates/LinuxUpdateEngine.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "DesktopPlatform/MainQueue.h"
#include "OstrelUpdates/BuiltInUpdateSource.h"
#include "OstrelUpdates/UpdateArchive.h"
#include "OstrelUpdates/UpdateError.h"
#include "OstrelUpdates/UpdateTransfer.h"
#include "Platform/AppIdentity.h"
#include "Platform/Base64.h"
#include "Platform/Crypto/CryptoError.h"
#include "Platform/Crypto/Digest.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"

namespace ostrel::updates {
namespace {

namespace fs = std::filesystem;
using fernlatch::platform::MainQueue;

const fernlatch::platform::Logger engineLog("updates");

constexpr const char* automaticKey = "fernlatch.updates.automaticallyInstalls";
constexpr const char* lastCheckKey = "fernlatch.updates.lastCheck";
constexpr const char* skippedKey = "fernlatch.updates.skippedVersion";

// Download progress reaches the main thread at most this often.
constexpr auto progressInterval = std::chrono::milliseconds(100);

QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The package's marker beside `executable`, when there is one.
std::optional<fs::path> packageMarkerOf(const fs::path& executable, const std::string& marker) {
    std::error_code error;
    // Links such as /proc/self/exe resolve to the real file, so the marker is looked for beside
    // the actual binary.
    const fs::path file = fs::weakly_canonical(executable, error).parent_path() / marker;
    // An empty marker name or a failed resolution means no marker; error is tested before exists
    // reuses it.
    if (marker.empty() || error || !fs::exists(file, error)) return std::nullopt;
    return file;
}

// The downloaded archive, read-only in memory for the signature check and the unpacking, so that both
// see the very same bytes.
class MappedArchive {
public:
    // Maps exactly size bytes, the size the feed announced; mmap rejects a length of 0, so that
    // case also throws.
    MappedArchive(int fd, std::size_t size) : size_(size) {
        data_ = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data_ == MAP_FAILED)
            throw UpdateError::install(std::string("cannot read the archive: ") + std::strerror(errno));
    }
    ~MappedArchive() { ::munmap(data_, size_); }
    MappedArchive(const MappedArchive&) = delete;
    MappedArchive& operator=(const MappedArchive&) = delete;

    fernlatch::ByteView bytes() const { return {static_cast<const std::uint8_t*>(data_), size_}; }

private:
    void* data_;
    std::size_t size_;
};

// Downloads, verifies and unpacks on the worker thread; what it reports goes through the callbacks.
struct Preparation {
    // Copies of the session's values, so the worker never reads session_, which belongs to the
    // main thread.
    QString version;
    std::string url;
    std::uint64_t size;
    std::chrono::milliseconds deadline;
    fernlatch::Bytes signature;
    fernlatch::platform::Ed25519PublicKey key;
    fs::path folder;

    void run(const std::atomic<bool>& cancelled, const std::function<void(std::uint64_t)>& received,
             const std::function<void()>& downloaded) const {
        const fs::path archivePath = folder / "archive";
        const fernlatch::platform::FileDescriptor file(
            ::open(archivePath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.isOpen()) {
            throw UpdateError::install("cannot create " + archivePath.string() + ": " + std::strerror(errno));
        }

        downloadArchive(url, file, size, deadline, received, cancelled);
        downloaded();
        const MappedArchive archive(file.get(), static_cast<std::size_t>(size));
        // The signed text is built from the version, the announced size and the SHA-256 of the
        // mapped bytes, so a changed byte or a different size fails the check.
        const std::string signedText = releaseText(version, size, fernlatch::platform::Sha256::hash(archive.bytes()));
        if (!key.verifies(fernlatch::asBytes(signedText), signature)) throw UpdateError::signatureMismatch();
        // Unpacking starts only after verification succeeded; any throw here propagates to the job
        // in prepare, which posts fail.
        extractArchive(archive.bytes(), folder / "tree");
    }
};

}  // namespace

LinuxUpdateEngine::Config LinuxUpdateEngine::Config::builtIn() {
    Config config;
    config.feedUrl = fromView(builtIn::feedUrl);
    config.publicKeyBase64 = std::string(builtIn::publicKey);
    config.currentVersion = fromView(fernlatch::platform::AppIdentity::shortVersion);
    try {
        const fs::path home = fernlatch::platform::homeDir();
        config.installRoot = home / ".local" / "lib" / "fernlatch";
        config.binDir = home / ".local" / "bin";
    } catch (const fernlatch::platform::PathError& error) {
        engineLog.error(std::string("no home folder for updates: ") + error.what());  // start() then refuses
    }
    config.programs = {"fernlatch", "fernlatch-share"};
    config.runningExecutable = "/proc/self/exe";
    config.packageMarker = std::string(builtIn::packageMarker);
    config.defaults = &fernlatch::platform::DefaultsStore::standard();
    config.quit = [] { QCoreApplication::quit(); };
    return config;
}

UpdateEngineFactory LinuxUpdateEngine::builtInFactory() {
    return [](UpdateDriver& driver, UpdateDelegate& delegate) -> std::unique_ptr<UpdateEngine> {
        return std::make_unique<LinuxUpdateEngine>(Config::builtIn(), driver, delegate);
    };
}

LinuxUpdateEngine::LinuxUpdateEngine(Config config, UpdateDriver& driver, UpdateDelegate& delegate)
    : config_(std::move(config)), driver_(driver), delegate_(delegate),
      layout_(config_.installRoot, config_.binDir, config_.programs) {
    checkTimer_.setSingleShot(true);
    busyTimer_.setSingleShot(true);
    connect(&checkTimer_, &QTimer::timeout, this, [this] {
        nextDue_.reset();
        if (!session_) beginCheck(false);
    });
    connect(&busyTimer_, &QTimer::timeout, this, &LinuxUpdateEngine::tryInstall);
}

LinuxUpdateEngine::~LinuxUpdateEngine() {
    // Cancel, then join before deleting folders, so the job no longer writes into them.
    if (cancelled_) cancelled_->store(true);
    if (worker_.joinable()) worker_.join();
    std::error_code error;
    if (session_ && !session_->folder.empty()) fs::remove_all(session_->folder, error);
    for (const auto& [id, folder] : abandonedFolders_) fs::remove_all(folder, error);
}

void LinuxUpdateEngine::start() {
    if (started_) return;
    // Refusals come in this order and each throws; started_ is set only after all pass, so start
    // can be called again after a throw.
    if (const auto marker = packageMarkerOf(config_.runningExecutable, config_.packageMarker)) {
        throw UpdateError::systemPackage(marker->string());
    }
    // The delegate's URL wins when it has one; an empty one counts as no feed even if the config
    // has one.
    if (delegate_.feedUrl().value_or(config_.feedUrl).isEmpty()) throw UpdateError::noFeed();
    if (config_.publicKeyBase64.empty()) throw UpdateError::noKey();
    const auto raw = fernlatch::platform::base64Decode(config_.publicKeyBase64);
    if (!raw) throw UpdateError::unusableKey("not Base64");
    try {
        key_ = fernlatch::platform::Ed25519PublicKey::fromRaw(*raw);
    } catch (const fernlatch::platform::CryptoError& error) {
        throw UpdateError::unusableKey(error.what());
    }
    layout_.checkUsable(config_.runningExecutable);
    layout_.removeLeftoverSessions();
    started_ = true;
    scheduleCheck(config_.startDelay);
}

bool LinuxUpdateEngine::automaticallyDownloads() const {
    return config_.defaults->boolValue(automaticKey).value_or(false);
}

void LinuxUpdateEngine::setAutomaticallyDownloads(bool on) {
    config_.defaults->setBool(automaticKey, on);
}

std::optional<QDateTime> LinuxUpdateEngine::lastCheckDate() const {
    const auto seconds = config_.defaults->integer(lastCheckKey);
    if (!seconds) return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(*seconds, Qt::UTC);
}

void LinuxUpdateEngine::observeLastCheckDate(std::function<void(std::optional<QDateTime>)> observer) {
    lastCheckObservers_.push_back(std::move(observer));
    // The new observer hears the current date through the main queue, never from inside this call.
    post([observer = lastCheckObservers_.back(), date = lastCheckDate()] { observer(date); });
}

bool LinuxUpdateEngine::canCheckForUpdates() const {
    return started_ &&
           (!session_ || session_->stage == Session::Stage::checking || session_->stage == Session::Stage::offered);
}

void LinuxUpdateEngine::checkForUpdates() {
    if (!started_) return;
    if (!session_) {
        beginCheck(true);
    } else if (session_->stage == Session::Stage::checking) {
        // A background check is already under way: its outcome is now the user's.
        session_->userInitiated = true;
        session_->visible = true;
    } else if (session_->stage == Session::Stage::offered) {
        driver_.broughtToFront();
    }
}

void LinuxUpdateEngine::setBusyHook(std::function<bool()> busy) {
    busy_ = std::move(busy);
}

std::optional<QDateTime> LinuxUpdateEngine::nextCheckDue() const {
    return nextDue_;
}

void LinuxUpdateEngine::scheduleCheck(std::chrono::milliseconds minimumDelay) {
    if (!started_) return;
    const QDateTime now = config_.now();
    std::optional<QDateTime> last = lastCheckDate();
    // lastAttempt_ counts too because a failed check never stores a last check date; without it a
    // failing feed would be retried at once rather than an interval later.
    if (lastAttempt_ && (!last || *lastAttempt_ > *last)) last = lastAttempt_;
    // With a 24 h interval: a last check 23 h ago gives 1 h; 30 h ago gives -6 h, raised to
    // minimumDelay; never checked gives 0, also raised to the minimum, such as start's startDelay.
    qint64 delay = last ? now.msecsTo(last->addMSecs(config_.checkInterval.count())) : 0;
    // A last check "in the future" (the clock was set back) waits one interval, not longer.
    delay = std::clamp<qint64>(delay, minimumDelay.count(), std::max(minimumDelay, config_.checkInterval).count());
    nextDue_ = now.addMSecs(delay);
    checkTimer_.start(std::chrono::milliseconds(delay));
}

void LinuxUpdateEngine::beginCheck(bool userInitiated) {
    checkTimer_.stop();
    nextDue_.reset();
    // Session{}: clang 14 finds a nested class with member initialisers not default-constructible here.
    session_.emplace(Session{});
    // Ids rise from 1 and are never reused, so a stale report can't match a later session.
    session_->id = nextSessionId_++;
    session_->userInitiated = userInitiated;
    session_->visible = userInitiated;
    // Recorded before the outcome, so failed checks also push the next one back.
    lastAttempt_ = config_.now();
    const std::string url = delegate_.feedUrl().value_or(config_.feedUrl).toStdString();
    const std::uint64_t id = session_->id;
    // The lambda captures this; the destructor joins the worker before the engine goes away.
    // Results go back with the session id.
    runOnWorker([this, id, url](const std::atomic<bool>& cancelled) {
        try {
            std::vector<FeedEntry> entries = parseFeed(fetchFeed(url, cancelled));
            post([this, id, entries = std::move(entries)] { feedRead(id, entries); });
        } catch (const std::exception& error) {
            post([this, id, text = std::string(error.what())] { fail(id, text); });
        }
    });
}

void LinuxUpdateEngine::feedRead(std::uint64_t id, const std::vector<FeedEntry>& entries) {
    if (!isCurrent(id, Session::Stage::checking)) return;
    // Only a feed that was fetched and parsed updates the stored last check.
    setLastCheckDate(config_.now());
    const bool userInitiated = session_->userInitiated;
    const auto offer = newestOffer(entries, config_.currentVersion, userInitiated ? std::nullopt : skippedVersion());
    if (!offer) {
        endSession();
        if (userInitiated) driver_.noUpdateFound();
        return;
    }
    session_->entry = *offer;
    if (!userInitiated && automaticallyDownloads()) {
        session_->automatic = true;
        prepare();
        return;
    }
    // this-> is needed because the local variable offer hides the member function.
    this->offer();
}

void LinuxUpdateEngine::offer() {
    session_->stage = Session::Stage::offered;
    driver_.updateFound(UpdateItem{session_->entry.version, session_->entry.notes}, session_->userInitiated,
                        replyFor(Session::Stage::offered, [this](UpdateChoice choice) { offerAnswered(choice); }));
}

void LinuxUpdateEngine::offerAnswered(UpdateChoice choice) {
    switch (choice) {
    case UpdateChoice::install:
        session_->visible = true;
        prepare();
        return;
    case UpdateChoice::skip:
        // Background checks then pass over this version; user checks don't.
        config_.defaults->setString(skippedKey, session_->entry.version.toStdString());
        endSession();
        return;
    case UpdateChoice::dismiss:
        endSession();
        return;
    }
}

void LinuxUpdateEngine::prepare() {
    session_->stage = Session::Stage::preparing;
    try {
        session_->folder = layout_.makeSessionFolder();
    } catch (const UpdateError& error) {
        fail(session_->id, error.what());
        return;
    }
    const bool shown = !session_->automatic;
    const std::uint64_t id = session_->id;
    if (shown) {
        QPointer<LinuxUpdateEngine> self(this);
        // The cancel callback holds a QPointer and the id, so it does nothing once the engine is
        // destroyed or the session has moved on.
        driver_.downloadStarted([self, id] {
            if (self) self->cancelDownload(id);
        });
        driver_.downloadLengthKnown(session_->entry.size);
    }
    // *key_ is engaged: start sets it before started_, and sessions begin only once started.
    Preparation preparation{session_->entry.version,  session_->entry.url,       session_->entry.size,
                            config_.downloadDeadline, session_->entry.signature, *key_,
                            session_->folder};
    runOnWorker([this, id, shown, preparation = std::move(preparation)](const std::atomic<bool>& cancelled) {
        // Progress is summed and posted at most once per progressInterval; for example, 40 chunks
        // arriving within 100 ms reach the driver as one sum.
        std::uint64_t unreported = 0;
        auto lastReport = std::chrono::steady_clock::now();
        const auto report = [&] {
            if (shown && unreported > 0) {
                post([this, id, bytes = unreported] {
                    // Reports posted before a cancel land after the session got a new id and are
                    // dropped.
                    if (isCurrent(id, Session::Stage::preparing)) driver_.downloadReceived(bytes);
                });
            }
            unreported = 0;
            lastReport = std::chrono::steady_clock::now();
        };
        try {
            // The callbacks capture locals by reference, which holds because run is synchronous
            // and returns before they go out of scope.
            preparation.run(
                cancelled,
                [&](std::uint64_t bytes) {
                    unreported += bytes;
                    if (std::chrono::steady_clock::now() - lastReport >= progressInterval) report();
                },
                [&] {
                    // Flushes what is left, so the driver's count reaches the full size before
                    // extractionStarted.
                    report();
                    if (shown) {
                        post([this, id] {
                            if (isCurrent(id, Session::Stage::preparing)) driver_.extractionStarted();
                        });
                    }
                });
            post([this, id] { prepared(id); });
        } catch (const std::exception& error) {
            // Any exception from run, whether from the download, the signature check or the
            // unpacking, is posted as fail.
            post([this, id, text = std::string(error.what())] { fail(id, text); });
        }
    });
}

void LinuxUpdateEngine::cancelDownload(std::uint64_t id) {
    if (!isCurrent(id, Session::Stage::preparing)) return;
    // Sets the flag the running job holds; runOnWorker gives the next job a new flag, so this one
    // stays set.
    cancelled_->store(true);
    // The job may still write in its folder until its last report, which removes the folder; the new
    // offer is a session of its own.
    abandonedFolders_.emplace(id, std::exchange(session_->folder, {}));
    // The old id now names only the abandoned folder, so the job's final prepared or fail finds it
    // in abandonedFolders_ and deletes it.
    session_->id = nextSessionId_++;
    session_->userInitiated = true;
    offer();
}

bool LinuxUpdateEngine::releaseAbandoned(std::uint64_t id) {
    const auto found = abandonedFolders_.find(id);
    if (found == abandonedFolders_.end()) return false;
    std::error_code ignored;
    fs::remove_all(found->second, ignored);
    abandonedFolders_.erase(found);
    return true;
}

void LinuxUpdateEngine::prepared(std::uint64_t id) {
    // The last report of a cancelled download only cleans up; otherwise a report for a session
    // that moved on is dropped.
    if (releaseAbandoned(id) || !isCurrent(id, Session::Stage::preparing)) return;
    session_->stage = Session::Stage::ready;
    const UpdateItem item{session_->entry.version, session_->entry.notes};
    if (session_->automatic) {
        QPointer<LinuxUpdateEngine> self(this);
        // The delegate gets the update; its install callback does nothing unless the engine still
        // exists and the session still waits in ready.
        delegate_.automaticUpdateReady(item, [self, id] {
            if (self && self->isCurrent(id, Session::Stage::ready)) self->installWhenIdle();
        });
        return;
    }
    driver_.readyToInstall(replyFor(Session::Stage::ready, [this](UpdateChoice choice) {
        if (choice == UpdateChoice::install) {
            installWhenIdle();
        } else {
            endSession();
        }
    }));
}

void LinuxUpdateEngine::installWhenIdle() {
    session_->stage = Session::Stage::installing;
    session_->visible = true;
    driver_.installing();
    tryInstall();
}

void LinuxUpdateEngine::tryInstall() {
    // busyTimer_ can still fire after the session ended or changed stage; then nothing happens.
    if (!session_ || session_->stage != Session::Stage::installing) return;
    if (busy_ && busy_()) {
        // With the default 5 s retry, a hook answering true for 12 s delays the install to the
        // third retry, at 15 s.
        busyTimer_.start(config_.busyRetryInterval);
        return;
    }
    const std::uint64_t id = session_->id;
    try {
        layout_.install(session_->folder / "tree", session_->entry.version.toStdString(), config_.runningExecutable);
    } catch (const UpdateError& error) {
        fail(id, error.what());
        return;
    }
    QProcess launcher;
    launcher.setProgram(QString::fromStdString(layout_.launcher().string()));
    // Started detached so the launcher survives this process quitting below.
    if (!launcher.startDetached()) {
        fail(id, UpdateError::relaunch(launcher.errorString().toStdString()).what());
        return;
    }
    // The session ends, removing its folder, before quit is called; an empty quit leaves the
    // program running.
    endSession();
    if (config_.quit) config_.quit();
}

void LinuxUpdateEngine::fail(std::uint64_t id, const std::string& description) {
    // A failure from an earlier session id, or after the session ended, is dropped; one from a
    // cancelled job only removes its folder.
    if (releaseAbandoned(id) || !session_ || session_->id != id) return;
    const bool visible = session_->visible;
    endSession();
    if (visible) {
        driver_.failed(QString::fromStdString(description));
    } else {
        engineLog.error("background update failed: " + description);
    }
}

void LinuxUpdateEngine::endSession() {
    busyTimer_.stop();
    if (!session_->folder.empty()) {
        std::error_code error;
        fs::remove_all(session_->folder, error);
    }
    session_.reset();
    // A minimum of 0 lets the next background check follow from the stored dates: one interval
    // after the later of the last check and the last attempt.
    scheduleCheck(std::chrono::milliseconds(0));
}

bool LinuxUpdateEngine::isCurrent(std::uint64_t id, Session::Stage stage) const {
    return session_ && session_->id == id && session_->stage == stage;
}

std::function<void(UpdateChoice)> LinuxUpdateEngine::replyFor(Session::Stage stage,
                                                              std::function<void(UpdateChoice)> handler) {
    QPointer<LinuxUpdateEngine> self(this);
    // The id is captured now, so an answer arriving after the session got a new id or stage does
    // nothing.
    return [self, id = session_->id, stage, handler = std::move(handler)](UpdateChoice choice) {
        if (self && self->isCurrent(id, stage)) handler(choice);
    };
}

void LinuxUpdateEngine::runOnWorker(std::function<void(const std::atomic<bool>&)> job) {
    // Stages follow one another, so an earlier job has reported back (and is ending) by now, or was
    // cancelled (and stops within about a second, or when its unpacking ends).
    if (worker_.joinable()) worker_.join();
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
    // The join above leaves worker_ not joinable, since assigning to a joinable std::thread calls
    // std::terminate; the job keeps its own shared flag.
    worker_ = std::thread([job = std::move(job), cancelled = cancelled_] { job(*cancelled); });
}

void LinuxUpdateEngine::post(std::function<void()> call) {
    MainQueue::post(this, std::move(call));
}

void LinuxUpdateEngine::setLastCheckDate(const QDateTime& date) {
    config_.defaults->setInteger(lastCheckKey, date.toSecsSinceEpoch());
    // Reading back gives observers the stored value, truncated to whole seconds.
    const std::optional<QDateTime> stored = lastCheckDate();
    for (const auto& observer : lastCheckObservers_) post([observer, stored] { observer(stored); });
}

std::optional<QString> LinuxUpdateEngine::skippedVersion() const {
    const auto version = config_.defaults->string(skippedKey);
    if (!version) return std::nullopt;
    return QString::fromStdString(*version);
}

}  // namespace ostrel::updates
