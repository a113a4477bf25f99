/*
 * Starts an AT-SPI bus launcher, finds the accessibility bus through the launcher's name on the
 * session bus, connects to it under a fixed connection name and checks that the registry answers.
 * The file-local helpers send blocking D-Bus calls bounded by waitMs and turn failed replies into
 * empty results. read() walks an object and its children recursively into Accessible values, which
 * the tree searches then examine without touching the bus. The destructor drops the connection
 * before stopping the launcher.
 */
#include "SupportQt/AccessibilityBus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcessEnvironment>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "SupportQt/Waiting.h"

namespace fernlatch::testing {

namespace {

const QString registryService = QStringLiteral("org.a11y.atspi.Registry");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
// Deeper than any window's tree; a cycle in a broken tree ends here.
constexpr int deepest = 40;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("AccessibilityBus: " + what);
}

// Each call blocks for at most waitMs; a timeout or an error comes back as an error message, which
// callers detect by the reply's type.
QDBusMessage call(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, waitMs);
}

// The (service, path) references of an object's children; none when it is gone.
QList<std::pair<QString, QString>> childrenOf(const QDBusConnection& bus, const QString& service, const QString& path) {
    const QDBusMessage reply = call(bus, service, path, accessibleInterface, QStringLiteral("GetChildren"));
    QList<std::pair<QString, QString>> children;
    // An error reply or a timeout, as from an object whose program has ended, gives an empty list.
    if (reply.type() != QDBusMessage::ReplyMessage) return children;
    // GetChildren answers with an array of (service name, object path) structures, unpacked one by
    // one in order.
    const auto list = reply.arguments().value(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString childService;
        QDBusObjectPath childPath;
        list.beginStructure();
        list >> childService >> childPath;
        list.endStructure();
        children.append({childService, childPath.path()});
    }
    list.endArray();
    return children;
}

QVariant propertyOf(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                    const QString& property) {
    // Properties are read through the standard org.freedesktop.DBus.Properties.Get, whose reply
    // wraps the value in a variant that is unwrapped here.
    const QDBusMessage reply = call(bus, service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {interface, property});
    // An invalid QVariant means no answer; nameOf turns it into an empty string and valueOf into
    // nullopt.
    if (reply.type() != QDBusMessage::ReplyMessage) return {};
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

QString nameOf(const QDBusConnection& bus, const QString& service, const QString& path) {
    return propertyOf(bus, service, path, accessibleInterface, QStringLiteral("Name")).toString();
}

// The states a reader tells, by their places in AT-SPI's state set (AtspiStateType), and the focus's.
const std::pair<int, const char*> toldStates[] = {
    {41, "checkable"}, {4, "checked"}, {22, "selectable"}, {23, "selected"}, {20, "pressed"}};
constexpr int focusedState = 12;

// The object's state set, as its words of bits; empty when it does not answer.
QList<uint> stateWords(const QDBusConnection& bus, const QString& service, const QString& path) {
    const QDBusMessage reply = call(bus, service, path, accessibleInterface, QStringLiteral("GetState"));
    QList<uint> words;
    // On an error the list stays empty, so every holds() check on it is false.
    if (reply.type() != QDBusMessage::ReplyMessage) return words;
    const auto set = reply.arguments().value(0).value<QDBusArgument>();
    set.beginArray();
    while (!set.atEnd()) {
        uint word = 0;
        set >> word;
        words.append(word);
    }
    set.endArray();
    return words;
}

bool holds(const QList<uint>& words, int bit) {
    // Bit n sits in word n/32 at position n%32: bit 41 is bit 9 of word 1. A bit beyond the words
    // received counts as unset.
    const qsizetype word = bit / 32;
    return word < words.size() && (words[word] >> (bit % 32) & 1U) != 0;
}

std::optional<double> valueOf(const QDBusConnection& bus, const QString& service, const QString& path) {
    const QVariant value =
        propertyOf(bus, service, path, QStringLiteral("org.a11y.atspi.Value"), QStringLiteral("CurrentValue"));
    // An object without the Value interface gives no valid reply, so it gets no value rather than
    // 0.
    if (!value.isValid()) return std::nullopt;
    return value.toDouble();
}

}  // namespace

QStringList AccessibilityBus::Accessible::lines() const {
    // This object's line comes first, then each child's lines in turn, so the list follows a
    // preorder walk.
    QStringList all{role + ": " + name};
    for (const Accessible& child : children) all += child.lines();
    return all;
}

QStringList AccessibilityBus::Accessible::describedLines() const {
    QString line = role + ": " + name;
    // Brackets appear only when at least one state holds; the value, when present, follows " = ".
    if (!states.isEmpty()) line += " [" + states.join(", ") + "]";
    if (value) line += " = " + QString::number(*value);
    QStringList all{line};
    for (const Accessible& child : children) {
        // Each level of depth adds two spaces of indent to every line below it.
        for (const QString& below : child.describedLines()) all.append("  " + below);
    }
    return all;
}

const AccessibilityBus::Accessible* AccessibilityBus::Accessible::find(const QString& wantedRole,
                                                                       const std::optional<QString>& wantedName) const {
    // This object is checked before its children, so a matching ancestor wins over a matching
    // descendant; with no name given, role alone decides.
    if (role == wantedRole && (!wantedName || name == *wantedName)) return this;
    for (const Accessible& child : children) {
        if (const Accessible* found = child.find(wantedRole, wantedName)) return found;
    }
    return nullptr;
}

const AccessibilityBus::Accessible* AccessibilityBus::Accessible::withFocus() const {
    // The first focused object in preorder is the one returned.
    if (focused) return this;
    for (const Accessible& child : children) {
        if (const Accessible* found = child.withFocus()) return found;
    }
    return nullptr;
}

