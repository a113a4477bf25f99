// The two desktops the clipboard clients are tried on, each with the other programs a user has there: the
// ui test program's X display (Xvfb) with xclip, and a Wayland compositor (sway, headless) with wl-copy and
// wl-paste; on both, ClipboardOwner, a program that owns the clipboard as real ones do (answers late,
// hangs, holds an image, changes it in a burst).
//
//     ClipboardDesktop desktop(ClipboardDesktop::Kind::wayland, FERNLATCH_CLIPBOARD_OWNER);
//     if (!desktop.started()) GTEST_SKIP() << desktop.whyNot();
//     desktop.copy("a link");                           // another program copies it, and holds it
//     desktop.select("a word");                         // another program selects it
//     EXPECT_EQ(desktop.pasted(), "a link");            // what another program pastes
//     auto hung = desktop.owner({"--hang", "text"});    // ClipboardOwner, owning the clipboard on return
//
// The X display is always there; sway starts with the desktop and stops with it, where it can start at all
// (started() is false, and whyNot() says why, only where it cannot: tests then skip). copy() and select()
// return once the other program owns the selection, and it holds it until another program takes its place
// or the desktop goes; owner() returns once ClipboardOwner owns it. pasted() runs the event loop while it
// waits, so that this process answers when it owns the clipboard. Each throws std::runtime_error when its
// program is missing. Main thread only; one desktop at a time.
#pragma once

#include <QProcess>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Support/ChildProcess.h"
#include "Support/SwaySession.h"

namespace fernlatch::testing {

class ClipboardDesktop {
public:
    enum class Kind { x11, wayland };

    // `ownerProgram`: the path of ClipboardOwner.
    ClipboardDesktop(Kind kind, std::string ownerProgram);
    ~ClipboardDesktop();
    ClipboardDesktop(const ClipboardDesktop&) = delete;
    ClipboardDesktop& operator=(const ClipboardDesktop&) = delete;

    Kind kind() const { return kind_; }
    bool started() const;
    std::string whyNot() const;

    void copy(const std::string& text);
    void select(const std::string& text);
    std::string pasted();
    std::unique_ptr<ChildProcess> owner(std::vector<std::string> options) const;
    // Stops the compositor now, as a Wayland session that ends: its clients see their connection end.
    // Wayland only: the X display is the test program's.
    void stopCompositor();

private:
    // Puts `text` in the X selection named `selection` ("clipboard", "primary") through xclip.
    void xclip(const char* selection, const std::string& text);

    const Kind kind_;
    const std::string ownerProgram_;
    std::optional<SwaySession> sway_;
    std::vector<std::unique_ptr<QProcess>> xclips_;  // each answers as long as it lives
};

// "x11", "wayland": the desktop's part of a test's name.
std::string nameOf(ClipboardDesktop::Kind kind);
// The same for the tests' listings.
void PrintTo(ClipboardDesktop::Kind kind, std::ostream* out);

}  // namespace fernlatch::testing
