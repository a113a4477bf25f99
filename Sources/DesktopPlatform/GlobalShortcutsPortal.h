// The desktop's global-shortcuts portal: keys for the whole session where the program cannot grab keys
// itself (a Wayland session). The program names its shortcuts and suggests a trigger for each; the desktop
// (and the user, in its dialog) decides which keys trigger them.
//
//     GlobalShortcutsPortal portal(QDBusConnection::sessionBus());
//     connect(&portal, &GlobalShortcutsPortal::activated, this, [](const QString& id, const QString& token) {...});
//     connect(&portal, &GlobalShortcutsPortal::bindingsChanged, this, [&] { show(portal.bindings()); });
//     connect(&portal, &GlobalShortcutsPortal::unavailable, this, [] { offerTheCommands(); });
//     portal.bind({{"popover", "Open or close the popover", "CTRL+ALT+a"}});
//
// bind() asks without blocking: first whether the desktop offers the portal at all, then for a session,
// then for the shortcuts of that session, each answer arriving as the portal's Request objects define
// (a Response signal on a handle derived from this connection's name and a token of ours, subscribed
// before the call; PortalRequest.h). The outcome is one bindingsChanged (bound; the desktop's triggers in bindings())
// or one unavailable (no portal, no such interface, an error, or the user declined). Later the desktop may change the
// triggers (bindingsChanged again), and each press of a bound shortcut is one activated. change() lets the user pick
// other triggers: the desktop's own dialog where the portal has one (version 2), else the session is closed and the
// shortcuts are bound anew. Signals of other sessions are ignored. Main thread only.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <vector>

#include "DesktopPlatform/KeyCodes.h"
#include "DesktopPlatform/PortalRequest.h"

class QDBusMessage;

namespace fernlatch::platform {

class GlobalShortcutsPortal : public QObject {
    Q_OBJECT
public:
    struct Shortcut {
        QString id;
        QString description;       // what it does, in the user's words
        QString preferredTrigger;  // the shortcuts format: "CTRL+ALT+c"; empty: none suggested
    };
    struct Binding {
        QString id;
        QString trigger;  // how the user triggers it, as the desktop words it; empty: no trigger
        bool operator==(const Binding&) const = default;
    };

    explicit GlobalShortcutsPortal(QDBusConnection bus, QObject* parent = nullptr);
    ~GlobalShortcutsPortal() override;

    // The trigger to suggest for a combination: "CTRL+ALT+c", "LOGO+SHIFT+Return"; empty when no key has it.
    static QString preferredTrigger(HotkeyCombination combination);

    void bind(std::vector<Shortcut> shortcuts);
    void change();

    bool isBound() const { return bound_; }
    // The portal has its own dialog for changing the triggers.
    bool hasDialog() const { return version_ >= 2; }
    const std::vector<Binding>& bindings() const { return bindings_; }

signals:
    void bindingsChanged();
    void unavailable();
    // `activationToken`: the desktop's token for the window the press brings up (empty: none given),
    // which lets that window take the focus on Wayland.
    void activated(const QString& id, const QString& activationToken);

private slots:
    void onActivated(const QDBusMessage& message);
    void onShortcutsChanged(const QDBusMessage& message);

private:
    void createSession();
    void bindShortcuts();
    // Calls a method of the interface whose answer comes as a Request's Response; a call the portal
    // refused, or left unanswered by leaving the bus, ends in fail().
    void request(const QString& method, QList<QVariant> arguments, QVariantMap options,
                 std::function<void(const portal::Response&)> onResponse);
    void closeSession();
    void fail(const QString& why);

    QDBusConnection bus_;
    std::vector<Shortcut> shortcuts_;
    std::uint32_t version_ = 0;
    QString session_;
    bool bound_ = false;
    std::vector<Binding> bindings_;
    int nextSession_ = 1;
};

}  // namespace fernlatch::platform
