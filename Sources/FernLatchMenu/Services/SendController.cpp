#include "FernLatchMenu/Services/SendController.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <exception>
#include <map>
#include <system_error>
#include <utility>

#include "DesktopPlatform/MainQueue.h"
#include "FernLatchCore/InFlightJournal.h"
#include "FernLatchCore/NoiseXX.h"
#include "FernLatchMenu/Models/DesktopWords.h"
#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenu/Services/WeakRef.h"
#include "Platform/Base64.h"
#include "Platform/CoreRuntime.h"

namespace fernlatch::menu {

namespace fs = std::filesystem;
using Progress = SendController::Progress;
using Phase = SendController::Phase;

namespace {

using Ref = WeakRef<SendController>;

// Runs `change` on the main thread if the controller still exists then.
void onMain(Ref controller, std::function<void(SendController&)> change) {
    platform::MainQueue::post([controller, change = std::move(change)] {
        if (auto* live = controller.value()) change(*live);
    });
}

// The phones' names joined as the user's language joins a list ("A and B", "A, B, and C").
std::string joinedNames(const std::vector<std::string>& names) {
    QStringList list;
    for (const std::string& name : names) list.append(QString::fromStdString(name));
    return QLocale().createSeparatedList(list).toStdString();
}

}  // namespace

// One accepted send, as the job on the core runtime sees it. Everything but the outcome is fixed when
// the job starts; the outcome is written by the job only and read on the main thread after its end.
struct SendController::Job {
    // A phone the send did not reach, with the files it is missing.
    struct Unreached {
        PeerRecord phone;
        std::vector<fs::path> files;
    };

    Job(platform::X25519PrivateKey key, Ref owner) : staticKey(std::move(key)), controller(std::move(owner)) {}

    std::vector<PeerRecord> phones;
    std::map<std::string, std::string> names;  // peer_pubkey → name, made on the main thread
    std::string ownKey;                        // Base64 of this computer's public key
    std::vector<fs::path> files;
    std::vector<std::int64_t> sizes;  // read once, before the job
    std::int64_t bytesTotal = 0;
    platform::X25519PrivateKey staticKey;
    fs::path journalFile;
    std::shared_ptr<std::atomic<bool>> cancelFlag;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    Ref controller;

    std::vector<Unreached> unreached;
    std::optional<std::pair<std::string, std::string>> lastRefusal;  // message and the phone's name
    std::optional<std::pair<std::string, std::string>> lastGone;     // the same, for a file that went away
    int filesSent = 0;
    std::int64_t bytesSent = 0;
    bool cancelled = false;

    std::string nameOf(const PeerRecord& phone) const {
        auto found = names.find(phone.peer_pubkey);
        return found != names.end() ? found->second : phone.peer_hostname;
    }

    // The card updates of one phone's files: applied while the job's send of that phone shows, and
    // never backwards.
    SendProgressBridge::Emit emitFor(const std::string& name) const {
        return [controller = controller, name](bool waking, const Progress& progress) {
            onMain(controller, [name, waking, progress](SendController& live) {
                const Phase& now = live.phase.value();
                if (!now.busy() || now.peerName != name || now.progress.bytesDone > progress.bytesDone) return;
                live.phase = waking ? Phase::waking(name, progress) : Phase::running(name, progress);
            });
        };
    }

