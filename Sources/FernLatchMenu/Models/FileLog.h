// One entry of the recent files: a file received from a phone or sent to one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "FernLatchMenu/Models/Date.h"

namespace fernlatch::menu {

struct FileLog {
    enum class Direction { received, sent };

    std::string id;              // a random UUID: the entry's identity in lists, new on every read
    std::filesystem::path path;  // where the received file landed, or the file that was sent
    std::int64_t bytes = 0;
    Date date;  // when the transfer finished
    Direction direction = Direction::received;
    std::string peerName;                   // the phone's name at the time
    std::optional<std::string> peerPubkey;  // the phone's Base64 key, when known

    bool operator==(const FileLog&) const = default;
};

}  // namespace fernlatch::menu
