// The desktop's global-shortcuts portal: keys for the whole session where the program cannot grab keys
// itself (a Wayland session). The program names its shortcuts and suggests a trigger for each; the desktop
// (and the user, in its settings or dialogs) decides which keys trigger them.
//
//     GlobalShortcutsPortal portal(QDBusConnection::sessionBus());
//     connect(&portal, &GlobalShortcutsPortal::changed, this, [&] { show(portal.status(), portal.bindings()); });
//     connect(&portal, &GlobalShortcutsPortal::activated, this, [](const QString& id, const QString& token) {...});
//     portal.bind({{"popover", "Open or close the popover", "CTRL+ALT+a"}});
//
// bind() asks without blocking, each answer arriving as the portal's Request objects define (PortalRequest.h):
// the program's app id is registered where the portal keeps a registry of them (so that the desktop files
// the keys under the program's name), then the interface's version is read, then a session is opened under
// one name that stays the same at every start (so the keys the user set in the desktop's settings are the
// ones found next time), offering the shortcuts in its options as well (back ends that register keys only
// there), then the desktop is asked which of them it already holds. Only when some are missing are the
// shortcuts bound, since some desktops open their settings or a dialog at each bind. A shortcut counts as
// registered only when the desktop lists it (in an answer or in ShortcutsChanged): a desktop may answer a
// bind with none or some of them, or list them later, once the user confirmed.
//
// status() goes `asking` while that runs, then `open` (a session, bindings() holds what the desktop lists,
// which may be nothing) or `unavailable` (no portal, no such interface, an error, or the user declined).
// The portal is watched: when it leaves the bus (it is started on demand and may exit or crash) or closes
// the session, an open session is opened again at once, which starts the portal anew; an unavailable one
// is tried again when the portal comes onto the bus. A session refused is asked for once more: a desktop's
// back end may outlive the portal and still hold the old portal's session of that name, which the portal
// closes there as it refuses. Each change of status or bindings is one `changed`.
// change() lets the user pick other triggers: the desktop's own dialog where the portal has one (version
// 2), else the session is opened again and the shortcuts bound even where the desktop holds them. Signals
// of other sessions are ignored. Main thread only.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "DesktopPlatform/KeyCodes.h"

class QDBusMessage;
class QDBusServiceWatcher;

namespace fernlatch::platform {

namespace portal {
struct Response;
}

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
    enum class Status { idle, asking, open, unavailable };

    // The name of the program's session at every start; a desktop that keeps keys per session (rather than
    // per app id) keeps them under it.
    static constexpr char sessionToken[] = "fernlatch";

    explicit GlobalShortcutsPortal(QDBusConnection bus, QObject* parent = nullptr);
    ~GlobalShortcutsPortal() override;

    // The trigger to suggest for a combination: "CTRL+ALT+c", "LOGO+SHIFT+Return"; empty when no key has it.
    static QString preferredTrigger(HotkeyCombination combination);

    void bind(std::vector<Shortcut> shortcuts);
    void change();

    Status status() const { return status_; }
    // The portal has its own dialog for changing the triggers.
    bool hasDialog() const { return version_ >= 2; }
    // The shortcuts the desktop registered, while open.
    const std::vector<Binding>& bindings() const { return bindings_; }
    // The trigger of the shortcut `id`, "" for one without; nullopt when the desktop did not register it.
    std::optional<QString> trigger(const QString& id) const;

signals:
    void changed();
    // `activationToken`: the desktop's token for the window the press brings up (empty: none given),
    // which lets that window take the focus on Wayland.
    void activated(const QString& id, const QString& activationToken);

private slots:
    void onActivated(const QDBusMessage& message);
    void onShortcutsChanged(const QDBusMessage& message);
    void onSessionClosed(const QDBusMessage& message);

private:
    // Opens a session from the start; `bindAnyway`: bind even the shortcuts the desktop lists already.
    void open(bool bindAnyway);
    void readVersion(int attempt, bool bindAnyway);
    void createSession(int attempt, bool bindAnyway);
    void listShortcuts(int attempt, bool bindAnyway);
    void bindShortcuts(int attempt);
    void onOwnerChanged(const QString& oldOwner, const QString& newOwner);
    // Calls a method of the interface whose answer comes as a Request's Response; the answer is dropped
    // when another attempt began meanwhile.
    void request(int attempt, const QString& method, QList<QVariant> arguments, QVariantMap options,
                 std::function<void(const portal::Response&)> onResponse);
    void closeSession();
    void fail(const QString& why);
    void merge(const std::vector<Binding>& listed);
    void setStatus(Status status);

    QDBusConnection bus_;
    std::vector<Shortcut> shortcuts_;
    QDBusServiceWatcher* portalWatch_ = nullptr;
    Status status_ = Status::idle;
    // Each opening counts one up; answers to an earlier one are stale.
    int attempt_ = 0;
    std::uint32_t version_ = 0;
    // The last session asked for was refused; the next refusal is final.
    bool sessionRefused_ = false;
    QString session_;
    std::vector<Binding> bindings_;
};

}  // namespace fernlatch::platform