    // Sends every file to `phone`; false when the job was cancelled.
    asio::awaitable<bool> sendTo(const PeerRecord& phone) {
        const std::string name = nameOf(phone);
        if (!phone.self_pubkey.empty() && phone.self_pubkey != ownKey) {
            unreached.push_back({phone, files});
            co_return true;
        }
        const Bytes prologue(kFernLatchPrologue.begin(), kFernLatchPrologue.end());
        std::int64_t bytesDone = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (*cancelFlag) co_return false;
            const Progress atStart{static_cast<int>(i) + 1, static_cast<int>(files.size()), bytesDone, bytesTotal};
            onMain(controller, [name, atStart](SendController& live) { live.phase = Phase::running(name, atStart); });
            auto bridge = std::make_shared<SendProgressBridge>(bytesDone, atStart, emitFor(name));
            std::function<bool()> cancelCheck = [flag = cancelFlag] { return flag->load(); };
            const SendTimings timings;
            std::exception_ptr failure;
            try {
                const SentFile sent = co_await sendOneFile(files[i], phone, staticKey, InFlightJournal(journalFile),
                                                           prologue, timings, std::move(cancelCheck), bridge);
                ++filesSent;
                bytesSent += sent.bytesSent;
                bytesDone += sizes[i];
                onMain(controller, [file = files[i], count = sent.bytesSent, phone](SendController& live) {
                    if (live.onFileSent) live.onFileSent(file, count, phone);
                });
                continue;
            } catch (...) {
                failure = std::current_exception();
            }
            if (*cancelFlag) co_return false;
            Failure why = failureOf(failure, files[i], name);
            switch (why.kind) {
            case Failure::Kind::fileGone:
                // Not the phone's fault, and nothing a retry could mend: the phone goes on with the next file.
                lastGone = {std::move(why.message), name};
                continue;
            case Failure::Kind::declined:
            case Failure::Kind::removed:
                lastRefusal = {std::move(why.message), name};
                onMain(controller, [refusal = *why.refusal, phone](SendController& live) {
                    live.peerSync_.noteSendError(refusal, phone);
                });
                co_return true;
            case Failure::Kind::unreached:
                break;
            }
            unreached.push_back(
                {phone, std::vector<fs::path>(files.begin() + static_cast<std::ptrdiff_t>(i), files.end())});
            co_return true;
        }
        co_return true;
    }

    static asio::awaitable<void> run(std::shared_ptr<Job> job) {
        for (const PeerRecord& phone : job->phones) {
            const bool goOn = co_await job->sendTo(phone);
            if (!goOn) {
                job->cancelled = true;
                break;
            }
        }
        if (*job->cancelFlag) job->cancelled = true;
        onMain(job->controller, [job](SendController& live) { live.finishJob(*job); });
    }
};

std::string SendController::fileGoneMessage(const fs::path& file) {
    return file.filename().string() + " is no longer there.";
}

std::string SendController::unreachedMessage(const std::vector<std::string>& names) {
    return "Couldn't reach " + joinedNames(names) + ". Check that " + (names.size() == 1 ? "it's" : "they're") +
           " on the same Wi-Fi.";
}

SendController::Failure SendController::failureOf(std::exception_ptr error, const fs::path& file,
                                                  const std::string& name) {
    if (std::error_code ignored; fs::status(file, ignored).type() == fs::file_type::not_found) {
        return {Failure::Kind::fileGone, fileGoneMessage(file), std::nullopt};
    }
    try {
        std::rethrow_exception(error);
    } catch (const SendError& refused) {
        if (refused.errorCase() == SendErrorCase::declined) {
            return {Failure::Kind::declined, name + " declined.", refused};
        }
        if (refused.errorCase() == SendErrorCase::peerRemoved) {
            return {Failure::Kind::removed, name + " removed " + std::string(words::thisComputer) + ".", refused};
        }
    } catch (...) {
    }
    return {Failure::Kind::unreached, unreachedMessage({name}), std::nullopt};
}

SendController::SendController(const KeyVault& keys, PeerSync& peerSync, NotificationSink& notifier)
    : keys_(keys), peerSync_(peerSync), notifier_(notifier) {}

bool SendController::isBusy() const {
    return jobRunning_ || phase.value().busy();
}

