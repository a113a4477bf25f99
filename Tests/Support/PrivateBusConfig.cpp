/*
 * Builds a bus daemon's XML configuration by splicing `type` and the socket path into fixed text.
 * That text sets EXTERNAL authentication and a default policy allowing everything, including
 * eavesdropping.
 */
#include "Support/PrivateBusConfig.h"

namespace fernlatch::testing {

std::string privateBusConfig(std::string_view type, const std::filesystem::path& socket) {
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>)" +
           std::string(type) + R"(</type>
  <listen>unix:path=)" +
           socket.string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
)";
}

}  // namespace fernlatch::testing
