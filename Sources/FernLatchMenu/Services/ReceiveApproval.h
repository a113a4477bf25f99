// The gate every incoming file passes before a byte of it is written: while the user asks to be asked
// (Preferences::askBeforeReceiving), an offer waits for "Accept" in a prompt at the top right of the
// screen, which declines by itself after askWindow.
//
//     ReceiveApproval approval(preferences, panel, sounds);
//     auto ticket = approval.ask(senderKey, "Pixel", "IMG_1.jpg", 2'100'000, [](bool accepted) { ... });
//     approval.withdraw(ticket);   // the phone hung up while its offer waited
//
// With asking off every offer is accepted at once. A phone whose file the user accepted is trusted for
// Preferences::trustAfterAccepting from that moment, and its offers pass without a prompt meanwhile; a later
// accepted prompt renews the trust, nothing ends it early, and it is not kept across runs. One prompt shows at a time,
// with the event sound: further offers of the phone it asks about get the same answer, offers of other
// phones wait in arrival order. When a prompt ends, the first waiting offer is accepted at once if its
// phone is trusted by then, or gets the next prompt, whose askWindow starts when it shows: a waiting
// offer is never declined unasked, and each offer waits at most askWindow for every prompt before it.
//
// An offer whose phone goes before the answer is withdrawn: its prompt closes when no other offer waits
// for it, and a click that comes after grants nothing.
//
// The prompt shows the phone's name and the file name as ShownText.h makes them, and the size as
// FileSize.h writes it (none for a size below 1). Every answer is given exactly once, on the main thread.
// Main thread only; the preferences, the prompt, the sound player and the clock must outlive the gate.
#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "DesktopPlatform/Clock.h"
#include "DesktopPlatform/SoundPlayer.h"
#include "FernLatchMenu/Models/Preferences.h"
#include "FernLatchMenu/Services/ApprovalPrompt.h"

namespace fernlatch::menu {

class ReceiveApproval : public QObject {
public:
    using Answer = std::function<void(bool accepted)>;
    // Names one offer, for withdraw(); never reused.
    using Ticket = std::uint64_t;

    static constexpr std::chrono::seconds askWindow{55};

    ReceiveApproval(const Preferences& preferences, ApprovalPrompt& prompt, platform::SoundPlayer& sounds,
                    platform::Clock& clock = platform::Clock::system());

    // `peerPubkey` (Base64) identifies the phone; `peerName` and `fileName` are as the phone sent them.
    Ticket ask(const std::string& peerPubkey, const std::string& peerName, const std::string& fileName,
               std::int64_t size, Answer answer);
    // The phone of the offer has gone (its connection closed) before the answer: the offer is declined
    // now, and a prompt that no other offer waits for closes, trusting nothing, and the next offer gets its
    // turn. An answered offer's ticket changes nothing.
    void withdraw(Ticket ticket);

private:
    struct Offer {
        std::string peerPubkey;
        std::string peerName;
        std::string fileName;
        std::int64_t size = 0;
    };
    struct Joined {
        Ticket ticket;
        Answer answer;
    };
    struct Prompting {
        Ticket token;
        std::string peerPubkey;
        std::vector<Joined> offers;  // the offer that opened the prompt, then those that joined it
    };
    struct Waiting {
        Ticket ticket;
        Offer offer;
        Answer answer;
    };

    bool trusted(const std::string& peerPubkey) const;
    void prompt(Waiting first);
    void finish(Ticket token, bool accepted);
    void promptNext();

    const Preferences& preferences_;
    ApprovalPrompt& prompt_;
    platform::SoundPlayer& sounds_;
    platform::Clock& clock_;
    std::map<std::string, platform::Clock::TimePoint> trustedUntil_;
    std::optional<Prompting> current_;
    std::deque<Waiting> waiting_;
    Ticket nextTicket_ = 1;
};

}  // namespace fernlatch::menu
