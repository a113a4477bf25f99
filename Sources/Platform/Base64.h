// Base64 as RFC 4648 writes it: the standard alphabet with "=" padding on one line, and the URL-safe
// alphabet without padding (JSON Web Tokens).
//
//     std::string text = base64Encode(key);
//     std::optional<Bytes> key = base64Decode(text);   // nullopt for anything base64Encode would not write
//
// The decoder is strict: the only text it accepts for given bytes is the text the encoder writes, so a
// stored or received value has exactly one spelling.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Bytes.h"

namespace fernlatch::platform {

std::string base64Encode(ByteView bytes);

// Rejects a length that is not a multiple of 4, characters outside the alphabet (whitespace included),
// "=" anywhere but the last one or two places, and set bits in the unused tail of the last group.
std::optional<Bytes> base64Decode(std::string_view text);

std::string base64UrlEncodeUnpadded(ByteView bytes);

}  // namespace fernlatch::platform
