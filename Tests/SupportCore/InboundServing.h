// The desktop's side of one transfer connection, for tests that play the phone with PhoneSender: the next
// connection to a fresh loopback port is accepted and served by processConnection exactly as the receive
// service would serve it.
//
//     auto [port, served] = testing::serveOneConnection(settings);
//     PhoneSender(phoneKey, desktopKey.publicKey(), port).sendFile({"photo.jpg", bytes});
//     const ProcessOutcome outcome = testing::getWithin(std::move(served));
#pragma once

#include <cstdint>
#include <future>
#include <utility>

#include "FernLatchCore/InboundConnection.h"

namespace fernlatch::testing {

std::pair<std::uint16_t, std::future<ProcessOutcome>> serveOneConnection(InboundSettings settings);

}  // namespace fernlatch::testing
