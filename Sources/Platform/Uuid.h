// Random identifiers in the canonical 8-4-4-4-12 text form.
//
//     std::string id = randomUuidString();   // "3F2504E0-4F89-41D3-9A0C-0305E82C3301"
//     if (!isUuidString(fieldFromPeer)) ...  // the form only; any version, either case
#pragma once

#include <string>
#include <string_view>

namespace fernlatch::platform {

// A version-4 (random) UUID in upper case; throws CryptoError `randomFailed` when the secure random
// source fails.
std::string randomUuidString();

// True for 36 characters: hexadecimal digits of either case with "-" after the 8th, 12th, 16th and
// 20th digit.
bool isUuidString(std::string_view text);

}  // namespace fernlatch::platform
