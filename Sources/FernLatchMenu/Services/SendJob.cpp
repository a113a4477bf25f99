#include "FernLatchMenu/Services/SendJob.h"

#include <QPointer>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

#include "DesktopPlatform/MainQueue.h"
#include "FernLatchCore/InFlightJournal.h"
#include "FernLatchCore/SendError.h"
#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenu/Services/SendTexts.h"
#include "Platform/CoreRuntime.h"
#include "Platform/Log.h"

namespace fernlatch::menu {

namespace fs = std::filesystem;
using End = SendJob::PhoneOutcome::End;

namespace {

const platform::Logger logger("send");

enum class Why { fileGone, refused, unreached };

// Why one file's send to a phone failed. A file no longer there is named whatever the engine's error was
// (it may have gone while the phone was being reached); a phone's refusal follows; any other failure is
// the phone's being out of reach.
Why classify(std::exception_ptr error, const fs::path& file, std::string& message, std::optional<SendError>& refusal,
             const std::string& name) {
    if (std::error_code ignored; fs::status(file, ignored).type() == fs::file_type::not_found) {
        message = sendTexts::fileGone(file);
        return Why::fileGone;
    }
    try {
        std::rethrow_exception(error);
    } catch (const SendError& refused) {
        if (refused.errorCase() == SendErrorCase::declined || refused.errorCase() == SendErrorCase::peerRemoved) {
            message =
                refused.errorCase() == SendErrorCase::declined ? sendTexts::declined(name) : sendTexts::removed(name);
            refusal = refused;
            return Why::refused;
        }
    } catch (...) {
    }
    message = sendTexts::unreached({name});
    return Why::unreached;
}

// One accepted job as the core runtime runs it; the outcome is written by the job only and handed to the
// main thread at its end.
struct Run {
    SendJob::Request request;
    const LocalIdentity& identity;
    PeerSync& peerSync;
    QPointer<QObject> context;  // read on the main thread only; the core's threads just carry it
    SendJob::Listener& listener;
    std::vector<std::int64_t> sizes = SendJob::sizes(request.files);
    std::int64_t bytesTotal = 0;
    const fs::path journal = identity.vault().storeDir() / InFlightJournal::defaultFileName;
    SendJob::Outcome outcome;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    Run(SendJob::Request req, const LocalIdentity& id, PeerSync& sync, QObject* ctx, SendJob::Listener& l)
        : request(std::move(req)), identity(id), peerSync(sync), context(ctx), listener(l) {
        for (std::int64_t size : sizes) bytesTotal += size;
    }

    bool cancelled() const { return request.cancel->load(); }

    // Runs `call` with the listener on the main thread while the context lives.
    void onMain(std::function<void(SendJob::Listener&)> call) {
        platform::MainQueue::post([context = context, &listener = listener, call = std::move(call)] {
            if (!context.isNull()) call(listener);
        });
    }

