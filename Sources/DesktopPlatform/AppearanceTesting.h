// Test seam of AppearanceProvider::shared(), for tests that serve a settings portal of their own.
//
//     testing::PrivateSessionBus bus;
//     FakePortal portal(...);                                   // on the private bus
//     platform::detail::reconnectAppearancePortalForTesting();  // the provider now reads that portal
//
// Drops the provider's portal connection and opens a new one on the session bus that
// DBUS_SESSION_BUS_ADDRESS names now. The portal's answer arrives later, with `changed` when it changes
// the appearance. Main thread only.
#pragma once

namespace fernlatch::platform::detail {

void reconnectAppearancePortalForTesting();

}  // namespace fernlatch::platform::detail
