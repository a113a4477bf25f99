/*
 * Calls a portal method and waits, without blocking, for the answer the portal later signals on a
 * Request object. request subscribes a PendingRequest to the Response signal at the path its token
 * yields before sending the call, and follows any other path the reply names. PendingRequest hands
 * its callback to finish once, from a Response, a refused call or the portal leaving the bus, then
 * deletes itself.
 */
#include "DesktopPlatform/PortalRequest.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

#include <utility>

#include "DesktopPlatform/DesktopPortal.h"

namespace fernlatch::platform::portal {

namespace {

const QString responseSignal = QStringLiteral("Response");

// The handle the portal gives a request of this connection with `token`: the connection's unique name
// without its colon, dots made underscores.
QString requestHandle(const QDBusConnection& bus, const QString& token) {
    // The unique name ":1.42" loses its colon through mid(1) and becomes "1_42" after the replace.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return path + QStringLiteral("/request/%1/%2").arg(sender, token);
}

// Tokens are unique in the process, not only per connection: two clients on one connection must not meet.
QString nextToken() {
    // The counter only grows: the first call gives fernlatch1, the next fernlatch2.
    static int next = 0;
    return QStringLiteral("fernlatch%1").arg(++next);
}

// Hears one request's answer and then goes.
class PendingRequest : public QObject {
    Q_OBJECT
public:
    PendingRequest(QDBusConnection bus, std::function<void(const Response&)> onResponse, QObject* context)
        : QObject(context), bus_(std::move(bus)), onResponse_(std::move(onResponse)),
          gone_(service, bus_, QDBusServiceWatcher::WatchForUnregistration) {
        connect(&gone_, &QDBusServiceWatcher::serviceUnregistered, this,
                [this] { finish({.error = QStringLiteral("the portal left the bus")}); });
    }

    void listen(const QString& handle) {
        bus_.connect(service, handle, requestInterface, responseSignal, this, SLOT(onResponse(QDBusMessage)));
    }

    void finish(const Response& response) {
        // Once: a handle the portal gave back besides the one expected may answer too.
        if (auto done = std::exchange(onResponse_, {})) done(response);
        // deleteLater rather than delete, because finish runs from inside this object's own slots
        // and handlers.
        deleteLater();
    }

public slots:
    void onResponse(const QDBusMessage& message) {
        const QList<QVariant> arguments = message.arguments();
        // Argument 0 is the response code, argument 1 the results vardict.
        finish({.code = arguments.value(0).toUInt(), .results = mapOf(arguments.value(1))});
    }

private:
    // Declared before gone_, whose constructor watches on it, so it is initialised first.
    QDBusConnection bus_;
    std::function<void(const Response&)> onResponse_;
    QDBusServiceWatcher gone_;
};

}  // namespace

void request(const QDBusConnection& bus, const QString& interface, const QString& method, QList<QVariant> arguments,
             QVariantMap options, QObject* context, std::function<void(const Response&)> onResponse) {
    const QString token = nextToken();
    options.insert(QStringLiteral("handle_token"), token);
    // Parented to context, so destroying context deletes the pending request and its callback with
    // it.
    auto* pending = new PendingRequest(bus, std::move(onResponse), context);
    const QString expected = requestHandle(bus, token);
    pending->listen(expected);

    auto message = QDBusMessage::createMethodCall(service, path, interface, method);
    arguments.push_back(options);
    message.setArguments(arguments);
    // The watcher is a child of pending, so it goes away with the request.
    auto* call = new QDBusPendingCallWatcher(QDBusConnection(bus).asyncCall(message), pending);
    QObject::connect(call, &QDBusPendingCallWatcher::finished, pending,
                     [pending, expected](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         const QDBusPendingReply<QDBusObjectPath> reply = *finished;
                         if (reply.isError()) {
                             pending->finish({.error = reply.error().message()});
                             return;
                         }
                         // A portal that ignores the token returns another path; the request
                         // listens there too, keeping the expected subscription, and finish keeps
                         // the callback to one run.
                         if (const QString handle = reply.value().path(); handle != expected) pending->listen(handle);
                     });
}

// Signal arguments arrive as a QDBusArgument to demarshal; values already unpacked convert
// directly.
QVariantMap mapOf(const QVariant& value) {
    if (value.canConvert<QDBusArgument>()) return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

}  // namespace fernlatch::platform::portal

#include "PortalRequest.moc"
