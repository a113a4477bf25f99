/*
 * Plays a panel's StatusNotifierWatcher and the panel's side of talking to a registered tray item.
 * The watcher object runs on a thread of its own and keeps the items as "<bus name>/<object path>"
 * under a mutex, dropping an item when its bus name leaves; FakeTrayHost reads that list from the
 * main thread and acts on the first item. Each action builds a D-Bus call to the item, and `call`
 * sends it asynchronously and waits while the event loop runs, so the item can answer on the main
 * thread. A menu is read with AboutToShow, then GetLayout, and its nested layout is unpacked
 * recursively by entryOf.
 */
#include "SupportQt/FakeTrayHost.h"

#include <QDBusArgument>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMutex>
#include <QMutexLocker>
#include <gtest/gtest.h>

#include <optional>

#include "SupportQt/Waiting.h"

namespace fernlatch::testing {

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
const QString defaultItemPath = QStringLiteral("/StatusNotifierItem");

// Unpacks one layout node: its id, its property map, then an array of children, each wrapped in a
// variant and unpacked by recursion. Properties missing from the map take defaults: label empty,
// not a separator, enabled and visible true.
FakeTrayHost::MenuEntry entryOf(const QDBusArgument& argument) {
    FakeTrayHost::MenuEntry entry;
    QVariantMap properties;
    argument.beginStructure();
    argument >> entry.id >> properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        // The variant carries the child's own structure as a QDBusArgument, which is read the same
        // way.
        entry.children.push_back(entryOf(child.variant().value<QDBusArgument>()));
    }
    argument.endArray();
    argument.endStructure();
    entry.label = properties.value(QStringLiteral("label")).toString();
    entry.separator = properties.value(QStringLiteral("type")).toString() == QStringLiteral("separator");
    entry.enabled = properties.value(QStringLiteral("enabled"), true).toBool();
    entry.visible = properties.value(QStringLiteral("visible"), true).toBool();
    return entry;
}

// Depth first, with an entry's own label checked before its children, so the first match in menu
// order wins; a separator never matches, whatever label it carries.
std::optional<int> idOf(const std::vector<FakeTrayHost::MenuEntry>& entries, const QString& label) {
    for (const auto& entry : entries) {
        if (!entry.separator && entry.label == label) return entry.id;
        if (const auto inside = idOf(entry.children, label)) return inside;
    }
    return std::nullopt;
}

}  // namespace

// The watcher's D-Bus object; it lives on the host's thread, and `items` is read from the main thread. As
// a panel's watcher, it forgets an item whose program has left the bus.
class StatusNotifierWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    explicit StatusNotifierWatcher(DBusServiceHost& host) : host_(host) {}

    QStringList items() const {
        QMutexLocker lock(&mutex_);
        return items_;
    }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    // An item names its bus name, or only its object path on the caller's connection.
    void RegisterStatusNotifierItem(const QString& serviceOrPath) {
        // A path is joined to the caller's unique name, e.g. "/StatusNotifierItem" from ":1.42"
        // gives ":1.42/StatusNotifierItem"; a bus name gets the default path appended, e.g.
        // "org.example.Tray" gives "org.example.Tray/StatusNotifierItem".
        const QString item = serviceOrPath.startsWith(QLatin1Char('/')) ? message().service() + serviceOrPath
                                                                        : serviceOrPath + defaultItemPath;
        {
            QMutexLocker lock(&mutex_);
            items_ << item;
        }
        // The service watcher is made on the first registration, inside this slot and so on the
        // watcher's thread, with `this` as parent so it shares that thread and is deleted with the
        // watcher.
        if (departures_ == nullptr) {
            departures_ = new QDBusServiceWatcher(this);
            departures_->setConnection(host_.connection());
            departures_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
            connect(departures_, &QDBusServiceWatcher::serviceUnregistered, this, &StatusNotifierWatcher::forget);
        }
        // Watches the bus-name part, everything before the first '/', so the item is forgotten
        // when that name leaves the bus.
        departures_->addWatchedService(item.left(item.indexOf(QLatin1Char('/'))));
        // Emitted after the item is in the list, so a listener that reads
        // RegisteredStatusNotifierItems on this signal finds it.
        host_.emitSignal(watcherPath, watcherService, QStringLiteral("StatusNotifierItemRegistered"), {item});
    }
    void RegisterStatusNotifierHost(const QString&) {}

private:
    // Only items whose string starts with the name plus '/' go, so ":1.4" leaving does not drop
    // ":1.42/...". Items are collected and removed under the lock, and the signals are sent after
    // it is released, so items() on the main thread does not wait on the sends.
    void forget(const QString& service) {
        departures_->removeWatchedService(service);
        QStringList gone;
        {
            QMutexLocker lock(&mutex_);
            for (const QString& item : std::as_const(items_)) {
                if (item.startsWith(service + QLatin1Char('/'))) gone << item;
            }
            for (const QString& item : std::as_const(gone)) items_.removeAll(item);
        }
        for (const QString& item : std::as_const(gone)) {
            host_.emitSignal(watcherPath, watcherService, QStringLiteral("StatusNotifierItemUnregistered"), {item});
        }
    }

    DBusServiceHost& host_;
    QDBusServiceWatcher* departures_ = nullptr;
    mutable QMutex mutex_;
    QStringList items_;
};

