// A pairing as the welcome window drives it: its phase (the QR code to show, the four digits to compare,
// the outcome), the short code a user may type instead of scanning, and the user's answers. The pairing
// controller (PairController.h) is the program's; the environment makes one for each welcome window.
//
//     std::unique_ptr<Pairing> pairing = environment.makePairing();
//     Subscription view = pairing->phase.subscribe([](const Pairing::Phase& phase) { ... });
//     pairing->startPairing();      // awaiting: phase.qr and shortCode.value() to show
//     pairing->confirmMatches();    // in confirm: saved, or failed
//
// Main thread only.
#pragma once

#include <QImage>

#include <string>

#include "FernLatchMenu/Models/Observable.h"

namespace fernlatch::menu {

class Pairing {
public:
    // This computer as the pairing screen describes it.
    struct NetworkInfo {
        std::string interface;
        std::string ip;
        std::string subnet;    // CIDR form
        std::string hostname;  // the name announced to the phone
        std::string mac;

        bool operator==(const NetworkInfo&) const = default;
    };

    struct Phase {
        enum class Case { awaiting, confirm, saved, failed, idle };

        Case kind = Case::idle;
        QImage qr;              // awaiting, confirm
        NetworkInfo info;       // awaiting, confirm
        std::string code;       // confirm: the four digits both screens show
        std::string phoneName;  // confirm: the name the phone gave itself, cleaned
        std::string hostname;   // saved: the host name the phone sent
        std::string message;    // failed

        static Phase awaiting(QImage qr, NetworkInfo info);
        static Phase confirm(QImage qr, NetworkInfo info, std::string code, std::string phoneName);
        static Phase saved(std::string hostname);
        static Phase failed(std::string message);
        static Phase idle() { return {}; }

        bool operator==(const Phase&) const = default;
    };

    virtual ~Pairing() = default;

    Published<Phase> phase;
    // The four digits a user may type on the phone instead of scanning; kept after the pairing ends.
    Published<std::string> shortCode;
    // Whether a phone can find the open pairing by its short code: true from the start of each pairing
    // until its advertisement fails. The QR code works either way.
    Published<bool> codeAdvertised{false};

    // Ends any pairing in progress and opens a new one; the outcome arrives in `phase`.
    virtual void startPairing() = 0;
    // Ends the pairing in progress; awaiting and confirm become idle, other phases stay.
    virtual void cancel() = 0;
    // saved, failed and idle become idle; a pairing in progress is left alone.
    virtual void reset() = 0;
    // In confirm only: stores the phone and ends the pairing (saved, or failed when the store fails).
    virtual void confirmMatches() = 0;
    // In any phase: failed with a message that says the codes did not match, nothing stored, the pairing
    // ended.
    virtual void confirmMismatch() = 0;
};

}  // namespace fernlatch::menu
