// Keeps the receive service listening while a usable phone is paired, and turns what it delivers into the
// program's reactions: a file is marked as downloaded, listed in the recent files and announced; a text
// goes to the clipboard service; unpair and name messages go to peer sync; failures become the receive
// status (AppState), and each failed connection is told to connectionFailed()'s observers.
//
//     ReceiverController receiver(appState, clipboard, peerSync, approval, notifier);
//     appState.setReceiver(&receiver);   // restarted when the paired phones change
//     receiver.start();   // AppState::receiveStatus: listening on 47819, or why not
//
// start() with a run under way changes nothing. Otherwise it loads this computer's key and the peer file
// ("KeyVault: …" / "PeerBook: …" as the status) and accepts the phones whose record names this computer's
// current key, or none; without such a phone the service is not started ("no usable peers (re-pair
// phones)"). Offers are put to the approval gate under the name the phone had at the start ("Your phone"
// for a key without a record), and taken back from it when the phone hangs up before the answer; while the
// user does not ask to be asked (Preferences::askBeforeReceiving), which the gate would accept at once, an
// offer is accepted where it arrives, without a turn of the main thread for each file; phones
// still owed an unpair notice are answered with Unpair. stop() closes the listening socket before it
// returns, so that a restart (stop() then start(), as when the phones change) binds the port again at
// once. From start() until stop() the controller follows the receive folder setting: another folder
// restarts the service into it as it is chosen.
//
// Every stop and start counts a generation: the end of a run that was stopped or replaced changes
// nothing, while a run's own failure becomes the status and the controller starts again by itself after
// a pause that doubles with each failure in a row (Retry), so a port that another program held at launch
// is taken once it is free; a port held by another socket is said as such (portInUseStatus). Files and
// texts that a stopped run still delivers are handled as usual. A received file carries the sender's
// authenticated key, which names the phone and is recorded with the file. Peer sync is flushed after every
// file and text. A file the disk has no room for (declined, or a write that found the disk full) is
// announced with noSpaceTitle and noSpaceBody, a disk that failed or turned read-only under a transfer
// with noSpaceTitle and diskFailedBody, one that has not answered for long (a step on it that has not
// ended within the service's patience, or an offer declined for it) with folderBusyBody, beside a log
// line; a disk problem is told once, until a file lands again or the service starts afresh, however many
// transfers and phones meet it. A run that ends in failure is logged; one whose port another program holds
// says so in the status's headline.
//
// Main thread only; everything given must outlive the controller. The service runs on the core runtime.
#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "FernLatchCore/ActiveTransfers.h"
#include "FernLatchCore/ReceiveResults.h"
#include "FernLatchCore/Receiver.h"
#include "FernLatchMenu/Services/AppState.h"
#include "FernLatchMenu/Services/ClipboardService.h"
#include "FernLatchMenu/Services/NotificationSink.h"
#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenu/Services/ReceiveApproval.h"
#include "FernLatchMenu/Services/ReceiveControl.h"
#include "Platform/CoreRuntime.h"

namespace fernlatch::menu {

// The pause before the receive controller starts again after a failed run: `first`, doubled after each
// further failure in a row up to `longest`; a run that listens starts the count afresh.
struct ReceiveRetry {
    std::chrono::milliseconds first{1000};
    std::chrono::milliseconds longest{60000};
};

class ReceiverController : public QObject, public ReceiveControl {
public:
    static constexpr std::uint16_t transferPort = 47819;
    static constexpr std::string_view defaultSenderName = "Your phone";
    static constexpr std::string_view noUsablePeers = "no usable peers (re-pair phones)";
    static constexpr std::string_view noSpaceTitle = "Couldn't receive a file";
    static constexpr std::string_view noSpaceBody =
        "There isn't enough free space in the receive folder. What arrived so far is kept.";
    static constexpr std::string_view diskFailedBody =
        "The receive folder's disk can't be written to. What arrived so far is kept.";
    static constexpr std::string_view folderBusyBody =
        "The receive folder's disk isn't responding, so new files are declined until it is.";

    // The status's headline while another program holds `port`.
    static std::string portInUseHeadline(std::uint16_t port);

    // The receive status while another program holds `port`.
    static std::string portInUseStatus(std::uint16_t port);

    using Retry = ReceiveRetry;

    // `port` 0 lets the system choose (tests); the status then names the chosen port.
    ReceiverController(AppState& appState, ClipboardService& clipboard, PeerSync& peerSync, ReceiveApproval& approval,
                       NotificationSink& notifier, std::uint16_t port = transferPort,
                       platform::CoreRuntime& runtime = platform::CoreRuntime::shared(), Retry retry = {});
    ~ReceiverController() override;

    ReceiverController(const ReceiverController&) = delete;
    ReceiverController& operator=(const ReceiverController&) = delete;

    void start() override;
    void stop() override;
    void restart() override;
    bool hasTransfers() const override;

private:
    using NameTable = std::map<std::string, std::string>;

    void startIn(const std::filesystem::path& folder);
    void startRun(bool retrying, const std::filesystem::path& folder);
    ReceiverCallbacks callbacks(std::uint64_t run);
    void runEnded(std::uint64_t run, std::exception_ptr error);
    void handleFailedConnection(std::exception_ptr error);
    void handleReceived(const ReceivedFile& file);
    void handleClipboard(const ClipboardOutcome& text);
    void tellDiskProblem(std::string_view body, const std::string& description);

    AppState& appState_;
    ClipboardService& clipboard_;
    PeerSync& peerSync_;
    ReceiveApproval& approval_;
    NotificationSink& notifier_;
    const std::uint16_t port_;
    platform::CoreRuntime& runtime_;
    // The registry of the process's transfers; the receive service is its only user. Shared with each run,
    // whose connections may outlive the controller.
    std::shared_ptr<ActiveTransfers> transfers_ = std::make_shared<ActiveTransfers>();
    std::shared_ptr<Receiver> liveReceiver_;
    bool started_ = false;  // start() was called, and stop() has not been since
    bool running_ = false;  // a run was started and has not ended nor been stopped
    std::uint64_t generation_ = 0;
    const Retry retry_;
    QTimer retryTimer_;  // the pause before the next start after a failed run
    std::chrono::milliseconds nextPause_;
    bool diskProblemTold_ = false;  // since a file last landed or the service last started afresh
    Subscription folderWatch_;
    // Preferences::askBeforeReceiving as the runs' threads read it.
    const std::shared_ptr<std::atomic<bool>> asking_ = std::make_shared<std::atomic<bool>>();
    Subscription askingWatch_;
};

}  // namespace fernlatch::menu