AccessibilityBus::AccessibilityBus() : connectionName_(QStringLiteral("accessibility bus of the test")) {
    const QString launcher = QStringLiteral(FERNLATCH_AT_SPI_BUS_LAUNCHER);
    // A path ending in NOTFOUND is taken to mean no launcher, and the test fails before anything
    // is started.
    if (launcher.endsWith(QStringLiteral("NOTFOUND"))) fail("no at-spi-bus-launcher (scripts/bootstrap --tests)");
    launcher_.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    // The launcher's standard error goes to the test's own, so its complaints show in the test
    // log.
    launcher_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launcher_.start(launcher, {QStringLiteral("--launch-immediately")});
    if (!launcher_.waitForStarted(waitMs)) fail("the launcher did not start: " + launcher_.errorString().toStdString());

    // The launcher takes its name on the session bus once the bus runs. It is asked only then: a call to
    // the name before would have the session bus start a launcher of its own.
    QDBusConnection session = QDBusConnection::sessionBus();
    const QString busService = QStringLiteral("org.a11y.Bus");
    // The wait also ends if the launcher exits, so a launcher that dies fails at once rather than
    // after the full wait.
    const bool named = waitUntil([&] {
        return session.interface()->isServiceRegistered(busService) || launcher_.state() == QProcess::NotRunning;
    });
    // Checked again after the wait, because a launcher that has exited fails even when the name is
    // registered.
    if (!named || launcher_.state() == QProcess::NotRunning) fail("the launcher took no name on the session bus");
    // GetAddress gives the accessibility bus's address as a string; a failed call yields an empty
    // one, which is caught below.
    const QString address =
        call(session, busService, QStringLiteral("/org/a11y/bus"), busService, QStringLiteral("GetAddress"))
            .arguments()
            .value(0)
            .toString();
    if (address.isEmpty()) fail("the launcher named no bus");
    // The fixed connection name lets the destructor disconnect exactly this connection.
    bus_ = QDBusConnection::connectToBus(address, connectionName_);
    if (!bus_->isConnected()) fail("the bus at " + address.toStdString() + " cannot be reached");
    // GetChildren on the registry's root proves that the registry runs on this bus before any test
    // reads from it.
    const QDBusMessage registry =
        call(*bus_, registryService, rootPath, accessibleInterface, QStringLiteral("GetChildren"));
    if (registry.type() != QDBusMessage::ReplyMessage) fail("no registry: " + registry.errorMessage().toStdString());
}

AccessibilityBus::~AccessibilityBus() {
    // The held connection is dropped before its name is disconnected, so no copy of it outlives
    // the bus.
    bus_.reset();
    QDBusConnection::disconnectFromBus(connectionName_);
    // The launcher ends the bus it started, and the registry ends with its bus.
    launcher_.terminate();
    // terminate asks the launcher to end; if it is still running after waitMs it is killed, then
    // waited for with QProcess's default timeout.
    if (!launcher_.waitForFinished(waitMs)) launcher_.kill();
    launcher_.waitForFinished();
}

std::optional<AccessibilityBus::Accessible> AccessibilityBus::application(const QString& name) const {
    // Only the registry's direct children are compared by name, and the first match is read whole.
    // nullopt means no listed program has that name yet, so a caller can poll.
    for (const auto& [service, path] : childrenOf(*bus_, registryService, rootPath)) {
        if (nameOf(*bus_, service, path) == name) return read(service, path, 0);
    }
    return std::nullopt;
}

QRect AccessibilityBus::extents(const Accessible& object) const {
    constexpr uint screenCoordinates = 0;  // ATSPI_COORD_TYPE_SCREEN
    const QDBusMessage reply = call(*bus_, object.service, object.path, QStringLiteral("org.a11y.atspi.Component"),
                                    QStringLiteral("GetExtents"), {QVariant::fromValue(screenCoordinates)});
    if (reply.type() != QDBusMessage::ReplyMessage) return {};
    int x = 0, y = 0, width = 0, height = 0;
    const auto box = reply.arguments().value(0).value<QDBusArgument>();
    box.beginStructure();
    box >> x >> y >> width >> height;
    box.endStructure();
    return {x, y, width, height};
}

QString AccessibilityBus::description(const Accessible& object) const {
    return propertyOf(*bus_, object.service, object.path, accessibleInterface, QStringLiteral("Description"))
        .toString();
}

AccessibilityBus::Accessible AccessibilityBus::read(const QString& service, const QString& path, int depth) const {
    Accessible object;
    object.service = service;
    object.path = path;
    object.name = nameOf(*bus_, service, path);
    const QList<uint> words = stateWords(*bus_, service, path);
    // toldStates decides the order of the states, so a checked check box reads "checkable,
    // checked".
    for (const auto& [bit, state] : toldStates) {
        if (holds(words, bit)) object.states.append(QString::fromLatin1(state));
    }
    object.focused = holds(words, focusedState);
    object.value = valueOf(*bus_, service, path);
    // The role comes from GetRoleName; a failed call leaves it empty.
    object.role =
        call(*bus_, service, path, accessibleInterface, QStringLiteral("GetRoleName")).arguments().value(0).toString();
    // The root is depth 0, so at most 41 levels are read, and an object at the limit is returned
    // without children even when the tree loops.
    if (depth == deepest) return object;
    for (const auto& [childService, childPath] : childrenOf(*bus_, service, path))
        object.children.append(read(childService, childPath, depth + 1));
    return object;
}

}  // namespace fernlatch::testing
