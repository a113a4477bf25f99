#include "SupportQt/AccessibilityBus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QList>

namespace fernlatch::testing {

namespace {

const QString busPath = QStringLiteral("/org/a11y/bus");
const QString registryPath = QStringLiteral("/org/a11y/atspi/registry");
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
constexpr int callWaitMs = 2000;
constexpr int deepest = 40;

// A registry's note that someone listens for a kind of event.
struct EventListener {
    QString address;
    QString event;
};

QDBusArgument& operator<<(QDBusArgument& argument, const EventListener& listener) {
    argument.beginStructure();
    argument << listener.address << listener.event;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, EventListener& listener) {
    argument.beginStructure();
    argument >> listener.address >> listener.event;
    argument.endStructure();
    return argument;
}

}  // namespace
}  // namespace fernlatch::testing

Q_DECLARE_METATYPE(fernlatch::testing::EventListener)

namespace fernlatch::testing {

// Where a program finds the accessibility bus; on the host's thread.
class AccessibilityBusService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Bus")
public:
    explicit AccessibilityBusService(QString address) : address_(std::move(address)) {}

public slots:
    QString GetAddress() const { return address_; }

private:
    const QString address_;
};

// The registry's list of event listeners: someone listens for every object event; on the host's thread.
class AccessibilityRegistry : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.atspi.Registry")
public slots:
    QList<EventListener> GetRegisteredEvents() const { return {{QStringLiteral(":1.0"), QStringLiteral("object:")}}; }
};

AccessibilityBus::AccessibilityBus(const QString& busAddress)
    : host_(busAddress), bus_(std::make_unique<AccessibilityBusService>(busAddress)),
      registry_(std::make_unique<AccessibilityRegistry>()) {
    qDBusRegisterMetaType<EventListener>();
    qDBusRegisterMetaType<QList<EventListener>>();
    thread_.setObjectName(QStringLiteral("fake accessibility bus"));
    bus_->moveToThread(&thread_);
    registry_->moveToThread(&thread_);
    thread_.start();
    host_.connection().connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                               QStringLiteral("StateChanged"), this, SLOT(objectEvent(QDBusMessage)));
    host_.serve(QStringLiteral("org.a11y.atspi.Registry"), registryPath, registry_.get());
    host_.serve(QStringLiteral("org.a11y.Bus"), busPath, bus_.get());
}

AccessibilityBus::~AccessibilityBus() {
    host_.connection().unregisterObject(busPath);
    host_.connection().unregisterObject(registryPath);
    thread_.quit();
    thread_.wait();
}

void AccessibilityBus::objectEvent(const QDBusMessage& message) {
    // StateChanged("showing", 1, ...): the object at the signal's path is shown.
    if (message.arguments().value(0).toString() == QStringLiteral("showing") &&
        message.arguments().value(1).toInt() == 1)
        shown_.append({message.service(), message.path()});
}

QStringList AccessibilityBus::shownNames() {
    QStringList names;
    QSet<QString> seen;
    for (const auto& [service, path] : QList(shown_)) collect(service, path, 0, seen, names);
    return names;
}

void AccessibilityBus::collect(const QString& service, const QString& path, int depth, QSet<QString>& seen,
                               QStringList& names) {
    if (depth > deepest || seen.contains(service + path)) return;
    seen.insert(service + path);
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << accessibleInterface << QStringLiteral("Name");
    const QDBusMessage name = host_.connection().call(get, QDBus::Block, callWaitMs);
    if (name.type() != QDBusMessage::ReplyMessage) return;  // gone
    const QString text = name.arguments().value(0).value<QDBusVariant>().variant().toString();
    if (!text.isEmpty()) names << text;

    const QDBusMessage children = host_.connection().call(
        QDBusMessage::createMethodCall(service, path, accessibleInterface, QStringLiteral("GetChildren")), QDBus::Block,
        callWaitMs);
    if (children.type() != QDBusMessage::ReplyMessage) return;
    const auto list = children.arguments().value(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString childService;
        QDBusObjectPath childPath;
        list.beginStructure();
        list >> childService >> childPath;
        list.endStructure();
        collect(childService, childPath.path(), depth + 1, seen, names);
    }
    list.endArray();
}

}  // namespace fernlatch::testing

#include "AccessibilityBus.moc"
