/*
 * Binds the program's shortcuts through the portal's GlobalShortcuts interface as a chain of
 * asynchronous calls: Register with the host registry, read the interface version, CreateSession,
 * ListShortcuts, and BindShortcuts only when the listing lacks one of them or a rebind is forced.
 * Each chain carries the attempt_ value it began with, and every answer is compared with the
 * current one, so fail(), change() and a new open() cancel answers still in flight. status_ moves
 * from asking to open or unavailable, each move emitted through changed(). A change of the
 * portal's owner or a closed session starts the chain again.
 */
#include "DesktopPlatform/GlobalShortcutsPortal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMetaType>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <string>
#include <utility>

#include "DesktopPlatform/DesktopPortal.h"
#include "DesktopPlatform/PortalRequest.h"
#include "Platform/AppIdentity.h"
#include "Platform/Log.h"

namespace fernlatch::platform {

namespace {

// A function-local static, so the logger is built at first use rather than during static
// initialisation.
const Logger& hotkeyLog() {
    static const Logger logger("hotkeys");
    return logger;
}

const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString registryInterface = QStringLiteral("org.freedesktop.host.portal.Registry");

// One shortcut as BindShortcuts takes it: (sa{sv}).
struct ShortcutEntry {
    QString id;
    QVariantMap properties;
};
using ShortcutEntries = QList<ShortcutEntry>;

// Writes id then the property map inside one structure; the reader below must take them in the
// same order.
QDBusArgument& operator<<(QDBusArgument& argument, const ShortcutEntry& entry) {
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ShortcutEntry& entry) {
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

// A shortcuts list of a Response or a ShortcutsChanged signal: a(sa{sv}), each with its
// "trigger_description"; nothing when the value is missing.
std::vector<GlobalShortcutsPortal::Binding> bindingsOf(const QVariant& value) {
    std::vector<GlobalShortcutsPortal::Binding> bindings;
    // A missing value, or one that is not a D-Bus argument, yields an empty list rather than an
    // error.
    if (!value.canConvert<QDBusArgument>()) return bindings;
    for (const ShortcutEntry& entry : qdbus_cast<ShortcutEntries>(value.value<QDBusArgument>())) {
        // A shortcut without a trigger_description gets an empty trigger.
        bindings.push_back({entry.id, entry.properties.value(QStringLiteral("trigger_description")).toString()});
    }
    return bindings;
}

ShortcutEntries entriesOf(const std::vector<GlobalShortcutsPortal::Shortcut>& shortcuts) {
    ShortcutEntries entries;
    for (const GlobalShortcutsPortal::Shortcut& shortcut : shortcuts) {
        QVariantMap properties{{QStringLiteral("description"), shortcut.description}};
        // An empty preferred trigger is left out, so the desktop picks one; the description is
        // always sent.
        if (!shortcut.preferredTrigger.isEmpty())
            properties.insert(QStringLiteral("preferred_trigger"), shortcut.preferredTrigger);
        entries.push_back({shortcut.id, properties});
    }
    return entries;
}

// A session handle: a string, as the portal defines it, or an object path, as some desktops send it.
QString pathOf(const QVariant& value) {
    // Anything else, an absent value included, goes through toString, which gives an empty string
    // for an invalid variant.
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path();
    return value.toString();
}

}  // namespace

GlobalShortcutsPortal::GlobalShortcutsPortal(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    // The custom types must be known to Qt's D-Bus type system before entriesOf or bindingsOf
    // marshal them.
    qDBusRegisterMetaType<ShortcutEntry>();
    qDBusRegisterMetaType<ShortcutEntries>();
}

GlobalShortcutsPortal::~GlobalShortcutsPortal() {
    closeSession();
}

// Modifiers come in the fixed order CTRL, ALT, SHIFT, LOGO: control and shift on a key whose
// keysym name is "a" give "CTRL+SHIFT+a".
QString GlobalShortcutsPortal::preferredTrigger(HotkeyCombination combination) {
    // A key code without a keysym, or a keysym without a name, gives an empty trigger, which
    // entriesOf then leaves out.
    const auto keysym = keysymForKeyCode(combination.keyCode);
    if (!keysym) return {};
    char name[64];
    if (xkb_keysym_get_name(*keysym, name, sizeof name) <= 0) return {};
    QString trigger;
    if (combination.modifiers & KeyModifiers::control) trigger += QStringLiteral("CTRL+");
    if (combination.modifiers & KeyModifiers::option) trigger += QStringLiteral("ALT+");
    if (combination.modifiers & KeyModifiers::shift) trigger += QStringLiteral("SHIFT+");
    if (combination.modifiers & KeyModifiers::command) trigger += QStringLiteral("LOGO+");
    return trigger + QString::fromLatin1(name);
}

std::optional<QString> GlobalShortcutsPortal::trigger(const QString& id) const {
    // Triggers are answered only while open; during asking the bindings are being rebuilt.
    if (status_ != Status::open) return std::nullopt;
    const auto found = std::ranges::find(bindings_, id, &Binding::id);
    if (found == bindings_.end()) return std::nullopt;
    return found->trigger;
}

void GlobalShortcutsPortal::bind(std::vector<Shortcut> shortcuts) {
    // The list is kept even when binding fails, so a later reopen sends it again.
    shortcuts_ = std::move(shortcuts);
    if (!bus_.isConnected()) {
        fail(QStringLiteral("no session bus"));
        return;
    }
    // The owner watcher and the signal matches are set up on the first bind only; later binds
    // reuse them.
    if (portalWatch_ == nullptr) {
        portalWatch_ = new QDBusServiceWatcher(portal::service, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(portalWatch_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString& oldOwner, const QString& newOwner) {
                    onOwnerChanged(oldOwner, newOwner);
                });
        bus_.connect(portal::service, portal::path, shortcutsInterface, QStringLiteral("Activated"), this,
                     SLOT(onActivated(QDBusMessage)));
        bus_.connect(portal::service, portal::path, shortcutsInterface, QStringLiteral("ShortcutsChanged"), this,
                     SLOT(onShortcutsChanged(QDBusMessage)));
        // Any session's: the handle is known only once the session is open, and a signal may follow at once.
        bus_.connect(portal::service, QString(), sessionInterface, QStringLiteral("Closed"), this,
                     SLOT(onSessionClosed(QDBusMessage)));
    }
    open(false);
}

void GlobalShortcutsPortal::open(bool bindAnyway) {
    // Incrementing attempt_ orphans every answer of an earlier chain.
    const int attempt = ++attempt_;
    // With session_ empty the signal handlers ignore everything until CreateSession names the new
    // session.
    session_.clear();
    bindings_.clear();
    setStatus(Status::asking);
    // Before any other call of this connection: the portal ties a connection to its app id at its first
    // call. A portal without the registry, or that knows the connection already, refuses; either way the
    // shortcuts go on.
    auto message =
        QDBusMessage::createMethodCall(portal::service, portal::path, registryInterface, QStringLiteral("Register"));
    message << QString::fromUtf8(AppIdentity::bundleIdentifier.data(),
                                 static_cast<qsizetype>(AppIdentity::bundleIdentifier.size()))
            << QVariantMap();
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, attempt, bindAnyway](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                if (attempt != attempt_) return;
                if (finished->isError())
                    hotkeyLog().debug("the app id is not registered with the portal: " +
                                      finished->error().message().toStdString());
                // A failed Register is only logged; the version read goes ahead either way.
                readVersion(attempt, bindAnyway);
            });
}

