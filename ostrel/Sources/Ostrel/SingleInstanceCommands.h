// Commands from the command line to the running copy: `fernlatch --popover` run by a desktop's own
// shortcut settings reaches the copy that runs, and never starts a second one.
//
//     // the running copy, once it can act on them
//     SingleInstanceCommands commands(QDBusConnection::sessionBus(),
//                                     {{"popover", [&](const QString& token) { tray.togglePopover(token); }}});
//
//     // the command line, before any application is built (a QCoreApplication is enough)
//     if (auto failure = SingleInstanceCommands::forward(QDBusConnection::sessionBus(), "popover")) {
//         std::fprintf(stderr, "%s\n", failure->c_str());
//         return 1;
//     }
//
// The running copy owns the session bus name of the bundle identifier ("com.pellwick.fernlatch") and
// answers its interface "<identifier>.Commands" at "/com/pellwick/fernlatch/Commands": Run(s command,
// s activation_token) runs that command's action and answers once it ran; an unknown command is answered
// with an error. The token is the one the desktop gave the command line's process for the window the
// command brings up (XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID, of its environment; empty: none): a
// Wayland desktop lets a window take the focus only with it. A newer copy
// takes the name over from an older one (which the single-instance guard then ends). forward() waits for
// the answer, up to `forwardTimeout`, and gives nullopt when the command ran, else the message for the
// user: notRunning() when no copy owns the name, or the copy's error. It never starts anything. Main
// thread, with a Qt application (a core one suffices for forward()).
#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace ostrel {

class SingleInstanceCommands : public QDBusVirtualObject {
public:
    using Actions = std::map<QString, std::function<void(const QString& activationToken)>>;

    static constexpr std::chrono::milliseconds forwardTimeout{10000};

    SingleInstanceCommands(QDBusConnection bus, Actions actions);
    ~SingleInstanceCommands() override;
    SingleInstanceCommands(const SingleInstanceCommands&) = delete;
    SingleInstanceCommands& operator=(const SingleInstanceCommands&) = delete;

    static std::optional<std::string> forward(QDBusConnection bus, const QString& command);
    // "FernLatch isn't running. Start it first, then run this command again."
    static std::string notRunning();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QDBusConnection bus_;
    Actions actions_;
    bool serving_ = false;
};

}  // namespace ostrel
