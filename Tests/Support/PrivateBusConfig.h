// The configuration of a D-Bus daemon of the tests' own (the session bus of the ui tests, the system bus
// of the mDNS namespaces).
//
//     writeFile(folder / "bus.conf", privateBusConfig("session", folder / "bus"));
//     ChildProcess daemon({"dbus-daemon", "--config-file=" + (folder / "bus.conf").string(), "--nofork",
//                          "--print-address"});
//
// The bus listens on `socket` only and lets every connection own and call anything. It names no service
// folder, so it starts no service on demand: a name is there only when a test's own fake or daemon took
// it. The daemon's stock configuration would start the machine's own services (a desktop's portal, its
// notification server) from /usr/share/dbus-1 as soon as a test called their names, and a fake could
// then not take the name; the tests would pass on a bare machine and fail on a full desktop.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace fernlatch::testing {

// `type`: "session" or "system", what the daemon tells its clients it is.
std::string privateBusConfig(std::string_view type, const std::filesystem::path& socket);

}  // namespace fernlatch::testing