void GlobalShortcutsPortal::readVersion(int attempt, bool bindAnyway) {
    // The portal answers for the interface only when the desktop has a back end for it.
    auto message =
        QDBusMessage::createMethodCall(portal::service, portal::path, propertiesInterface, QStringLiteral("Get"));
    message << shortcutsInterface << QStringLiteral("version");
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, attempt, bindAnyway](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                if (attempt != attempt_) return;
                const QDBusPendingReply<QDBusVariant> reply = *finished;
                if (reply.isError()) {
                    fail(reply.error().message());
                    return;
                }
                // A missing or non-numeric version reads as 0.
                version_ = reply.value().variant().toUInt();
                createSession(attempt, bindAnyway);
            });
}

void GlobalShortcutsPortal::createSession(int attempt, bool bindAnyway) {
    request(attempt, QStringLiteral("CreateSession"), {},
            {{QStringLiteral("session_handle_token"), QString::fromLatin1(sessionToken)},
             {QStringLiteral("shortcuts"), QVariant::fromValue(entriesOf(shortcuts_))}},
            [this, attempt, bindAnyway](const portal::Response& answer) {
                // The handle may come as a string or an object path; pathOf reads both, and a
                // missing one gives an empty string.
                const QString session = pathOf(answer.results.value(QStringLiteral("session_handle")));
                // A back end that outlived the portal (it left the bus) may still hold the session the old
                // portal opened under this name, and refuse it; the portal closes it there as it refuses.
                if (answer.error.isEmpty() && answer.code == portal::Response::failed &&
                    !std::exchange(sessionRefused_, true)) {
                    hotkeyLog().info("the desktop refused the shortcuts' session: asked again");
                    open(bindAnyway);
                    return;
                }
                // Any D-Bus error, a non-success code or a missing handle ends the attempt.
                if (!answer.error.isEmpty() || answer.code != portal::Response::success || session.isEmpty()) {
                    fail(answer.error.isEmpty() ? QStringLiteral("no session (response %1)").arg(answer.code)
                                                : answer.error);
                    return;
                }
                session_ = session;
                sessionRefused_ = false;
                listShortcuts(attempt, bindAnyway);
            });
}

