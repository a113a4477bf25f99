// The desktop's global-shortcuts portal on a test's bus, with the back end behind it played after one of
// the desktops that exist: sessions, the shortcuts each back end registers and how it answers, the Request
// objects' Response after each call, the signals a desktop sends, and a portal that leaves the bus and
// comes back (it is started on demand and may exit or crash).
//
//     FakeShortcutsPortal portal(busAddress, {.backend = Backend::confirmsLater,
//                                             .triggers = {{"popover", "Ctrl+Alt+A"}}});
//     code.bind(...);                                   // the code under test, on the same bus
//     ASSERT_TRUE(portal.waitForBindCalls(1));
//     portal.confirm();                                 // the user confirmed the desktop's dialog
//     portal.activate("popover");                       // the user pressed it
//
// The back end keeps the shortcuts it registered per app, as desktops do: under the app id the caller
// registered with the portal's registry (`registry`), else under the session's token; the keys stay
// registered across sessions and across the portal's restarts, so a second session of the same app finds
// them with ListShortcuts. Its sessions outlive the portal too: after a restart it refuses a session of a
// name it still holds (and closes that one as it refuses), as a desktop's back end does. `triggers` maps a shortcut id
// to the trigger_description the desktop lists it with (ids it lacks get none). Main thread only; calls are answered
// while the event loop runs.
#pragma once

#include <QDBusVirtualObject>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "SupportQt/DBusServiceHost.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::testing {

class FakeShortcutsPortal : public QDBusVirtualObject {
public:
    enum class Backend {
        // BindShortcuts registers the shortcuts and lists them in its answer, as the interface describes.
        bindsAtOnce,
        // Registers only the shortcuts CreateSession's options offer; BindShortcuts opens the desktop's
        // shortcut settings and answers with an empty list.
        keysFromSession,
        // Registers and lists them, and opens the desktop's shortcut settings at every BindShortcuts.
        settingsAtEachBind,
        // BindShortcuts answers with an empty list and asks the user; confirm() registers them and tells
        // the session with ShortcutsChanged.
        confirmsLater,
        // BindShortcuts answers that the user declined.
        declines,
    };
    struct Options {
        Backend backend = Backend::bindsAtOnce;
        QMap<QString, QString> triggers{};
        std::uint32_t version = 2;  // 2 has ConfigureShortcuts
        bool registry = false;      // the portal has org.freedesktop.host.portal.Registry
        // Ids the desktop never registers (the user left them out in its dialog, or it has the keys for
        // something else): a bind answers with the others.
        std::vector<QString> leavesOut{};
    };
    struct Shortcut {
        QString id;
        QString description;
        QString preferredTrigger;
        bool operator==(const Shortcut&) const = default;
    };
    struct Session {
        QString handle{};
        QString token{};
        QString app{};  // where the back end keeps its keys: the registered app id, else "token_" and the token
        std::vector<Shortcut> offered;  // in CreateSession's options
        bool closed = false;
    };

    FakeShortcutsPortal(const QString& busAddress, Options options);
    ~FakeShortcutsPortal() override;

    // Each BindShortcuts call's shortcuts, in order.
    const std::vector<std::vector<Shortcut>>& bindCalls() const { return bindCalls_; }
    // Every session made, in order.
    const std::vector<Session>& sessions() const { return sessions_; }
    // The last session made.
    QString session() const;
    // The app ids registered with the registry, in order.
    const std::vector<QString>& registeredApps() const { return registeredApps_; }
    // How often BindShortcuts opened the desktop's shortcut settings.
    int settingsOpened() const { return settingsOpened_; }
    int configureCalls() const { return configureCalls_; }

    bool waitForBindCalls(std::size_t count, int timeoutMs = waitMs) const;
    bool waitForSessions(std::size_t count, int timeoutMs = waitMs) const;

    // The user confirmed the shortcuts the last BindShortcuts asked for (confirmsLater).
    void confirm();
    // A press of the shortcut, for `session` (the last session when empty), with the desktop's activation
    // token for the window it brings up (none when empty).
    void activate(const QString& id, const QString& session = {}, const QString& activationToken = {});
    // The desktop's new triggers (the user changed them in its settings), told to the last session.
    void changeTriggers(QMap<QString, QString> triggers);
    // The desktop closed the last session.
    void closeSession();
    // The portal leaves the bus and comes back as a new process would; the back end's keys and sessions
    // stay.
    void leave();
    void comeBack();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    // Sends the call's reply (its request handle), then the Response on that handle.
    void respond(const QDBusMessage& call, const QVariantMap& options, std::uint32_t response,
                 const QVariantMap& results);
    void serve();
    Session* sessionAt(const QString& handle);
    QVariant shortcutList(const QString& app) const;
    void tell(const Session& session);
    void registerFor(const QString& app, const std::vector<Shortcut>& shortcuts);

    QString busAddress_;
    Options options_;
    std::unique_ptr<DBusServiceHost> host_;
    // Per app: the ids of the shortcuts the back end registered, and the shortcuts waiting for the user.
    QMap<QString, std::vector<QString>> registered_;
    QMap<QString, std::vector<Shortcut>> waiting_;
    QMap<QString, QString> appOfSender_;
    std::vector<QString> registeredApps_;
    std::vector<std::vector<Shortcut>> bindCalls_;
    std::vector<Session> sessions_;
    int settingsOpened_ = 0;
    int configureCalls_ = 0;
};

}  // namespace fernlatch::testing
