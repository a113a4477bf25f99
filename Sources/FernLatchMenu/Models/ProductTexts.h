// The program's own texts that its design leaves open, and those a view and a service both show, in one
// place so that screens and tests agree.
#pragma once

#include <string_view>

namespace fernlatch::menu::texts {

// What the task bar and the window switcher show for the two windows.
inline constexpr std::string_view settingsWindowTitle = "FernLatch Settings";
inline constexpr std::string_view welcomeWindowTitle = "Welcome to FernLatch";

// The product's web page (the About page's Website button, the welcome window's phone-app step) and the
// maker's web home that the release notes name.
inline constexpr std::string_view productWebAddress = "https://pellwick.com/fernlatch";
// The short form the welcome window shows: the address without its scheme and trailing slash.
inline constexpr std::string_view productWebAddressShort = "pellwick.com/fernlatch";
inline constexpr std::string_view makerDomain = "pellwick.com";

// The button of a received-file notification, which the General settings page names too.
inline constexpr std::string_view notificationOpenTitle = "Open";
// What the popover's status line and the notification say while the receive folder cannot take files.
inline constexpr std::string_view receiveFolderProblemTitle = "Can't save received files";

// The maker's notice at the start of the About page's footer.
inline constexpr std::string_view makerNotice = "\u00A9 Pellwick.";

// The About page's acknowledgements: the updater and the libraries the program ships on, each with its
// licence.
inline constexpr std::string_view acknowledgements =
    "FernLatch updates itself with an updater of its own, built on libcurl, OpenSSL and libarchive.\n"
    "\n"
    "FernLatch is built on these libraries, with thanks to their authors:\n"
    "Qt \u2014 GNU LGPL 3.0\n"
    "OpenSSL \u2014 Apache License 2.0\n"
    "Asio \u2014 Boost Software License 1.0\n"
    "JSON for Modern C++ (nlohmann-json) \u2014 MIT License\n"
    "libcurl \u2014 curl License\n"
    "libqrencode \u2014 GNU LGPL 2.1 or later\n"
    "libpng \u2014 PNG Reference Library License 2\n"
    "Avahi \u2014 GNU LGPL 2.1 or later\n"
    "ICU \u2014 Unicode License\n"
    "libcanberra \u2014 GNU LGPL 2.1 or later\n"
    "libarchive \u2014 BSD 2-Clause License\n"
    "sd-bus of systemd \u2014 GNU LGPL 2.1 or later\n"
    "xkbcommon \u2014 MIT License\n"
    "X11 (Xlib and XCB) \u2014 MIT License";

}  // namespace fernlatch::menu::texts
