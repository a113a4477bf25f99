// A paired phone as the views show it: its identity and the facts of its pairing, with its names already
// cleaned for showing. AppState::phones() makes one from each record of the peer file and the user's name
// for it; only the services see the record itself.
//
//     for (const Phone& phone : state.phones().value()) addTile(phone.name, phone.android, phone.key);
//     std::optional<std::string> why = state.forget(phone.key, /*tellPeer=*/true);   // none: removed
#pragma once

#include <cstdint>
#include <string>

namespace fernlatch::menu {

struct Phone {
    std::string key;      // Base64 of its static key: the phone's identity
    std::string name;     // the user's name for it, else the one it gave itself
    std::string ownName;  // the name it gave itself when it paired
    std::string android;  // the Android version it told; empty when it told none
    std::string address;  // the IP address it is reached at
    std::int64_t port = 0;
    std::int64_t pairedAtEpochMs = 0;  // 0 or less: not known

    bool operator==(const Phone&) const = default;
};

}  // namespace fernlatch::menu
