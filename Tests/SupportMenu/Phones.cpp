/*
 * Builds a PeerRecord as the peer file keeps it, taking key, pairing time and host name from the
 * arguments and address, port, desktop key and Android version from the details, whose defaults
 * fill whatever a test leaves out.
 */
#include "SupportMenu/Phones.h"

namespace fernlatch::menu::testing {

PeerRecord phone(const std::string& key, std::int64_t pairedAt, const std::string& hostname,
                 const PhoneDetails& details) {
    PeerRecord record;
    record.peer_pubkey = key;
    record.peer_ip = details.ip;
    record.peer_port = details.port;
    record.peer_hostname = hostname;
    record.paired_at_epoch_ms = pairedAt;
    record.self_pubkey = details.selfKey;
    record.peer_android = details.android;
    return record;
}

}  // namespace fernlatch::menu::testing
