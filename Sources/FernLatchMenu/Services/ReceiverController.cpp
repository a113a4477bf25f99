/*
 * Runs the receive service on the core runtime and mirrors its life in AppState's receive status.
 * start() and the folder subscription reach startIn(), then startRun(). startRun() builds
 * InboundSettings from the key, the peer book and the preferences, and passes receiver->run to
 * runOnCore. callbacks() posts every delivery back to the main thread. generation_ is the shared
 * guard: stop() and each startRun() raise it, and onListening and runEnded act only for the run
 * that still matches it. A failed run becomes an error status and arms retryTimer_, whose timeout
 * calls startRun() with retrying set.
 */
#include "FernLatchMenu/Services/ReceiverController.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "DesktopPlatform/MainQueue.h"
#include "DesktopPlatform/Quarantine.h"
#include "DesktopPlatform/RunOnCore.h"
#include "Platform/Base64.h"
#include "Platform/Log.h"

namespace fernlatch::menu {

namespace {

const platform::Logger receiveLog("receive");

// Rethrows to read what() from a std::exception; any other thrown type becomes "unknown error".
std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

std::string ReceiverController::portInUseStatus(std::uint16_t port) {
    return "Another program is using port " + std::to_string(port) + ". Trying again\u2026";
}

std::string ReceiverController::portInUseHeadline(std::uint16_t port) {
    return "Port " + std::to_string(port) + " is in use";
}

ReceiverController::ReceiverController(AppState& appState, ClipboardService& clipboard, PeerSync& peerSync,
                                       ReceiveApproval& approval, NotificationSink& notifier, std::uint16_t port,
                                       platform::CoreRuntime& runtime, Retry retry)
    : appState_(appState), clipboard_(clipboard), peerSync_(peerSync), approval_(approval), notifier_(notifier),
      port_(port), runtime_(runtime), retry_(retry), nextPause_(retry.first) {
    // Single shot: each failed run arms exactly one retry.
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this,
            [this] { startRun(true, appState_.preferences().saveFolder.value()); });
    // Told before the new folder is stored: the run starts with the folder given.
    folderWatch_ = appState_.preferences().saveFolder.subscribeToChanges([this](const std::filesystem::path& folder) {
        // Folder changes before start() or after stop() do not start the service.
        if (!started_) return;
        stop();
        startIn(folder);
    });
    // Mirrors the preference into the shared atomic that approveOffer reads on the core's threads.
    askingWatch_ = appState_.preferences().askBeforeReceiving.subscribe([asking = asking_](bool on) { *asking = on; });
}

ReceiverController::~ReceiverController() {
    // Only the live run is stopped; each run's completion lambdas hold their own copy of the
    // receiver.
    if (liveReceiver_) liveReceiver_->stop();
}

void ReceiverController::start() {
    startIn(appState_.preferences().saveFolder.value());
}

void ReceiverController::restart() {
    stop();
    start();
}

void ReceiverController::startIn(const std::filesystem::path& folder) {
    started_ = true;
    startRun(false, folder);
}

void ReceiverController::startRun(bool retrying, const std::filesystem::path& folder) {
    // A live run makes start() do nothing, so a restart must stop() first.
    if (running_) return;
    retryTimer_.stop();
    // After a failed run, runEnded leaves the receiver here, and it is stopped before a new one
    // replaces it.
    if (liveReceiver_) {
        liveReceiver_->stop();
        liveReceiver_.reset();
    }
    // Raising the generation makes callbacks and the run end of any earlier run be ignored.
    ++generation_;
    // Another try keeps saying why the last one failed until its service listens.
    if (!retrying) {
        diskProblemTold_ = false;
        appState_.setReceiveStatus(AppState::ReceiveStatus::stopped());
    }

    std::optional<platform::X25519PrivateKey> key;
    try {
        // Key and book failures return before running_ is set and arm no retry, so only a later
        // start brings the service back.
        key = appState_.identity().key();
    } catch (const std::exception& error) {
        return appState_.setReceiveStatus(AppState::ReceiveStatus::error("KeyVault: " + std::string(error.what())));
    }
    PeerBook book;
    try {
        book = appState_.store().loadBook();
    } catch (const std::exception& error) {
        return appState_.setReceiveStatus(AppState::ReceiveStatus::error("PeerBook: " + std::string(error.what())));
    }

    // The phones paired with this key, or with a key they did not name.
    const std::string ownKey = platform::base64Encode(key->publicKey().raw());
    std::vector<Bytes> usable;
    std::vector<std::string> phoneAddresses;
    for (const PeerRecord& record : book.peers) {
        if (!LocalIdentity::pairedWith(record, ownKey)) continue;
        // A key that fails to decode is skipped, but the record's address is still kept.
        if (auto raw = platform::base64Decode(record.peer_pubkey)) usable.push_back(std::move(*raw));
        if (!record.peer_ip.empty()) phoneAddresses.push_back(record.peer_ip);
    }
    // Not listening and no retry: a change of paired phones must restart the controller.
    if (usable.empty()) {
        appState_.setReceiveStatus(AppState::ReceiveStatus::error(std::string(noUsablePeers)));
        return;
    }

    // Names as they are now: renames and new pairings reach the table at the next start.
    auto names = std::make_shared<NameTable>();
    // Every record gets a name, paired with this key or not; try_emplace keeps the first name for
    // a duplicated key.
    for (const PeerRecord& record : book.peers) names->try_emplace(record.peer_pubkey, appState_.displayName(record));

    InboundSettings settings{
        .staticKey = *key,
        .expectedPeerPubkeys = std::move(usable),
        .approveOffer =
            [names, approval = QPointer<ReceiveApproval>(&approval_), asking = asking_](
                OfferApprovalRequest offer, std::function<void(bool)> answer) {
                // Read on a core thread: with asking off, the offer is accepted without waiting
                // for the main thread.
                if (!*asking) return answer(true);
                // The QPointer is checked on the main thread, where the gate lives.
                platform::MainQueue::post([names, approval, offer = std::move(offer), answer = std::move(answer)] {
                    // Every offer is answered, or its connection would wait for ever.
                    if (approval.isNull()) return answer(false);
                    const auto name = names->find(offer.senderKey);
                    const ReceiveApproval::Ticket ticket = approval->ask(
                        offer.senderKey, name != names->end() ? name->second : std::string(defaultSenderName),
                        offer.name, offer.size, answer);
                    // A phone that hangs up takes its offer back, and with it the prompt that asks about it.
                    offer.whenGone([approval, ticket] {
                        platform::MainQueue::post([approval, ticket] {
                            if (!approval.isNull()) approval->withdraw(ticket);
                        });
                    });
                });
            },
        .downloadsDir = folder,
        .prologue = LocalIdentity::prologue(),
        .peers = appState_.store(),
        .transfers = *transfers_};
    auto receiver = std::make_shared<Receiver>(std::move(settings), port_);
    receiver->phoneAddresses = std::move(phoneAddresses);
    // Read for every connection, from the core's threads: the defaults store serialises its calls.
    receiver->removedPeerPubkeys = [&defaults = appState_.preferences().defaults()] {
        std::vector<Bytes> keys;
        for (const auto& [pubkey, record] :
             defaults.bytesMap(Preferences::Keys::pendingUnpairs).value_or(Preferences::BytesMap())) {
            if (auto raw = platform::base64Decode(pubkey)) keys.push_back(std::move(*raw));
        }
        return keys;
    };

    liveReceiver_ = receiver;
    // A retry leaves the previous error showing; onListening replaces it once the port is bound.
    if (!retrying) appState_.setReceiveStatus(AppState::ReceiveStatus::listening(port_));
    running_ = true;
    // The run number is captured by value so that later callbacks and the run's end can be matched
    // against generation_.
    const std::uint64_t run = generation_;
    // The run holds the service and the registry until its last connection has finished.
    platform::runOnCore(
        this, receiver->run(callbacks(run)), [receiver, transfers = transfers_] {},
        [this, run, receiver, transfers = transfers_](std::exception_ptr error) { runEnded(run, error); }, runtime_);
}

ReceiverCallbacks ReceiverController::callbacks(std::uint64_t run) {
    // Posted tasks check these QPointers, so a destroyed controller or peer sync is skipped rather
    // than touched.
    const QPointer<ReceiverController> self(this);
    const QPointer<PeerSync> peerSync(&peerSync_);
    return {
        .onTransfer =
            [self, peerSync](const ReceivedFile& file) {
                // Peer sync is flushed even when the controller is gone.
                platform::MainQueue::post([self, peerSync, file] {
                    if (!self.isNull()) self->handleReceived(file);
                    if (!peerSync.isNull()) peerSync->flush();
                });
            },
        .onClipboard =
            [self, peerSync](const ClipboardOutcome& text) {
                platform::MainQueue::post([self, peerSync, text] {
                    if (!self.isNull()) self->handleClipboard(text);
                    if (!peerSync.isNull()) peerSync->flush();
                });
            },
        .onSync =
            [peerSync](const ProcessOutcome& outcome) {
                platform::MainQueue::post([peerSync, outcome] {
                    if (!peerSync.isNull()) peerSync->handle(outcome);
                });
            },
        .onError =
            [self](std::exception_ptr error) {
                // Every failed connection goes to handleFailedConnection on the main thread, where
                // observers and the disk notice are handled.
                platform::MainQueue::post(self, [self, error] { self->handleFailedConnection(error); });
            },
        .onListening =
            [self, run](std::uint16_t port) {
                platform::MainQueue::post(self, [self, run, port] {
                    // Listening reports from a stopped or replaced run are dropped; a current one
                    // resets the backoff.
                    if (self->generation_ != run) return;
                    self->nextPause_ = self->retry_.first;
                    // The status names the port already, unless the system chose it or this run is a retry.
                    const auto listening = AppState::ReceiveStatus::listening(port);
                    AppState& state = self->appState_;
                    // With port 47819, startRun already set listening(47819), so nothing is set
                    // again; with port 0 the chosen port (say 51234) differs and replaces it.
                    if (state.receiveStatus().value() == listening) return;
                    state.setReceiveStatus(listening);
                });
            },
        .onFolderStalled =
            [self] {
                platform::MainQueue::post(self, [self] {
                    // A stall is reported as a folderBusy failure, so it reaches connectionFailed
                    // observers and the disk notice.
                    self->handleFailedConnection(std::make_exception_ptr(ReceiveError::folderBusy()));
                });
            },
    };
}

void ReceiverController::runEnded(std::uint64_t run, std::exception_ptr error) {
    // A stopped or replaced run ends too (the service reports its stopped listener as an error).
    if (run != generation_) return;
    const std::string description = describe(error);
    std::string status = description;
    std::string headline;
    try {
        // Rethrown only to classify: portInUse gets the fixed status and headline, and every other
        // error keeps its own text.
        std::rethrow_exception(error);
    } catch (const ReceiverError& failure) {
        if (failure.errorCase() == ReceiverErrorCase::portInUse) {
            status = portInUseStatus(port_);
            headline = portInUseHeadline(port_);
        }
    } catch (...) {
    }
    receiveLog.error("not receiving: " + description);
    appState_.setReceiveStatus(AppState::ReceiveStatus::error(status, headline));
    running_ = false;  // liveReceiver_ stays for the next start() to stop
    // With the default Retry the pauses run 1000, 2000, 4000 … 32000 ms, then 60000, because 64000
    // is capped at longest; onListening and stop() reset it to first.
    retryTimer_.start(nextPause_);
    nextPause_ = std::min(nextPause_ * 2, retry_.longest);
}

void ReceiverController::handleFailedConnection(std::exception_ptr error) {
    // Observers hear every failure, whatever its kind.
    connectionFailed_.notify(describe(error));
    try {
        std::rethrow_exception(error);
    } catch (const ReceiveError& failure) {
        // The three disk cases share one told-once flag, so only the first disk problem reaches
        // the notifier.
        if (failure.errorCase() == ReceiveErrorCase::noSpace) tellDiskProblem(noSpaceBody, failure.what());
        if (failure.errorCase() == ReceiveErrorCase::diskFailed) tellDiskProblem(diskFailedBody, failure.what());
        if (failure.errorCase() == ReceiveErrorCase::folderBusy) tellDiskProblem(folderBusyBody, failure.what());
    } catch (...) {
    }
}

void ReceiverController::tellDiskProblem(std::string_view body, const std::string& description) {
    // exchange returns the old value and sets the flag; later calls are skipped until
    // handleReceived or a fresh startRun clears it.
    if (std::exchange(diskProblemTold_, true)) return;
    receiveLog.error("receive folder's disk: " + description);
    notifier_.message(std::string(noSpaceTitle), std::string(body));
}

void ReceiverController::stop() {
    // Clearing started_ stops the folder subscription from restarting the service; the generation
    // bump makes pending listening and run-end reports void.
    started_ = false;
    ++generation_;
    retryTimer_.stop();
    nextPause_ = retry_.first;
    if (liveReceiver_) {
        liveReceiver_->stop();
        liveReceiver_.reset();
    }
    running_ = false;
    appState_.setReceiveStatus(AppState::ReceiveStatus::stopped());
}

bool ReceiverController::hasTransfers() const {
    // Asks the shared registry, which connections of stopped runs may still hold.
    return transfers_->anyClaimed();
}

void ReceiverController::handleReceived(const ReceivedFile& file) {
    diskProblemTold_ = false;  // the disk takes files again
    platform::markQuarantined(file.savedAt);
    const std::string name = appState_.peerName(file.peerPubkey, file.remoteEndpoint);
    std::optional<std::string> pubkey;
    // The key is recorded only when a peer with it is known; the name still resolves for an
    // unknown sender.
    if (appState_.peerWithKey(file.peerPubkey)) pubkey = file.peerPubkey;
    appState_.recordFile(FileLog::Direction::received, file.savedAt, file.bytesWritten, name, pubkey);
    notifier_.fileReceived(file.savedAt, file.bytesWritten, name);
}

void ReceiverController::handleClipboard(const ClipboardOutcome& text) {
    std::optional<std::string> pubkey;
    if (appState_.peerWithKey(text.peerPubkey)) pubkey = text.peerPubkey;
    clipboard_.receive(text.text, appState_.peerName(text.peerPubkey, {}), pubkey);
}

}  // namespace fernlatch::menu
