// Loopback ports for tests, probed the way the program's own listeners take them (platform::listenTcp:
// 0.0.0.0, SO_REUSEADDR, never SO_REUSEPORT).
//
//     const std::uint16_t port = freePort();   // nothing listens on it now; another process may take it
//     EXPECT_TRUE(canListenOn(port));          // no listener holds it
#pragma once

#include <cstdint>

namespace fernlatch::testing {

// A port no listener holds, below the range the kernel hands out for port 0 and outgoing connections: a
// test that lets it go and takes it again finds it free, where a port of that range may meanwhile have
// become any other socket's (the range's ports themselves when it starts too low to leave room).
std::uint16_t freePort();

// Whether a listener could take `port` now (false while another one holds it).
bool canListenOn(std::uint16_t port);

}  // namespace fernlatch::testing
