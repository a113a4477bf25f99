// One entry of the clip history: a clipboard text sent to a phone or received from one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "FernLatchMenu/Models/Date.h"

namespace fernlatch::menu {

struct Clip {
    enum class Direction { incoming, outgoing };

    std::string id;  // a UUID in its canonical text form; the entry's identity in lists
    std::string text;
    Direction direction = Direction::incoming;
    std::string peerName;                   // the phone's name when the text came or went
    std::optional<std::string> peerPubkey;  // the phone's Base64 key; none for text from an unknown sender
    Date date;

    bool operator==(const Clip&) const = default;
};

// "incoming" or "outgoing", as the history file keeps the direction.
std::string_view directionName(Clip::Direction direction);

}  // namespace fernlatch::menu
