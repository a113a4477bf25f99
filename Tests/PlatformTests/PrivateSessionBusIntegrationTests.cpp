// The tests' own session bus starts none of the machine's services: a name that a service folder of the
// machine or of the user would start on a desktop's bus stays unknown there, so a test's fake can take it
// and a call to it fails at once, as on a machine without that service.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Support/PrivateSessionBus.h"
#include "Support/TempHome.h"

namespace fernlatch::testing {
namespace {

namespace fs = std::filesystem;

TEST(PrivateSessionBusIntegrationTests, StartsNoServiceThatTheServiceFoldersOffer) {
    TempHome home;  // its data folder is one the bus daemon's stock configuration reads services from
    const fs::path marker = home.root() / "started";
    const fs::path services = home.dataHome() / "dbus-1" / "services";
    fs::create_directories(services);
    std::ofstream(services / "com.pellwick.fernlatch.Probe.service")
        << "[D-BUS Service]\nName=com.pellwick.fernlatch.Probe\nExec=/usr/bin/touch " << marker.string() << "\n";
    PrivateSessionBus bus;

    sd_bus* connection = nullptr;
    ASSERT_GE(sd_bus_open_user(&connection), 0);
    sd_bus_error error{};
    sd_bus_message* reply = nullptr;
    const int called = sd_bus_call_method(connection, "com.pellwick.fernlatch.Probe", "/", "org.freedesktop.DBus.Peer",
                                          "Ping", &error, &reply, "");
    const std::string errorName = error.name != nullptr ? error.name : "";
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(connection);

    EXPECT_LT(called, 0);
    EXPECT_EQ(errorName, "org.freedesktop.DBus.Error.ServiceUnknown");
    EXPECT_FALSE(fs::exists(marker)) << "the service was started";
}

}  // namespace
}  // namespace fernlatch::testing