bool SendController::send(std::vector<fs::path> files, std::vector<PeerRecord> phones) {
    if (isBusy() || phones.empty() || files.empty()) return false;
    *cancelFlag_ = false;

    std::optional<platform::X25519PrivateKey> key;
    try {
        key = keys_.loadOrCreate();
    } catch (const std::exception&) {
        phase = Phase::failed(keyFailedMessage, nameForPeer(phones.front()));
        return true;
    }

    auto job = std::make_shared<Job>(*key, Ref(this));
    job->ownKey = platform::base64Encode(key->publicKey().raw());
    job->journalFile = keys_.directoryURL() / InFlightJournal::defaultFileName;
    job->cancelFlag = cancelFlag_;
    for (const fs::path& file : files) {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(file, error);
        job->sizes.push_back(error ? 0 : static_cast<std::int64_t>(size));
        job->bytesTotal += job->sizes.back();
    }
    for (const PeerRecord& phone : phones) job->names.try_emplace(phone.peer_pubkey, nameForPeer(phone));
    job->files = std::move(files);
    job->phones = std::move(phones);
    startedAt = job->start;

    jobRunning_ = true;
    asio::co_spawn(platform::CoreRuntime::shared().makeStrand(), Job::run(std::move(job)), asio::detached);
    return true;
}

void SendController::cancel() {
    *cancelFlag_ = true;
}

void SendController::finishJob(const Job& job) {
    jobRunning_ = false;
    if (job.cancelled) {
        phase = Phase::idle();
        return;
    }
    if (!job.unreached.empty()) {
        std::vector<std::string> names;
        for (const Job::Unreached& entry : job.unreached) names.push_back(job.nameOf(entry.phone));
        phase = Phase::failed(unreachedMessage(names), names.front());
        for (const Job::Unreached& entry : job.unreached) {
            if (!onFailed) break;
            onFailed(entry.phone, [controller = Ref(this), phone = entry.phone, files = entry.files] {
                auto* live = controller.value();
                if (live != nullptr && !live->send(files, {phone})) {
                    live->notifier_.message("Still sending", "Try again when the current transfer finishes.");
                }
            });
        }
        return;
    }
    if (job.lastGone) {
        phase = Phase::failed(job.lastGone->first, job.lastGone->second);
        return;
    }
    if (job.filesSent == 0 && job.lastRefusal) {
        phase = Phase::failed(job.lastRefusal->first, job.lastRefusal->second);
        return;
    }
    const std::string peerName =
        job.phones.size() == 1 ? job.nameOf(job.phones.front()) : std::to_string(job.phones.size()) + " phones";
    const double duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - job.start).count();
    phase = Phase::done(job.filesSent, job.bytesSent, duration, peerName);
}

bool SendController::mirrorStart() {
    if (isBusy()) return false;
    mirroring_ = true;
    startedAt = std::chrono::steady_clock::now();
    return true;
}

std::shared_ptr<SendProgress> SendController::mirrorProgress(std::string peerName, Progress atStart) {
    if (mirroring_) phase = Phase::running(peerName, atStart);
    auto update = [controller = Ref(this), name = std::move(peerName)](bool waking, const Progress& progress) {
        onMain(controller, [name, waking, progress](SendController& live) {
            if (!live.mirroring_) return;
            const Phase& now = live.phase.value();
            if (now.busy() && now.peerName == name && now.progress.bytesDone > progress.bytesDone) return;
            live.phase = waking ? Phase::waking(name, progress) : Phase::running(name, progress);
        });
    };
    return std::make_shared<SendProgressBridge>(atStart.bytesDone, atStart, std::move(update));
}

void SendController::endMirroring(Phase last) {
    if (!mirroring_) return;
    phase = std::move(last);
    mirroring_ = false;
}

SendProgressBridge::SendProgressBridge(std::int64_t base, SendController::Progress atStart, Emit update, Uptime uptime)
    : base_(base), atStart_(atStart), emit_(std::move(update)), uptime_(std::move(uptime)) {}

double SendProgressBridge::systemUptime() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SendProgressBridge::onWaking() {
    emit_(true, atStart_);
}

void SendProgressBridge::onProgress(std::int64_t bytesSent, std::int64_t totalBytes) {
    const double now = uptime_();
    {
        std::lock_guard guard(lock_);
        if (lastEmit_ && now - *lastEmit_ < minimumSpacing && bytesSent < totalBytes) return;
        lastEmit_ = now;
    }
    SendController::Progress progress = atStart_;
    progress.bytesDone = base_ + bytesSent;
    emit_(false, progress);
}

}  // namespace fernlatch::menu
