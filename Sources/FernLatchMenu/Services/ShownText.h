// Names as the program shows and keeps them: a control character or an invisible mark must not make one
// name or file name read as another ("invoice<U+202E>fdp.exe" showing as "invoiceexe.pdf", "pay<U+200B>pal"
// as "paypal"), and a name a phone sends or the user types must not run to pages.
//
//     prompt.peerName = shownName(record.peer_hostname);     // cleaned, at most 40 characters
//     prompt.fileName = shownFileName(offer.name);
//     preferences.deviceName = shownName(typed);              // the same rule for typed names
//
// Both keep what platform::visibleText keeps, the rule by which received files are named on disk too:
// no control, direction or other invisible characters, and white space of any kind as a space. shownName
// is the one rule for every phone's and this computer's name, whether a phone sent it or the user typed
// it: runs of white space become one space, the ends are trimmed and at most nameLimit user-perceived
// characters and nameByteLimit bytes remain (platform::characterPrefix). Applying it twice changes
// nothing. Texts are UTF-8; ill-formed bytes become U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fernlatch::menu {

inline constexpr std::size_t nameLimit = 40;
inline constexpr std::size_t nameByteLimit = 4 * nameLimit;

std::string shownName(std::string_view name);
std::string shownFileName(std::string_view name);

}  // namespace fernlatch::menu
