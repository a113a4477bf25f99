/*
 * Runs one pairing at a time on the main thread. startPairing gathers the key, device facts,
 * payload and short code, renders the QR image, records a Pending entry and publishes awaiting,
 * then starts the advertiser and a listener whose coroutine runs on the core runtime. The
 * listener's result returns through handleIntroduction, which publishes confirm with the computed
 * code; confirmMatches then stores the peer and publishes saved. Every exit from an open pairing
 * goes through cleanup, which bumps both generation counters so that late callbacks from ended
 * advertisers or listeners do nothing.
 */
#include "FernLatchMenu/Services/PairController.h"

#include <chrono>
#include <exception>
#include <utility>

#include "DesktopPlatform/MainQueue.h"
#include "DesktopPlatform/RunOnCore.h"
#include "FernLatchCore/QRRenderer.h"
#include "FernLatchMenu/Services/QrImage.h"
#include "FernLatchMenu/Services/ShownText.h"
#include "Platform/Base64.h"

namespace fernlatch::menu {

namespace {

// The wait keeps the listener alive until it ends, whatever happens to the controller meanwhile.
asio::awaitable<PairListener::Result> introductionFrom(std::shared_ptr<PairListener> listener) {
    // Taking the shared_ptr by value gives the coroutine frame its own reference, so
    // listener_.reset() in cleanup or handleIntroduction never frees the listener under a pending
    // await.
    co_return co_await listener->awaitIntroduction();
}

// Only awaiting and confirm count as a pairing in progress; cancel, reset and the destructor
// choose their work by this.
bool isOpen(PairController::Phase::Case kind) {
    using Case = PairController::Phase::Case;
    return kind == Case::awaiting || kind == Case::confirm;
}

}  // namespace

PairController::Phase PairController::Phase::awaiting(QImage qr, NetworkInfo info) {
    Phase phase;
    phase.kind = Case::awaiting;
    phase.qr = std::move(qr);
    phase.info = std::move(info);
    return phase;
}

PairController::Phase PairController::Phase::confirm(QImage qr, NetworkInfo info, std::string code,
                                                     std::string phoneName) {
    // Built on awaiting so the QR image and network info stay beside the code.
    Phase phase = awaiting(std::move(qr), std::move(info));
    phase.kind = Case::confirm;
    phase.code = std::move(code);
    phase.phoneName = std::move(phoneName);
    return phase;
}

PairController::Phase PairController::Phase::saved(std::string hostname) {
    Phase phase;
    phase.kind = Case::saved;
    phase.hostname = std::move(hostname);
    return phase;
}

PairController::Phase PairController::Phase::failed(std::string message) {
    Phase phase;
    phase.kind = Case::failed;
    phase.message = std::move(message);
    return phase;
}

PairController::PairController(AppState& appState, Breadcrumbs& breadcrumbs)
    : PairController(appState, breadcrumbs, Settings()) {}

PairController::PairController(AppState& appState, Breadcrumbs& breadcrumbs, Settings settings)
    : appState_(appState), breadcrumbs_(breadcrumbs), settings_(std::move(settings)) {
    // Observers hear the new phase while the field still holds the old one.
    diary_ = phase.subscribeToChanges([this](const Phase& next) { noteInDiary(phase.value(), next); });
}

PairController::~PairController() {
    // Nobody observes the phase any more; only the port and the advertisement need giving back.
    if (isOpen(phase.value().kind)) cleanup();
}

void PairController::noteInDiary(const Phase& previous, const Phase& next) {
    switch (next.kind) {
    case Phase::Case::awaiting:
        // Noted only on entering awaiting, so an awaiting that replaces another adds no second
        // entry.
        if (previous.kind != Phase::Case::awaiting) breadcrumbs_.note("Started pairing");
        break;
    case Phase::Case::confirm:
        breadcrumbs_.note("A phone answered the pairing code");
        break;
    case Phase::Case::saved:
        breadcrumbs_.note("Paired a phone");
        break;
    case Phase::Case::failed:
        breadcrumbs_.error("Pairing failed: " + next.message);
        break;
    case Phase::Case::idle:
        break;
    }
}

void PairController::startPairing() {
    // Ends any earlier pairing first: its pending state is dropped and its advertiser and listener
    // stopped, so their results are ignored.
    cancel();

    std::optional<platform::X25519PrivateKey> key;
    DeviceInfo device;
    PairingPayload payload;
    std::string code;
    // An exception while reading the key or device facts, or while minting the payload, ends in
    // failed with an "init: " prefix; nothing has started yet, so no cleanup is needed.
    try {
        key = appState_.identity().key();
        device = settings_.deviceInfo();
        device.hostname = shownName(appState_.preferences().effectiveDeviceName());
        payload = PairingPayload::mint(key->publicKey(), device, settings_.port);
        code = PairCode::generate();
    } catch (const std::exception& error) {
        fail(std::string("init: ") + error.what());
        return;
    }
    // The listener needs the raw secret bytes, so a payload whose secret does not decode fails
    // here, before anything listens.
    std::optional<Bytes> secret = platform::base64Decode(payload.pairing_secret);
    if (!secret) {
        fail("pairing_secret not base64");
        return;
    }
    QImage qr;
    try {
        qr = qrImage(QRRenderer::makeImage(payload.jsonData(), qrScale));
    } catch (const std::exception& error) {
        fail(std::string("QR render: ") + error.what());
        return;
    }
    NetworkInfo info{.interface = device.interface,
                     .ip = payload.peer_ip,
                     .subnet = payload.peer_subnet,
                     .hostname = payload.peer_hostname,
                     .mac = payload.peer_mac};

    // pending_ is filled before listen because handleIntroduction reads pending_->payload and the
    // secret from it.
    pending_.emplace(Pending{payload, *key, *secret, std::nullopt});
    phase = Phase::awaiting(std::move(qr), std::move(info));
    shortCode = code;
    advertise(payload, code);
    listen(*secret);
}

void PairController::advertise(const PairingPayload& payload, const std::string& code) {
    codeAdvertised = true;
    // Each advertiser gets its own generation; a failure it reports after cleanup or after a newer
    // advertise sees a different count and leaves codeAdvertised alone.
    const std::uint64_t generation = ++advertiserGeneration_;
    advertiser_ = std::make_unique<PairAdvertiser>(payload, code, [this, generation](const std::string&) {
        platform::MainQueue::post(this, [this, generation] {
            if (generation == advertiserGeneration_) codeAdvertised = false;
        });
    });
    advertiser_->start();
}

void PairController::listen(const Bytes& secret) {
    platform::CoreRuntime& runtime =
        settings_.runtime != nullptr ? *settings_.runtime : platform::CoreRuntime::shared();
    listener_ = std::make_shared<PairListener>(runtime.context().get_executor(), secret, settings_.port,
                                               settings_.listenTimeout, settings_.bindRetry);
    const std::uint64_t generation = ++listenerGeneration_;
    platform::runOnCore(
        this, introductionFrom(listener_),
        [this, generation](PairListener::Result result) {
            // Both callbacks check the generation, so a result from a listener already ended by
            // cleanup or handleIntroduction is dropped.
            if (generation == listenerGeneration_) handleIntroduction(result);
        },
        [this, generation](std::exception_ptr failure) {
            if (generation == listenerGeneration_) handleListenerFailure(failure);
        },
        runtime);
}

void PairController::handleListenerFailure(std::exception_ptr failure) {
    try {
        // Rethrowing sorts the failure by type. With the defaults, a failed bind reads "could not
        // bind :47818 after 40 attempts — …".
        std::rethrow_exception(failure);
    } catch (const PairListenerError& error) {
        if (error.errorCase() == PairListenerErrorCase::listenerStartFailed) {
            fail("could not bind :" + std::to_string(settings_.port) + " after " +
                 std::to_string(settings_.bindRetry.attempts) +
                 " attempts \u2014 another process may hold the port: " + error.what());
        } else {
            fail(error.what());
        }
    } catch (const std::exception& error) {
        fail(error.what());
    }
    cleanup();
}

void PairController::handleIntroduction(const PairListener::Result& result) {
    // The advertisement carries the secret: it goes as soon as a phone has used it.
    if (advertiser_) advertiser_->stop();
    // The listener has delivered its one result; dropping it and bumping the generation turns any
    // later callback from it into a no-op.
    listener_.reset();
    ++listenerGeneration_;

    PhoneIntroDecoded intro;
    try {
        // A PairCryptoError fails and ends the pairing here, so no code is ever computed from an
        // introduction that does not decode.
        intro = PhoneIntroduction::decode(result.phoneIntroductionPlaintext, pending_->payload.peer_port);
    } catch (const PairCryptoError& error) {
        fail(error.what());
        cleanup();
        return;
    }
    // What the phone calls itself is shown and stored cleaned: the raw text is any string it likes.
    intro.peer_hostname = shownName(intro.peer_hostname);
    // The four digits are derived from the secret, this computer's public key, the phone's key and
    // the raw introduction bytes.
    std::string code = PairCrypto::confirmationCode(pending_->secret, pending_->macKey.publicKey().raw(),
                                                    intro.phoneKey, result.phoneIntroductionPlaintext);
    pending_->intro = intro;
    // open refers into the current phase; confirm takes qr and info by value, so they are copied
    // before the assignment replaces the phase.
    const Phase& open = phase.value();
    phase = Phase::confirm(open.qr, open.info, std::move(code), intro.peer_hostname);
}

void PairController::confirmMatches() {
    // Ignored unless a confirm phase has a decoded introduction; a second call after saved does
    // nothing.
    if (phase.value().kind != Phase::Case::confirm || !pending_ || !pending_->intro) return;
    const PhoneIntroDecoded intro = *pending_->intro;
    const PeerRecord record = intro.peerRecord(pending_->macKey.publicKey(), std::chrono::system_clock::now());
    std::vector<PeerRecord> replaced;
    try {
        // The store returns the older records it replaced for this phone; the loop below removes
        // their custom names so none is left for a dropped key.
        replaced = appState_.store().upsertReplacingStale(record);
    } catch (const PeerStoreError& error) {
        fail(std::string("save peer: ") + error.what());
        cleanup();
        return;
    }
    for (const PeerRecord& stale : replaced) appState_.preferences().removeDisplayName(stale.peer_pubkey);
    // The receive service picks up the new peer before saved is published.
    appState_.pairingsChanged();
    phase = Phase::saved(intro.peer_hostname);
    cleanup();
}

void PairController::confirmMismatch() {
    fail(mismatchMessage);
    // Unlike fail alone, this also ends the advertiser and listener.
    cleanup();
}

void PairController::cancel() {
    pending_.reset();
    cleanup();
    // Only an open phase becomes idle, so a saved or failed outcome stays visible after cancel.
    if (isOpen(phase.value().kind)) phase = Phase::idle();
}

void PairController::reset() {
    if (!isOpen(phase.value().kind)) phase = Phase::idle();
}

void PairController::fail(std::string message) {
    phase = Phase::failed(std::move(message));
}

void PairController::cleanup() {
    if (advertiser_) {
        advertiser_->stop();
        advertiser_.reset();
    }
    // Generations are bumped even when nothing was held, so every callback issued before this
    // point is dropped.
    ++advertiserGeneration_;
    if (listener_) {
        listener_->cancel();
        listener_.reset();
    }
    ++listenerGeneration_;
}

}  // namespace fernlatch::menu
