/*
 * Acts on the test's X display as other clients would. Keys and clicks go through the xdotool
 * command, key grabs go through a second Xlib connection, and the PRIMARY and CLIPBOARD selections
 * are set and read by xclip child processes. Each wait ends within the tests' limit.
 */
#include "SupportQt/X11Input.h"

#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <stdexcept>

#include "SupportQt/Waiting.h"

// After the Qt headers, whose names Xlib's macros would replace.
#include <X11/Xlib.h>

namespace fernlatch::testing {

namespace {

// Set by grab()'s error handler. The handler is a captureless lambda that becomes a plain function
// pointer and gets no context, so the flag lives at file scope.
bool refused = false;

}  // namespace

void typeKeys(const QStringList& arguments) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    // Either a run that does not finish or a non-zero exit fails the test, with xdotool's stderr
    // in the message.
    ASSERT_TRUE(xdotool.waitForFinished(waitMs)) << "xdotool did not run";
    ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
}

void pressKeys(const QString& keys) {
    typeKeys({QStringLiteral("key"), keys});
}

void clickAt(const QPoint& point) {
    typeKeys({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
              QStringLiteral("click"), QStringLiteral("1")});
}

RivalClient::RivalClient() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) throw std::runtime_error("the rival X client cannot connect");
}

RivalClient::~RivalClient() {
    XCloseDisplay(display_);
}

bool RivalClient::grab(unsigned long keysym, unsigned int state) {
    refused = false;
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) {
        refused = true;
        return 0;
    });
    XGrabKey(display_, XKeysymToKeycode(display_, keysym), state, DefaultRootWindow(display_), False, GrabModeAsync,
             GrabModeAsync);
    // XSync waits for the server's answer, so an error from the grab, such as a combination
    // another client holds, reaches the handler before it is swapped back and `refused` is read.
    XSync(display_, False);
    XSetErrorHandler(previous);
    return !refused;
}

void RivalClient::ungrabAll() {
    // AnyKey with AnyModifier drops every grab this connection holds on the root window.
    XUngrabKey(display_, AnyKey, AnyModifier, DefaultRootWindow(display_));
    XSync(display_, False);
}

SelectingClient::SelectingClient(const QString& text) {
    // -quiet keeps xclip in the foreground, so xclip_ is the process that holds the selection and
    // the destructor's kill releases it.
    xclip_.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                           QStringLiteral("primary"), QStringLiteral("-in")});
    if (!xclip_.waitForStarted(waitMs)) throw std::runtime_error("xclip is not installed");
    xclip_.write(text.toUtf8());
    // Closing stdin ends the text, and only then does xclip take the selection.
    xclip_.closeWriteChannel();
    // Waits until this process's own view of PRIMARY shows the text, so the selection is in place
    // before the constructor returns.
    const bool selected = waitUntil([&] { return QGuiApplication::clipboard()->text(QClipboard::Selection) == text; });
    if (!selected) throw std::runtime_error("xclip did not take the selection");
}

SelectingClient::~SelectingClient() {
    xclip_.kill();
    xclip_.waitForFinished(waitMs);
}

QString clipboardSeenByAnotherClient() {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-out"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    // The event loop runs here so that this process can serve its clipboard to xclip. On timeout
    // the failure is recorded, but whatever was read is still returned.
    if (!waitUntil([&] { return xclip.state() == QProcess::NotRunning; })) {
        ADD_FAILURE() << "xclip did not read the clipboard";
    }
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

}  // namespace fernlatch::testing
