// The network the walk runs in: the mDNS namespace of the pairing tests (Support/AvahiNamespace.h) with,
// beside its loopback, an interface that stands for the computer's local network, so that the program
// finds a network to put in its pairing code. That interface is an empty bridge, up, with the address
// lanAddress; no packet sent to it leaves the namespace.
//
//     PairingNetwork network;     // the calling thread is inside from here to the end of the scope
//     QProcess program; ...       // processes and threads started meanwhile stay inside
//
// The calling thread (the test's main thread) enters the namespace for the object's life, so the program
// the test starts, the simulated phone and the core runtime's threads are all made inside and reach one
// another; the X server and the session bus are reached through their socket files, which the namespace
// does not hide. Needs root, dbus-daemon, avahi-daemon and ip (iproute2); the constructor throws
// std::runtime_error saying what is missing, which fails the walk. One at a time.
#pragma once

#include <optional>

#include "Support/AvahiNamespace.h"

namespace fernlatch::testing {

class PairingNetwork {
public:
    static constexpr char interfaceName[] = "fl-lan";
    static constexpr char lanAddress[] = "10.231.0.1";

    PairingNetwork();
    ~PairingNetwork();
    PairingNetwork(const PairingNetwork&) = delete;
    PairingNetwork& operator=(const PairingNetwork&) = delete;

    const AvahiNamespace& mdns() const { return mdns_; }

private:
    AvahiNamespace mdns_;
    std::optional<AvahiNamespace::Entered> inside_;
};

}  // namespace fernlatch::testing
