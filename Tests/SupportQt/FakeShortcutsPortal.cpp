#include "SupportQt/FakeShortcutsPortal.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTest>
#include <gtest/gtest.h>

#include <utility>

namespace fernlatch::testing {

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

struct Entry {
    QString id;
    QVariantMap properties;
};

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

QVariantMap mapOf(const QVariant& value) {
    return value.canConvert<QDBusArgument>() ? qdbus_cast<QVariantMap>(value.value<QDBusArgument>()) : value.toMap();
}

// The path element the portal makes of a caller's unique name.
QString senderElement(const QDBusMessage& message) {
    QString sender = message.service().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return sender;
}

}  // namespace

FakeShortcutsPortal::FakeShortcutsPortal(const QString& busAddress, QMap<QString, QString> triggers,
                                         std::uint32_t response, std::uint32_t version)
    : host_(busAddress), triggers_(std::move(triggers)), response_(response), version_(version) {
    qDBusRegisterMetaType<Entry>();
    qDBusRegisterMetaType<QList<Entry>>();
    if (!host_.connection().registerVirtualObject(portalPath, this, QDBusConnection::SubPath) ||
        !host_.connection().registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        ADD_FAILURE() << "the fake shortcuts portal could not register: "
                      << host_.connection().lastError().message().toStdString();
    }
}

bool FakeShortcutsPortal::waitForBindings(std::size_t count, int timeoutMs) const {
    return QTest::qWaitFor([&] { return bindings_.size() >= count; }, timeoutMs);
}

QString FakeShortcutsPortal::introspect(const QString&) const {
    return {};
}

QVariant FakeShortcutsPortal::shortcutList() const {
    QList<Entry> entries;
    for (const QString& id : boundIds_) {
        QVariantMap properties{{QStringLiteral("description"), id}};
        if (triggers_.contains(id)) properties.insert(QStringLiteral("trigger_description"), triggers_.value(id));
        entries.push_back({id, properties});
    }
    return QVariant::fromValue(entries);
}

void FakeShortcutsPortal::respond(const QDBusMessage& call, const QVariantMap& options, std::uint32_t response,
                                  const QVariantMap& results) {
    const QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                               .arg(senderElement(call), options.value(QStringLiteral("handle_token")).toString());
    host_.connection().send(call.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
    auto signal = QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"),
                                             QStringLiteral("Response"));
    signal << response << results;
    host_.connection().send(signal);
}

bool FakeShortcutsPortal::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    const QList<QVariant> arguments = message.arguments();
    const QString member = message.member();
    if (message.interface() == QStringLiteral("org.freedesktop.DBus.Properties") && member == QStringLiteral("Get")) {
        if (arguments.value(0).toString() != shortcutsInterface) {
            connection.send(
                message.createErrorReply(QDBusError::UnknownInterface, QStringLiteral("no such interface")));
        } else {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(version_))));
        }
        return true;
    }
    if (member == QStringLiteral("Close") && message.path() != portalPath) {
        closedSessions_.push_back(message.path());
        connection.send(message.createReply());
        return true;
    }
    if (member == QStringLiteral("CreateSession")) {
        const QVariantMap options = mapOf(arguments.value(0));
        session_ = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                       .arg(senderElement(message), options.value(QStringLiteral("session_handle_token")).toString());
        respond(message, options, 0, {{QStringLiteral("session_handle"), session_}});
        return true;
    }
    if (member == QStringLiteral("BindShortcuts")) {
        std::vector<Shortcut> shortcuts;
        boundIds_.clear();
        for (const Entry& entry : qdbus_cast<QList<Entry>>(arguments.value(1).value<QDBusArgument>())) {
            shortcuts.push_back({entry.id, entry.properties.value(QStringLiteral("description")).toString(),
                                 entry.properties.value(QStringLiteral("preferred_trigger")).toString()});
            boundIds_.push_back(entry.id);
        }
        bindings_.push_back(std::move(shortcuts));
        QVariantMap results;
        if (response_ == 0) results.insert(QStringLiteral("shortcuts"), shortcutList());
        respond(message, mapOf(arguments.value(3)), response_, results);
        return true;
    }
    if (member == QStringLiteral("ConfigureShortcuts") && version_ >= 2) {
        ++configureCalls_;
        connection.send(message.createReply());
        return true;
    }
    connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no such method ") + member));
    return true;
}

void FakeShortcutsPortal::activate(const QString& id, const QString& session, const QString& activationToken) {
    QVariantMap options;
    if (!activationToken.isEmpty()) options.insert(QStringLiteral("activation_token"), activationToken);
    host_.emitSignal(portalPath, shortcutsInterface, QStringLiteral("Activated"),
                     {QVariant::fromValue(QDBusObjectPath(session.isEmpty() ? session_ : session)), id,
                      QVariant::fromValue(qulonglong(1000)), options});
}

void FakeShortcutsPortal::changeTriggers(QMap<QString, QString> triggers) {
    triggers_ = std::move(triggers);
    host_.emitSignal(portalPath, shortcutsInterface, QStringLiteral("ShortcutsChanged"),
                     {QVariant::fromValue(QDBusObjectPath(session_)), shortcutList()});
}

}  // namespace fernlatch::testing
