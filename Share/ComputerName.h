// The name of this computer as people call it, for the picker's header.
//
//     std::string name = computerName();   // "Ada's Laptop", else the host name "ada-laptop"
//
// The pretty host name that the system keeps in /etc/machine-info (PRETTY_HOSTNAME, as set by the
// desktop's settings or hostnamectl), else the host name; empty when neither is known. Never throws.
#pragma once

#include <filesystem>
#include <string>

namespace fernlatch::share {

// `machineInfo` is a test seam.
std::string computerName(const std::filesystem::path& machineInfo = "/etc/machine-info");

}  // namespace fernlatch::share
