// The gate every incoming file passes before a byte of it is written: while the user asks to be asked
// (Preferences::askBeforeReceiving), an offer waits for "Accept" in a prompt at the top right of the
// screen, which declines by itself after askWindow.
//
//     ReceiveApproval approval(preferences, panel, sounds);
//     approval.ask(senderKey, "Pixel", "IMG_1.jpg", 2'100'000, [](bool accepted) { ... });
//
// With asking off every offer is accepted at once. A phone whose file the user accepted is trusted for
// trustWindow from that moment, and its offers pass without a prompt meanwhile; a later accepted prompt
// renews the trust, nothing ends it early, and it is not kept across runs. One prompt shows at a time,
// with the event sound: further offers of the phone it asks about get the same answer, offers of other
// phones wait in arrival order. When a prompt ends, the first waiting offer is accepted at once if its
// phone is trusted by then, or gets the next prompt; an offer that has waited queueWindow without its
// turn coming is declined, so that no phone waits on the user without end.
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

    static constexpr std::chrono::seconds askWindow{55};
    static constexpr std::chrono::seconds trustWindow{120};
    static constexpr std::chrono::seconds queueWindow{55};

    ReceiveApproval(const Preferences& preferences, ApprovalPrompt& prompt, platform::SoundPlayer& sounds,
                    platform::Clock& clock = platform::Clock::system());

    // `peerPubkey` (Base64) identifies the phone; `peerName` and `fileName` are as the phone sent them.
    void ask(const std::string& peerPubkey, const std::string& peerName, const std::string& fileName, std::int64_t size,
             Answer answer);

private:
    struct Offer {
        std::string peerPubkey;
        std::string peerName;
        std::string fileName;
        std::int64_t size = 0;
    };
    struct Prompting {
        std::uint64_t token;
        std::string peerPubkey;
        std::vector<Answer> answers;  // the offer that opened the prompt, then those that joined it
    };
    struct Waiting {
        std::uint64_t token;
        Offer offer;
        Answer answer;
    };

    bool trusted(const std::string& peerPubkey) const;
    void prompt(Offer offer, Answer answer);
    void finish(std::uint64_t token, bool accepted);
    void giveUp(std::uint64_t token);
    void promptNext();

    const Preferences& preferences_;
    ApprovalPrompt& prompt_;
    platform::SoundPlayer& sounds_;
    platform::Clock& clock_;
    std::map<std::string, platform::Clock::TimePoint> trustedUntil_;
    std::optional<Prompting> current_;
    std::deque<Waiting> waiting_;
    std::uint64_t nextToken_ = 1;
};

}  // namespace fernlatch::menu