    // Sends every file to one phone; false when the job was cancelled.
    asio::awaitable<bool> sendTo(SendJob::PhoneOutcome& part, const platform::X25519PrivateKey& key,
                                 const std::string& ownKey) {
        if (!LocalIdentity::pairedWith(part.phone, ownKey)) {
            part.end = End::otherKey;
            co_return true;
        }
        const std::string name = part.name;
        std::int64_t bytesDone = 0;
        const std::vector<fs::path>& files = request.files;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (cancelled()) co_return false;
            const SendJob::Progress atStart{static_cast<int>(i) + 1, static_cast<int>(files.size()), bytesDone,
                                            bytesTotal};
            onMain([name, atStart](SendJob::Listener& live) { live.fileStarting(name, atStart); });
            auto bridge = std::make_shared<SendProgressBridge>(
                bytesDone, atStart, [this, name](bool waking, const SendJob::Progress& progress) {
                    onMain(
                        [name, waking, progress](SendJob::Listener& live) { live.progressed(name, waking, progress); });
                });
            std::exception_ptr failure;
            // Named rather than built inside the co_await: this compiler destroys a lambda temporary of an
            // awaited call twice.
            std::function<bool()> cancelCheck = [flag = request.cancel] { return flag->load(); };
            try {
                const SentFile sent =
                    co_await sendOneFile(files[i], part.phone, key, InFlightJournal(journal), LocalIdentity::prologue(),
                                         SendTimings(), std::move(cancelCheck), bridge);
                ++part.filesSent;
                ++outcome.filesSent;
                outcome.bytesSent += sent.bytesSent;
                bytesDone += sizes[i];
                onMain([file = files[i], count = sent.bytesSent, phone = part.phone](SendJob::Listener& live) {
                    live.fileSent(file, count, phone);
                });
                continue;
            } catch (...) {
                failure = std::current_exception();
            }
            if (cancelled()) co_return false;
            logger.error("send failed \u2192 " + part.phone.peer_hostname + ": <private>");
            std::string message;
            std::optional<SendError> refusal;
            const Why why = classify(failure, files[i], message, refusal, name);
            outcome.lastFailure = SendJob::Failure{message, name};
            switch (why) {
            case Why::fileGone:
                outcome.lastGone = outcome.lastFailure;
                continue;
            case Why::refused:
                outcome.lastRefusal = outcome.lastFailure;
                part.end = End::refused;
                platform::MainQueue::post(
                    [context = context, &sync = peerSync, refused = *refusal, phone = part.phone] {
                        if (!context.isNull()) sync.noteSendError(refused, phone);
                    });
                co_return true;
            case Why::unreached:
                part.end = End::unreached;
                part.missing.assign(files.begin() + static_cast<std::ptrdiff_t>(i), files.end());
                co_return true;
            }
        }
        co_return true;
    }

    static asio::awaitable<void> run(std::shared_ptr<Run> job) {
        std::optional<platform::X25519PrivateKey> key;
        try {
            key = job->identity.key();
        } catch (const std::exception& error) {
            logger.error(std::string("no key to send with: ") + error.what());
            job->outcome.keyFailed = true;
            job->outcome.lastFailure = SendJob::Failure{sendTexts::keyFailed(), job->request.names.front()};
        }
        if (key) {
            const std::string ownKey = job->identity.publicKeyBase64();
            for (std::size_t i = 0; i < job->request.phones.size(); ++i) {
                SendJob::PhoneOutcome& part = job->outcome.phones.emplace_back();
                part.phone = job->request.phones[i];
                part.name = job->request.names[i];
                if (!co_await job->sendTo(part, *key, ownKey)) break;
            }
        }
        job->outcome.cancelled = job->cancelled();
        job->outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - job->start).count();
        job->onMain([job](SendJob::Listener& live) { live.finished(job->outcome); });
    }
};

}  // namespace

std::vector<std::string> SendJob::Outcome::names(PhoneOutcome::End end) const {
    std::vector<std::string> found;
    for (const PhoneOutcome& part : phones) {
        if (part.end == end) found.push_back(part.name);
    }
    return found;
}

void SendJob::start(Request request, const LocalIdentity& identity, PeerSync& peerSync, QObject* context,
                    Listener& listener) {
    auto job = std::make_shared<Run>(std::move(request), identity, peerSync, context, listener);
    asio::co_spawn(platform::CoreRuntime::shared().makeStrand(), Run::run(std::move(job)), asio::detached);
}

std::vector<std::int64_t> SendJob::sizes(const std::vector<fs::path>& files) {
    std::vector<std::int64_t> sizes;
    for (const fs::path& file : files) {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(file, error);
        sizes.push_back(error ? 0 : static_cast<std::int64_t>(size));
    }
    return sizes;
}

SendProgressBridge::SendProgressBridge(std::int64_t base, SendJob::Progress atStart, Emit update, Uptime uptime)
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
    SendJob::Progress progress = atStart_;
    progress.bytesDone = base_ + bytesSent;
    emit_(false, progress);
}

}  // namespace fernlatch::menu
