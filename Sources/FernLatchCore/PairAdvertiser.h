// The pairing announcement on the local network (DNS-SD over multicast DNS, through the Avahi daemon),
// for a phone on which the user types the four-digit code instead of scanning the QR code.
//
//     PairAdvertiser advertiser(payload, code);
//     advertiser.start();      // returns at once; publication goes on in the background
//     ...the introduction arrives, or the attempt ends:
//     advertiser.stop();       // withdrawn; the destructor stops too
//
// The service is "FernLatch-pair-" + the first 6 characters of PairCode::hash(code, peer_pubkey), of
// type PairCode::serviceType in the local domain, on the payload's port, with a TXT record of nine
// entries (v, c, pk, ip, sn, hn, mac, sec, t) that carries the payload's facts and its pairing secret for
// as long as the attempt is open. The host name in "hn" is cut to 60 characters and 252 bytes so that
// its entry fits the 255 bytes DNS-SD allows.
//
// When the name is taken on the network, the next free one ("… #2", "… #3") is chosen and published
// instead. Any failure (no daemon, a refused registration, the daemon going away, a port outside
// 0–65535) is written as one log line "FernLatch pair advert failed: " + the daemon's description and
// told to `onFailure` with that description, the first one only: a phone can then no longer find this
// computer by its code, while the QR path does not depend on the announcement. stop() still works.
//
// An advertiser is started once: start() after stop() publishes nothing. Call start() and stop() from
// one thread at a time; the daemon's callbacks, onFailure among them, run on a thread of the advertiser's
// own, which stop() ends before it returns, or within start() (no daemon to talk to).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FernLatchCore/PairingPayload.h"

struct AvahiClient;
struct AvahiEntryGroup;
struct AvahiThreadedPoll;

namespace fernlatch {

class PairAdvertiser {
public:
    // What is published, before any renaming on a collision.
    struct Service {
        std::string name;
        std::string type;  // without the final "."
        std::int64_t port = 0;
        std::vector<std::pair<std::string, std::string>> txt;  // key and UTF-8 value, in table order

        bool operator==(const Service&) const = default;
    };

    static constexpr std::string_view instancePrefix = "FernLatch-pair-";
    static constexpr std::string_view failurePrefix = "FernLatch pair advert failed: ";
    static constexpr std::size_t hostnameCharacters = 60;
    static constexpr std::size_t hostnameBytes = 252;

    static Service describe(const PairingPayload& payload, std::string_view code);

    using OnFailure = std::function<void(const std::string& description)>;

    // Publishes nothing yet.
    PairAdvertiser(const PairingPayload& payload, std::string_view code, OnFailure onFailure = {});
    ~PairAdvertiser();
    PairAdvertiser(const PairAdvertiser&) = delete;
    PairAdvertiser& operator=(const PairAdvertiser&) = delete;

    // Connects to the daemon and publishes; does nothing when already started or stopped.
    void start();

    // Withdraws the service and disconnects; does nothing when not running.
    void stop();

private:
    // The daemon's callbacks; they run on the advertiser's thread, or in start() before it exists.
    struct Callbacks;
    friend struct Callbacks;

    void fail(int avahiError);

    Service service_;
    OnFailure onFailure_;
    bool failed_ = false;  // touched by one thread at a time: start()'s, then the advertiser's
    std::string currentName_;
    bool spent_ = false;  // set by the first start() or stop(): an advertiser publishes once at most
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
};

}  // namespace fernlatch