void GlobalShortcutsPortal::listShortcuts(int attempt, bool bindAnyway) {
    request(attempt, QStringLiteral("ListShortcuts"), {QVariant::fromValue(QDBusObjectPath(session_))}, {},
            [this, attempt, bindAnyway](const portal::Response& answer) {
                // A back end that cannot list them is asked to bind them.
                if (answer.error.isEmpty() && answer.code == portal::Response::success)
                    merge(bindingsOf(answer.results.value(QStringLiteral("shortcuts"))));
                // True when each requested id appears among the listed bindings; an empty
                // shortcuts_ counts as held.
                const bool held = std::ranges::all_of(shortcuts_, [this](const Shortcut& shortcut) {
                    return std::ranges::find(bindings_, shortcut.id, &Binding::id) != bindings_.end();
                });
                // bindAnyway, set only by change() when there is no dialog, forces BindShortcuts
                // even when every shortcut is listed.
                if (held && !bindAnyway) {
                    hotkeyLog().info("global shortcuts held by the desktop's portal");
                    setStatus(Status::open);
                    return;
                }
                bindShortcuts(attempt);
            });
}

void GlobalShortcutsPortal::bindShortcuts(int attempt) {
    request(attempt, QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(entriesOf(shortcuts_)), QString()}, {},
            [this](const portal::Response& answer) {
                if (!answer.error.isEmpty()) {
                    fail(answer.error);
                    return;
                }
                if (answer.code != portal::Response::success) {
                    fail(QStringLiteral("the shortcuts were not bound (response %1)").arg(answer.code));
                    return;
                }
                // Merged, so bindings listed earlier but missing from this answer stay.
                merge(bindingsOf(answer.results.value(QStringLiteral("shortcuts"))));
                hotkeyLog().info(
                    "global shortcuts bound through the desktop's portal: " + std::to_string(bindings_.size()) +
                    " of " + std::to_string(shortcuts_.size()) + " registered");
                setStatus(Status::open);
            });
}

void GlobalShortcutsPortal::request(int attempt, const QString& method, QList<QVariant> arguments, QVariantMap options,
                                    std::function<void(const portal::Response&)> onResponse) {
    // Wrapping the callback drops responses of older attempts, so each step's handler can assume
    // its chain is still current.
    portal::request(bus_, shortcutsInterface, method, std::move(arguments), std::move(options), this,
                    [this, attempt, onResponse = std::move(onResponse)](const portal::Response& answer) {
                        if (attempt == attempt_) onResponse(answer);
                    });
}

// Updates by id: a listed id replaces the stored binding, a new id is appended, and stored ids not
// listed stay.
void GlobalShortcutsPortal::merge(const std::vector<Binding>& listed) {
    for (const Binding& binding : listed) {
        const auto found = std::ranges::find(bindings_, binding.id, &Binding::id);
        if (found == bindings_.end()) {
            bindings_.push_back(binding);
        } else {
            *found = binding;
        }
    }
}

