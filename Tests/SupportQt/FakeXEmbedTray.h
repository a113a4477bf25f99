// A panel's tray of the older kind, for tests of a program's icon on desktops without StatusNotifierItem:
// another X client on the test's display that takes the screen's system-tray selection, tells the root
// window's clients so (the MANAGER message every XEmbed tray sends when it starts) and notes the icon
// windows that ask it to dock them. It embeds nothing: the request is what a program's icon sends.
//
//     FakeXEmbedTray tray;                       // a panel starts now, after the program
//     ASSERT_TRUE(tray.waitForDockRequest());
//
// Throws std::runtime_error from the constructor when it cannot connect or take the selection. Main thread
// only.
#pragma once

#include <cstdint>
#include <vector>

struct _XDisplay;

namespace fernlatch::testing {

class FakeXEmbedTray {
public:
    FakeXEmbedTray();
    ~FakeXEmbedTray();
    FakeXEmbedTray(const FakeXEmbedTray&) = delete;
    FakeXEmbedTray& operator=(const FakeXEmbedTray&) = delete;

    // Runs the test's event loop until an icon window has asked to be docked; false when none did within
    // the tests' wait limit.
    bool waitForDockRequest();
    // The windows that asked, in order.
    const std::vector<unsigned long>& dockedWindows() const { return docked_; }

private:
    void readEvents();

    _XDisplay* display_;
    unsigned long window_ = 0;
    unsigned long opcodeAtom_ = 0;
    std::vector<unsigned long> docked_;
};

}  // namespace fernlatch::testing
