// Names that phones send, as the receive prompt and the notifications show them: a control character or
// an invisible mark that reorders text must not make one name or file name read as another
// ("invoice<U+202E>fdp.exe" showing as "invoiceexe.pdf").
//
//     prompt.peerName = shownName(record.peer_hostname);     // cleaned, at most 40 characters
//     prompt.fileName = shownFileName(offer.name);
//
// Both drop the control characters (Unicode Cc) other than white space, and the marks that change the
// direction of text (U+061C, U+200E, U+200F, U+202A…U+202E, U+2066…U+2069); white space of any kind
// becomes a space. shownName then applies PeerSync::clean. Texts are UTF-8; ill-formed bytes become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace fernlatch::menu {

std::string shownName(std::string_view name);
std::string shownFileName(std::string_view name);

}  // namespace fernlatch::menu
