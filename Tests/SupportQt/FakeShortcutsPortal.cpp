/*
 * Plays the desktop's global shortcuts portal on a test's bus and answers each message itself in
 * handleMessage. CreateSession, ListShortcuts and BindShortcuts answer as request calls: first a
 * reply carrying a request path, then a Response signal on that path. Sessions are kept in order
 * and never removed, only marked closed. registered_ holds each app's bound ids, which the chosen
 * backend fills at bind time, from the session's offer or only on confirm(). leave() and
 * comeBack() drop and remake the bus connection, and leave() forgets which sender named which app.
 */
#include "SupportQt/FakeShortcutsPortal.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <algorithm>
#include <utility>

#include "SupportQt/PortalObject.h"

namespace fernlatch::testing {

namespace {

const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

struct Entry {
    QString id;
    QVariantMap properties;
};

// Writes an entry as a D-Bus structure of its id and property map, the items of a shortcut list.
QDBusArgument& operator<<(QDBusArgument& argument, const Entry& entry) {
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Entry& entry) {
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

// A map from the bus arrives as a QDBusArgument that still has to be demarshalled, while a map
// made in-process is already a QVariantMap.
QVariantMap mapOf(const QVariant& value) {
    return value.canConvert<QDBusArgument>() ? qdbus_cast<QVariantMap>(value.value<QDBusArgument>()) : value.toMap();
}

std::vector<FakeShortcutsPortal::Shortcut> shortcutsOf(const QVariant& value) {
    std::vector<FakeShortcutsPortal::Shortcut> shortcuts;
    // Anything that is not a bus argument gives no shortcuts, for example a missing shortcuts
    // option.
    if (!value.canConvert<QDBusArgument>()) return shortcuts;
    for (const Entry& entry : qdbus_cast<QList<Entry>>(value.value<QDBusArgument>())) {
        // Only description and preferred_trigger are kept from each entry's properties.
        shortcuts.push_back({entry.id, entry.properties.value(QStringLiteral("description")).toString(),
                             entry.properties.value(QStringLiteral("preferred_trigger")).toString()});
    }
    return shortcuts;
}

// The path element the portal makes of a caller's unique name.
QString senderElement(const QDBusMessage& message) {
    // Drops the leading colon of the unique name and turns dots into underscores, so ':1.42'
    // becomes '1_42'.
    QString sender = message.service().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return sender;
}

}  // namespace

FakeShortcutsPortal::FakeShortcutsPortal(const QString& busAddress, Options options)
    : busAddress_(busAddress), options_(std::move(options)) {
    // Entry and lists of it must be registered before they can be read from or sent on the bus.
    qDBusRegisterMetaType<Entry>();
    qDBusRegisterMetaType<QList<Entry>>();
    serve();
}

FakeShortcutsPortal::~FakeShortcutsPortal() = default;

void FakeShortcutsPortal::serve() {
    // Each call makes a new host with a fresh connection, so the portal's name and object are
    // taken again after leave().
    host_ = std::make_unique<DBusServiceHost>(busAddress_);
    host_->serve(portalService, portalPath, this);
}

void FakeShortcutsPortal::leave() {
    // Destroying the host takes the object off the bus and closes its connection. The senders' app
    // ids go with it, so after comeBack() a client may register its app again.
    host_.reset();
    appOfSender_.clear();
}

void FakeShortcutsPortal::comeBack() {
    serve();
}

QString FakeShortcutsPortal::session() const {
    // The newest session's handle, closed or not, or an empty string before any session exists.
    return sessions_.empty() ? QString() : sessions_.back().handle;
}

// Both waits run the event loop, so calls are answered while the test waits.
bool FakeShortcutsPortal::waitForBindCalls(std::size_t count, int timeoutMs) const {
    return QTest::qWaitFor([&] { return bindCalls_.size() >= count; }, timeoutMs);
}

bool FakeShortcutsPortal::waitForSessions(std::size_t count, int timeoutMs) const {
    return QTest::qWaitFor([&] { return sessions_.size() >= count; }, timeoutMs);
}

QString FakeShortcutsPortal::introspect(const QString&) const {
    return {};
}

FakeShortcutsPortal::Session* FakeShortcutsPortal::sessionAt(const QString& handle) {
    // Only an open session matches. Closed ones stay in sessions_ but are no longer found, so
    // calls naming them are refused.
    const auto found = std::ranges::find_if(
        sessions_, [&](const Session& session) { return session.handle == handle && !session.closed; });
    return found == sessions_.end() ? nullptr : &*found;
}

QVariant FakeShortcutsPortal::shortcutList(const QString& app) const {
    QList<Entry> entries;
    // Each id's description is the id itself, and trigger_description is added only for ids in
    // options_.triggers. An app with nothing registered gives an empty list.
    for (const QString& id : registered_.value(app)) {
        QVariantMap properties{{QStringLiteral("description"), id}};
        if (options_.triggers.contains(id))
            properties.insert(QStringLiteral("trigger_description"), options_.triggers.value(id));
        entries.push_back({id, properties});
    }
    return QVariant::fromValue(entries);
}

void FakeShortcutsPortal::respond(const QDBusMessage& call, const QVariantMap& options, std::uint32_t response,
                                  const QVariantMap& results) {
    // The request path comes from the caller's name and its handle_token: caller ':1.42' with
    // token 't1' gets .../request/1_42/t1.
    const QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                               .arg(senderElement(call), options.value(QStringLiteral("handle_token")).toString());
    // The reply carrying the path goes out before the Response signal, so the caller learns the
    // path before the response arrives on it.
    host_->connection().send(call.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
    auto signal = QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"),
                                             QStringLiteral("Response"));
    signal << response << results;
    host_->connection().send(signal);
}

bool FakeShortcutsPortal::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    const QList<QVariant> arguments = message.arguments();
    const QString member = message.member();
    // Sends an error reply and returns true, marking the message handled.
    const auto refuse = [&](QDBusError::ErrorType type, const QString& why) {
        connection.send(message.createErrorReply(type, why));
        return true;
    };
    // Get answers the portal's version for any property name, but only when the interface asked
    // for is the shortcuts one.
    if (message.interface() == QStringLiteral("org.freedesktop.DBus.Properties") && member == QStringLiteral("Get")) {
        if (arguments.value(0).toString() != shortcutsInterface)
            return refuse(QDBusError::UnknownInterface, QStringLiteral("no such interface"));
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(options_.version))));
        return true;
    }
    // Any call on the registry interface takes its first argument as the sender's app id, once per
    // connection. A second call from the same sender is refused, and each accepted id is appended
    // to registeredApps_.
    if (message.interface() == QStringLiteral("org.freedesktop.host.portal.Registry")) {
        if (!options_.registry) return refuse(QDBusError::UnknownInterface, QStringLiteral("no such interface"));
        if (appOfSender_.contains(message.service()))
            return refuse(QDBusError::AccessDenied, QStringLiteral("Connection already associated with an app ID"));
        appOfSender_.insert(message.service(), arguments.value(0).toString());
        registeredApps_.push_back(arguments.value(0).toString());
        connection.send(message.createReply());
        return true;
    }
    // Close on any path but the portal's own closes the session at that path. An unknown or
    // already closed path still gets an empty reply.
    if (member == QStringLiteral("Close") && message.path() != portalPath) {
        if (Session* session = sessionAt(message.path())) session->closed = true;
        connection.send(message.createReply());
        return true;
    }
    if (member == QStringLiteral("CreateSession")) {
        const QVariantMap options = mapOf(arguments.value(0));
        Session session{.token = options.value(QStringLiteral("session_handle_token")).toString(),
                        .offered = shortcutsOf(options.value(QStringLiteral("shortcuts")))};
        // The handle comes from the sender and session_handle_token: ':1.42' with token 's1' gets
        // .../session/1_42/s1.
        session.handle =
            QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2").arg(senderElement(message), session.token);
        if (Session* held = sessionAt(session.handle)) {
            held->closed = true;
            // A second CreateSession with the same token from the same sender closes the open
            // session and answers 2 without making a new one.
            respond(message, options, 2, {});
            return true;
        }
        // A sender that registered no app id gets 'token_' plus its token as the app, so token
        // 's1' gives 'token_s1' and each token is its own app.
        session.app = appOfSender_.value(message.service(), QStringLiteral("token_") + session.token);
        // keysFromSession registers the offered shortcuts at once. An empty offer leaves earlier
        // registrations untouched, since registerFor is not called.
        if (options_.backend == Backend::keysFromSession && !session.offered.empty())
            registerFor(session.app, session.offered);
        sessions_.push_back(session);
        respond(message, options, 0, {{QStringLiteral("session_handle"), session.handle}});
        return true;
    }
    // Calls on the portal path name their session in the first argument. Calls on other paths find
    // no session, and ListShortcuts, BindShortcuts and ConfigureShortcuts then refuse them.
    Session* session =
        sessionAt(message.path() == portalPath ? arguments.value(0).value<QDBusObjectPath>().path() : QString());
    if (member == QStringLiteral("ListShortcuts")) {
        if (session == nullptr) return refuse(QDBusError::AccessDenied, QStringLiteral("Invalid session"));
        respond(message, mapOf(arguments.value(1)), 0, {{QStringLiteral("shortcuts"), shortcutList(session->app)}});
        return true;
    }
    if (member == QStringLiteral("BindShortcuts")) {
        if (session == nullptr) return refuse(QDBusError::AccessDenied, QStringLiteral("Invalid session"));
        // Every bind is recorded, whatever the backend answers.
        const std::vector<Shortcut> shortcuts = shortcutsOf(arguments.value(1));
        bindCalls_.push_back(shortcuts);
        std::uint32_t response = 0;
        switch (options_.backend) {
        case Backend::bindsAtOnce:
            // Registers the bound shortcuts and answers with them below.
            registerFor(session->app, shortcuts);
            break;
        case Backend::keysFromSession:
            // Counts a settings window and answers with the list held under an empty app name, not
            // the session's app. Its keys come only from CreateSession.
            ++settingsOpened_;
            respond(message, mapOf(arguments.value(3)), 0, {{QStringLiteral("shortcuts"), shortcutList({})}});
            return true;
        case Backend::settingsAtEachBind:
            ++settingsOpened_;
            // Counts a settings window, then registers as bindsAtOnce does.
            registerFor(session->app, shortcuts);
            break;
        case Backend::confirmsLater:
            // Keeps the shortcuts for confirm(), replacing any still waiting, and answers now
            // without registering them.
            waiting_[session->app] = shortcuts;
            respond(message, mapOf(arguments.value(3)), 0, {{QStringLiteral("shortcuts"), shortcutList({})}});
            return true;
        case Backend::declines:
            // Answers 1 with no results and registers nothing.
            response = 1;
            break;
        }
        QVariantMap results;
        // Only a success carries the app's registered shortcuts, already without the leavesOut
        // ids.
        if (response == 0) results.insert(QStringLiteral("shortcuts"), shortcutList(session->app));
        respond(message, mapOf(arguments.value(3)), response, results);
        return true;
    }
    // With a version below 2, ConfigureShortcuts falls through to the unknown-method error.
    if (member == QStringLiteral("ConfigureShortcuts") && options_.version >= 2) {
        if (session == nullptr) return refuse(QDBusError::AccessDenied, QStringLiteral("Invalid session"));
        ++configureCalls_;
        connection.send(message.createReply());
        return true;
    }
    return refuse(QDBusError::UnknownMethod, QStringLiteral("no such method ") + member);
}

