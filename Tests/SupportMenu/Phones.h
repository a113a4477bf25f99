// Paired phones for the tray program's tests: a record as the peer file keeps it, with what a test does not
// name left as most phones have it.
//
//     home.pair({phone("key-a", 2, "Pixel 8", {.android = "14"}), phone("key-b", 1)});
//     PeerRecord unreachable = phone("Pixel-key", 0, "Pixel", {.ip = "127.0.0.1", .port = 1});
#pragma once

#include <cstdint>
#include <string>

#include "FernLatchCore/PeerRecord.h"
#include "SupportMenu/MenuTestingNamespace.h"

namespace fernlatch::menu::testing {

// What a test may set of a phone beyond its key, pairing time and host name. Every member has its default
// here, so that a test names only the ones it sets.
struct PhoneDetails {
    std::string android{};  // empty: the phone told no version
    std::string ip = "192.168.1.20";
    std::int64_t port = 47819;
    std::string selfKey{};  // the desktop key it was paired with; empty: not known
};

PeerRecord phone(const std::string& key, std::int64_t pairedAt, const std::string& hostname = "Pixel",
                 const PhoneDetails& details = {});

}  // namespace fernlatch::menu::testing