// The watcher is moved to its thread and the thread started before the object is served, so every
// call on the watcher's path is delivered on that thread.
FakeTrayHost::FakeTrayHost(const QString& busAddress)
    : host_(busAddress), watcher_(std::make_unique<StatusNotifierWatcher>(host_)) {
    thread_.setObjectName(QStringLiteral("fake tray"));
    watcher_->moveToThread(&thread_);
    thread_.start();
    host_.serve(watcherService, watcherPath, watcher_.get(),
                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
}

// The object is unregistered first so no call reaches the watcher while its thread stops; the
// watcher itself is deleted afterwards, when the members are destroyed.
FakeTrayHost::~FakeTrayHost() {
    host_.connection().unregisterObject(watcherPath);
    thread_.quit();
    thread_.wait();
}

QStringList FakeTrayHost::items() const {
    return watcher_->items();
}

bool FakeTrayHost::waitForItem(int timeoutMs) const {
    return QTest::qWaitFor([&] { return !items().isEmpty(); }, timeoutMs);
}

// Splits the first item at its first '/': ":1.42/StatusNotifierItem" gives ":1.42" here and
// "/StatusNotifierItem" in itemPath. With no item both give an empty string.
QString FakeTrayHost::itemService() const {
    const QString item = items().value(0);
    return item.left(item.indexOf(QLatin1Char('/')));
}

QString FakeTrayHost::itemPath() const {
    const QString item = items().value(0);
    return item.mid(item.indexOf(QLatin1Char('/')));
}

// A call that does not finish in time, or that ends in an error, records a non-fatal test failure
// and the test goes on with whatever reply there is.
QDBusMessage FakeTrayHost::call(const QDBusMessage& message) {
    QDBusPendingCall pending = host_.connection().asyncCall(message, waitMs);
    if (!waitUntil([&] { return pending.isFinished(); })) {
        ADD_FAILURE() << "the tray item did not answer " << message.member().toStdString();
    }
    const QDBusMessage reply = pending.reply();
    if (reply.type() != QDBusMessage::ReplyMessage) {
        ADD_FAILURE() << message.member().toStdString() << " failed: " << reply.errorMessage().toStdString();
    }
    return reply;
}

QVariant FakeTrayHost::itemProperty(const QString& name) {
    auto get = QDBusMessage::createMethodCall(itemService(), itemPath(),
                                              QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << itemInterface << name;
    const QVariantList answer = call(get).arguments();
    // Properties.Get answers with one variant, which is unwrapped here; an answer with no
    // arguments gives a null QVariant.
    return answer.isEmpty() ? QVariant() : answer.constFirst().value<QDBusVariant>().variant();
}

QImage FakeTrayHost::iconPixmap() {
    // a(iiay): width, height and ARGB32 pixels in network byte order, one image per size.
    const auto images = itemProperty(QStringLiteral("IconPixmap")).value<QDBusArgument>();
    QImage largest;
    images.beginArray();
    while (!images.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray pixels;
        images.beginStructure();
        images >> width >> height >> pixels;
        images.endStructure();
        // Skips images no wider than the largest kept so far, and images whose byte count is not
        // width × height × 4 (a 22×22 image needs 1936 bytes). `largest` starts null with width 0,
        // so the first well-formed image of nonzero width is taken.
        if (width <= largest.width() || pixels.size() != qsizetype(width) * height * 4) continue;
        QImage image(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const auto* at = reinterpret_cast<const uchar*>(pixels.constData()) + (qsizetype(y) * width + x) * 4;
                // Each pixel's bytes come in the order alpha, red, green, blue, so at[0] is alpha
                // and goes last to qRgba.
                image.setPixel(x, y, qRgba(at[1], at[2], at[3], at[0]));
            }
        }
        largest = image;
    }
    images.endArray();
    return largest;
}

void FakeTrayHost::activate(int x, int y) {
    auto click = QDBusMessage::createMethodCall(itemService(), itemPath(), itemInterface, QStringLiteral("Activate"));
    click << x << y;
    call(click);
}

QString FakeTrayHost::menuPath() {
    return itemProperty(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
}

QStringList FakeTrayHost::menuLabels() {
    QStringList labels;
    for (const auto& entry : menu()) labels << (entry.separator ? QStringLiteral("-") : entry.label);
    return labels;
}

std::vector<FakeTrayHost::MenuEntry> FakeTrayHost::menu() {
    const QString path = menuPath();
    auto aboutToShow =
        QDBusMessage::createMethodCall(itemService(), path, menuInterface, QStringLiteral("AboutToShow"));
    // Id 0 is the menu's root.
    aboutToShow << 0;
    call(aboutToShow);
    auto layout = QDBusMessage::createMethodCall(itemService(), path, menuInterface, QStringLiteral("GetLayout"));
    // Parent 0, depth -1 for every level below it, and an empty property list for all properties.
    layout << 0 << -1 << QStringList();
    const QVariantList answer = call(layout).arguments();
    // The answer is the revision then the layout; fewer than two arguments means the call failed,
    // and the menu is taken as empty.
    if (answer.size() < 2) return {};
    // The root node itself is not an entry; its children are the menu's top level.
    return entryOf(answer.at(1).value<QDBusArgument>()).children;
}

bool FakeTrayHost::triggerMenuItem(const QString& label) {
    // Reads the menu afresh, so AboutToShow runs again and entries added on showing can be found.
    const std::optional<int> id = idOf(menu(), label);
    if (!id) return false;
    auto click = QDBusMessage::createMethodCall(itemService(), menuPath(), menuInterface, QStringLiteral("Event"));
    // Event's arguments: the entry id, the event name, a data variant and a timestamp.
    click << *id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
    call(click);
    return true;
}

}  // namespace fernlatch::testing

#include "FakeTrayHost.moc"