void FakeShortcutsPortal::tell(const Session& session) {
    // ShortcutsChanged carries the session's handle and its app's current list.
    host_->emitSignal(portalPath, shortcutsInterface, QStringLiteral("ShortcutsChanged"),
                      {QVariant::fromValue(QDBusObjectPath(session.handle)), shortcutList(session.app)});
}

void FakeShortcutsPortal::registerFor(const QString& app, const std::vector<Shortcut>& shortcuts) {
    // The app's entry is made if absent, and each call replaces its list rather than adding to it,
    // skipping ids in options_.leavesOut. Binding a and b with b left out registers only a.
    std::vector<QString>& ids = registered_[app];
    ids.clear();
    for (const Shortcut& shortcut : shortcuts) {
        if (std::ranges::find(options_.leavesOut, shortcut.id) == options_.leavesOut.end()) ids.push_back(shortcut.id);
    }
}

void FakeShortcutsPortal::confirm() {
    // Acts on the newest session, which must exist. take() empties the waiting slot, so a second
    // confirm with nothing waiting clears the app's shortcuts and still sends ShortcutsChanged.
    const Session& last = sessions_.back();
    registerFor(last.app, waiting_.take(last.app));
    tell(last);
}

void FakeShortcutsPortal::activate(const QString& id, const QString& session, const QString& activationToken) {
    QVariantMap options;
    // activation_token is sent only when given, an empty session argument means the newest
    // session's handle, and the timestamp is always 1000.
    if (!activationToken.isEmpty()) options.insert(QStringLiteral("activation_token"), activationToken);
    host_->emitSignal(portalPath, shortcutsInterface, QStringLiteral("Activated"),
                      {QVariant::fromValue(QDBusObjectPath(session.isEmpty() ? this->session() : session)), id,
                       QVariant::fromValue(qulonglong(1000)), options});
}

void FakeShortcutsPortal::changeTriggers(QMap<QString, QString> triggers) {
    // Replaces all trigger descriptions, then tells only the newest session, which must exist.
    options_.triggers = std::move(triggers);
    tell(sessions_.back());
}

void FakeShortcutsPortal::closeSession() {
    Session& last = sessions_.back();
    // Marks the newest session closed, so later calls naming it are refused, and sends Closed on
    // the session's own path.
    last.closed = true;
    host_->emitSignal(last.handle, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"), {});
}

}  // namespace fernlatch::testing
