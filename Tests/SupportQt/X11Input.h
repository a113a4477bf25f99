// Other X clients on the test's display, as a user's session has them: keys typed and clicks made through
// XTEST (xdotool), a program that holds key combinations first, and a program with text selected (xclip).
//
//     pressKeys(QStringLiteral("ctrl+alt+c"));
//     RivalClient rival;
//     ASSERT_TRUE(rival.grab(XK_c, ControlMask | Mod1Mask));   // now nobody else gets Ctrl+Alt+C
//     SelectingClient terminal(QStringLiteral("selected text"));
//
// Each fails the test (or throws, in a constructor) when its tool is missing. Main thread only.
#pragma once

#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>

struct _XDisplay;

namespace fernlatch::testing {

// Runs xdotool with these arguments ("key", "keydown", "keyup" and key names).
void typeKeys(const QStringList& arguments);
// Presses and releases `keys` ("ctrl+alt+c").
void pressKeys(const QString& keys);
// Moves the pointer to `point` on the screen, in the screen's own pixels, and clicks the left button there.
void clickAt(const QPoint& point);

// Another X client on the same display, which may hold key combinations first.
class RivalClient {
public:
    RivalClient();
    ~RivalClient();
    RivalClient(const RivalClient&) = delete;
    RivalClient& operator=(const RivalClient&) = delete;

    // True when the server granted the grab of the key that types `keysym` with exactly `state`.
    bool grab(unsigned long keysym, unsigned int state);
    void ungrabAll();

    _XDisplay* display() const { return display_; }

private:
    _XDisplay* display_;
};

// Another X client that holds the PRIMARY selection with a text, as a terminal or an editor does while
// text is selected in it.
class SelectingClient {
public:
    explicit SelectingClient(const QString& text);
    ~SelectingClient();
    SelectingClient(const SelectingClient&) = delete;
    SelectingClient& operator=(const SelectingClient&) = delete;

private:
    QProcess xclip_;
};

// The CLIPBOARD selection as another X client reads it; the event loop runs meanwhile, so that this
// process can answer when it owns the clipboard.
QString clipboardSeenByAnotherClient();

}  // namespace fernlatch::testing
