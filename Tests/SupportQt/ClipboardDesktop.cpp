/*
 * Puts text on a desktop's clipboard and primary selection and reads it back, either through a
 * Sway compositor this object starts, using wl-copy and wl-paste, or on the test program's X
 * display using xclip. Each xclip keeps serving its selection until the destructor kills it.
 * owner() builds a child process that runs the owner program with the kind's flag ahead of the
 * given options.
 */
#include "SupportQt/ClipboardDesktop.h"

#include <stdexcept>
#include <string_view>
#include <utility>

#include "SupportQt/Waiting.h"
#include "SupportQt/X11Input.h"

// After the Qt headers, whose names Xlib's macros would replace.
#include <X11/Xlib.h>

namespace fernlatch::testing {

ClipboardDesktop::ClipboardDesktop(Kind kind, std::string ownerProgram)
    : kind_(kind), ownerProgram_(std::move(ownerProgram)) {
    // Only the Wayland kind has a compositor, and every use of sway_ below is guarded by that
    // kind.
    if (kind_ == Kind::wayland) sway_.emplace();
}

ClipboardDesktop::~ClipboardDesktop() {
    // Each xclip would go on owning its selection after the test; it is killed, then given a
    // bounded wait to exit.
    for (const auto& held : xclips_) {
        held->kill();
        held->waitForFinished(waitMs);
    }
}

bool ClipboardDesktop::started() const {
    return kind_ == Kind::x11 || sway_->started();
}

std::string ClipboardDesktop::whyNot() const {
    return kind_ == Kind::x11 ? std::string() : sway_->whyNot();
}

void ClipboardDesktop::copy(const std::string& text) {
    if (kind_ == Kind::wayland) return static_cast<void>(sway_->run({"wl-copy"}, false, text));
    xclip("clipboard", text);
}

void ClipboardDesktop::select(const std::string& text) {
    if (kind_ == Kind::wayland) return static_cast<void>(sway_->run({"wl-copy", "--primary"}, false, text));
    xclip("primary", text);
}

std::string ClipboardDesktop::pasted() {
    if (kind_ == Kind::wayland) return sway_->run({"wl-paste", "--no-newline"});
    return clipboardSeenByAnotherClient().toStdString();
}

std::unique_ptr<ChildProcess> ClipboardDesktop::owner(std::vector<std::string> options) const {
    // For Wayland and options {"--hold"}, the child runs the owner program with "--wayland
    // --hold".
    options.insert(options.begin(), {ownerProgram_, kind_ == Kind::wayland ? "--wayland" : "--x11"});
    return std::make_unique<ChildProcess>(std::move(options));
}

void ClipboardDesktop::stopCompositor() {
    if (kind_ != Kind::wayland) throw std::logic_error("the X display is the test program's");
    sway_->stop();
}

void ClipboardDesktop::xclip(const char* selection, const std::string& text) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) throw std::runtime_error("the tests' X display cannot be reached");
    const Atom atom = XInternAtom(display, selection == std::string_view("primary") ? "PRIMARY" : "CLIPBOARD", False);
    // The selection's owner is noted before xclip starts, so the wait below can see xclip take the
    // selection over.
    const Window before = XGetSelectionOwner(display, atom);
    auto process = std::make_unique<QProcess>();
    process->start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                             QString::fromLatin1(selection), QStringLiteral("-in")});
    if (!process->waitForStarted(waitMs)) {
        XCloseDisplay(display);
        throw std::runtime_error("xclip is not installed");
    }
    process->write(text.data(), static_cast<qint64>(text.size()));
    // Closing the write channel gives xclip the end of its input, so it holds exactly the text
    // written.
    process->closeWriteChannel();
    // The process stays alive in xclips_, keeping the selection owned until the destructor runs.
    xclips_.push_back(std::move(process));
    // Any change of owner counts as taken; the display is closed whether or not it happened.
    const bool taken = waitUntil([&] { return XGetSelectionOwner(display, atom) != before; });
    XCloseDisplay(display);
    if (!taken) throw std::runtime_error("xclip did not take the selection");
}

// Gives parameterised tests a readable name for each kind, which PrintTo also uses in gtest's
// output.
std::string nameOf(ClipboardDesktop::Kind kind) {
    return kind == ClipboardDesktop::Kind::wayland ? "wayland" : "x11";
}

void PrintTo(ClipboardDesktop::Kind kind, std::ostream* out) {
    *out << nameOf(kind);
}

}  // namespace fernlatch::testing
