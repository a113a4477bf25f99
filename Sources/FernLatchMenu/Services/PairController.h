// This computer's side of pairing a phone, as the welcome window drives it: it opens a pairing (QR code,
// short code, advertisement, pairing listener), shows the four digits both screens must agree on, and
// stores the phone only when the user says they match.
//
//     PairController pairing(appState, breadcrumbs);
//     Subscription view = pairing.phase.subscribe([](const PairController::Phase& phase) { ... });
//     pairing.startPairing();            // awaiting: phase.qr and pairing.shortCode.value() to show
//     ...a phone introduces itself:      // confirm: phase.code to compare with the phone's screen
//     pairing.confirmMatches();          // saved (or confirmMismatch(): failed, nothing stored)
//
// The pairing listener has a port of its own (Settings::port), which the QR code and the advertisement
// name, so the receive service goes on listening on its port while a pairing is open: a paired phone
// still sends files and texts. Once a new phone is stored, the receive service is restarted
// (AppState::pairingsChanged) so that it accepts that phone too. The listener binds its port up to 40
// times, 250 ms apart, in case a pairing just ended still holds it.
//
// The QR image exists only in memory. The advertisement, which carries the pairing secret, is withdrawn
// as soon as a phone's introduction arrives; when it cannot be published (no announcement daemon on this
// computer, or it went away), codeAdvertised turns false so that the window offers the QR code alone: a
// phone could not find this computer by its short code. The listener ends with the first introduction that opens,
// and turns every other connection away (a paired phone's transfer, any other host) without ending. An introduction
// without a usable phone key fails before any code is computed. Confirming stores the phone's record in
// the peer file, which drops older records of the same phone (same key, or same host name and address
// under another key), and the user's names for those other keys go with them. Names cross cleaned
// (shownName): this computer's as the phone receives it, and the phone's from the moment its introduction
// arrives, so the confirmation, the done step and the peer file never hold the raw text.
//
// Every failure ends in one failed phase whose message says why; only a mismatch says "did not match".
// Each phase is noted in the report diary ("Started pairing", "A phone answered the pairing code",
// "Paired a phone", "Pairing failed: " + message). Results of a pairing that was cancelled or ended are
// dropped, so they never touch a newer one. Main thread only.
#pragma once

#include <QImage>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "FernLatchCore/DeviceInfo.h"
#include "FernLatchCore/PairAdvertiser.h"
#include "FernLatchCore/PairCrypto.h"
#include "FernLatchCore/PairListener.h"
#include "FernLatchCore/PairingPayload.h"
#include "FernLatchMenu/Models/Observable.h"
#include "FernLatchMenu/Services/AppState.h"
#include "FernLatchMenu/Services/Breadcrumbs.h"
#include "FernLatchMenu/Services/Pairing.h"
#include "Platform/Bytes.h"
#include "Platform/CoreRuntime.h"
#include "Platform/Crypto/X25519.h"

namespace fernlatch::menu {

class PairController : public QObject, public Pairing {
public:
    // The phone's introduction, as the engine reads it.
    using PhoneIntroDecoded = PhoneIntroduction;

    // The pairing listener's port: beside the receive service's 47819, which stays with that service.
    static constexpr std::uint16_t pairingPort = 47818;

    // What a pairing uses of the machine; the defaults are the program's.
    struct Settings {
        // The pairing listener's, named in the QR code and the advertisement.
        std::uint16_t port = pairingPort;
        std::chrono::duration<double> listenTimeout = std::chrono::seconds(120);
        PairListener::BindRetry bindRetry{40, std::chrono::milliseconds(250)};
        // This computer's network facts.
        std::function<DeviceInfo()> deviceInfo = &DeviceInfo::current;
        // Where the listener runs; null: the process's runtime.
        platform::CoreRuntime* runtime = nullptr;
    };

    static constexpr int qrScale = 8;
    static constexpr char mismatchMessage[] = "pairing aborted \u2014 codes did not match";

    // The key and the peer file are those of `appState`; `breadcrumbs` must outlive the controller.
    PairController(AppState& appState, Breadcrumbs& breadcrumbs);
    PairController(AppState& appState, Breadcrumbs& breadcrumbs, Settings settings);
    // Ends an open pairing: the advertisement and the listener go.
    ~PairController() override;

    PairController(const PairController&) = delete;
    PairController& operator=(const PairController&) = delete;

    void startPairing() override;
    void cancel() override;
    void reset() override;
    void confirmMatches() override;
    // The failure's message is mismatchMessage.
    void confirmMismatch() override;

private:
    // What the open pairing knows; kept after a confirmation until the next cancel or start.
    struct Pending {
        PairingPayload payload;
        platform::X25519PrivateKey macKey;
        Bytes secret;
        std::optional<PhoneIntroDecoded> intro;  // from the phone's introduction on
    };

    void listen(const Bytes& secret);
    void handleIntroduction(const PairListener::Result& result);
    void handleListenerFailure(std::exception_ptr failure);
    void fail(std::string message);
    void advertise(const PairingPayload& payload, const std::string& code);
    // Withdraws the advertisement and ends the listener; the phase and the pending pairing stay.
    void cleanup();
    void noteInDiary(const Phase& previous, const Phase& next);

    AppState& appState_;
    Breadcrumbs& breadcrumbs_;
    const Settings settings_;
    std::shared_ptr<PairListener> listener_;
    std::unique_ptr<PairAdvertiser> advertiser_;
    std::optional<Pending> pending_;
    // Count the listeners and the advertisers started and ended; a result whose count is no longer current
    // is dropped.
    std::uint64_t listenerGeneration_ = 0;
    std::uint64_t advertiserGeneration_ = 0;
    Subscription diary_;
};

}  // namespace fernlatch::menu