void GlobalShortcutsPortal::change() {
    if (status_ != Status::open) return;
    // With a dialog, ConfigureShortcuts is sent without waiting for an answer and the session
    // stays as it is.
    if (hasDialog()) {
        auto message = QDBusMessage::createMethodCall(portal::service, portal::path, shortcutsInterface,
                                                      QStringLiteral("ConfigureShortcuts"));
        message << QVariant::fromValue(QDBusObjectPath(session_)) << QString() << QVariantMap();
        bus_.asyncCall(message);
        return;
    }
    // The new session takes the same name, which the portal frees only once it closed the old one.
    const int attempt = ++attempt_;
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(QDBusMessage::createMethodCall(
                                                 portal::service, session_, sessionInterface, QStringLiteral("Close"))),
                                             this);
    // Cleared at once so signals of the closing session are ignored; open(true) runs only after
    // the Close answer, and only if no other attempt began meanwhile.
    session_.clear();
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, attempt](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        if (attempt == attempt_) open(true);
    });
}

void GlobalShortcutsPortal::closeSession() {
    // Close is sent without waiting for its answer; an empty session_ means there is nothing to
    // close.
    if (session_.isEmpty()) return;
    bus_.asyncCall(
        QDBusMessage::createMethodCall(portal::service, session_, sessionInterface, QStringLiteral("Close")));
    session_.clear();
}

void GlobalShortcutsPortal::fail(const QString& why) {
    hotkeyLog().info("the desktop's global-shortcuts portal is unavailable: " + why.toStdString());
    // Bumping attempt_ cancels whichever step of the chain is still waiting.
    ++attempt_;
    closeSession();
    bindings_.clear();
    setStatus(Status::unavailable);
}

void GlobalShortcutsPortal::setStatus(Status status) {
    status_ = status;
    emit changed();
}

void GlobalShortcutsPortal::onOwnerChanged(const QString& oldOwner, const QString& newOwner) {
    // An empty old owner means the name was unowned before; an empty new owner means it is unowned
    // now.
    const bool left = !oldOwner.isEmpty();
    const bool came = !newOwner.isEmpty();
    switch (status_) {
    // Before the first bind there is nothing to redo.
    case Status::idle:
        return;
    case Status::open:
        // The session went with the portal; opening again starts it anew.
        session_.clear();
        hotkeyLog().info("the desktop's portal left the bus: the shortcuts are bound again");
        open(false);
        return;
    case Status::asking:
        // The portal this attempt talks to went; one that the attempt started itself is the one to talk to.
        if (!left) return;
        // A new owner after the old one left restarts the chain; with none, the attempt fails.
        if (came) {
            open(false);
        } else {
            fail(QStringLiteral("the portal left the bus"));
        }
        return;
    case Status::unavailable:
        // A portal that appears after a failure is tried again with the stored shortcuts.
        if (came) open(false);
        return;
    }
}

void GlobalShortcutsPortal::onActivated(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    // Activated carries the session handle, shortcut id, timestamp and options; signals of other
    // sessions are ignored.
    if (session_.isEmpty() || pathOf(arguments.value(0)) != session_) return;
    emit activated(arguments.value(1).toString(),
                   portal::mapOf(arguments.value(3)).value(QStringLiteral("activation_token")).toString());
}

void GlobalShortcutsPortal::onShortcutsChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (session_.isEmpty() || pathOf(arguments.value(0)) != session_) return;
    // Unlike merge, the bindings are replaced outright; changed() is emitted only while open.
    bindings_ = bindingsOf(arguments.value(1));
    if (status_ == Status::open) emit changed();
}

void GlobalShortcutsPortal::onSessionClosed(const QDBusMessage& message) {
    // Closed is matched on every object path, so the message path is compared with the current
    // session here.
    if (session_.isEmpty() || message.path() != session_) return;
    session_.clear();
    // A close while still asking ends the attempt; one on an open session rebinds from the start.
    if (status_ != Status::open) {
        fail(QStringLiteral("the portal closed the session"));
        return;
    }
    hotkeyLog().info("the desktop closed the shortcuts' session: the shortcuts are bound again");
    open(false);
}

}  // namespace fernlatch::platform
