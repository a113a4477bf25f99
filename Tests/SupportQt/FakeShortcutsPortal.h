// The desktop's global-shortcuts portal on a test's bus: sessions, bindings with the triggers the test
// chose, the Request objects' Response after each call, and the signals a desktop sends.
//
//     FakeShortcutsPortal portal(busAddress, {{"popover", "Ctrl+Alt+A"}});
//     code.bind(...);                                   // the code under test, on the same bus
//     ASSERT_TRUE(portal.waitForBindings(1));
//     portal.activate("popover");                       // the user pressed it
//
// `triggers` maps a shortcut id to the trigger_description the desktop answers with (ids it lacks get
// none). `response` is what BindShortcuts answers (0 bound, 1 the user declined); `version` is the
// interface version (2 has ConfigureShortcuts). Main thread only; calls are answered while the event
// loop runs.
#pragma once

#include <QDBusVirtualObject>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "SupportQt/DBusServiceHost.h"

namespace fernlatch::testing {

class FakeShortcutsPortal : public QDBusVirtualObject {
public:
    struct Shortcut {
        QString id;
        QString description;
        QString preferredTrigger;
        bool operator==(const Shortcut&) const = default;
    };

    FakeShortcutsPortal(const QString& busAddress, QMap<QString, QString> triggers, std::uint32_t response = 0,
                        std::uint32_t version = 2);

    // Each BindShortcuts call's shortcuts, in order.
    const std::vector<std::vector<Shortcut>>& bindings() const { return bindings_; }
    int configureCalls() const { return configureCalls_; }
    const std::vector<QString>& closedSessions() const { return closedSessions_; }
    // The last session made.
    const QString& session() const { return session_; }

    bool waitForBindings(std::size_t count, int timeoutMs = 5000) const;

    // A press of the shortcut, for `session` (the last session when empty), with the desktop's activation
    // token for the window it brings up (none when empty).
    void activate(const QString& id, const QString& session = {}, const QString& activationToken = {});
    // The desktop's new triggers (the user changed them in its settings).
    void changeTriggers(QMap<QString, QString> triggers);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    // Sends the call's reply (its request handle), then the Response on that handle.
    void respond(const QDBusMessage& call, const QVariantMap& options, std::uint32_t response,
                 const QVariantMap& results);
    QVariant shortcutList() const;

    DBusServiceHost host_;
    QMap<QString, QString> triggers_;
    std::uint32_t response_;
    std::uint32_t version_;
    std::vector<QString> boundIds_;
    std::vector<std::vector<Shortcut>> bindings_;
    int configureCalls_ = 0;
    std::vector<QString> closedSessions_;
    QString session_;
};

}  // namespace fernlatch::testing
