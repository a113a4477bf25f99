/*
 * Lets a command line reach the running copy of the program over D-Bus. The constructor serves the
 * Run method on a virtual object, then takes the bus name of the bundle identifier. handleMessage
 * checks each incoming call's interface, member and signature, then runs the matching action with
 * the caller's activation token. forward() is the other end: it sends Run to that name and turns
 * the reply into nullopt or a message for the user. The name, interface and path are all derived
 * from the bundle identifier, so both ends agree without sharing state.
 */
#include "Ostrel/SingleInstanceCommands.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>

#include "Platform/AppIdentity.h"
#include "Platform/Log.h"

namespace ostrel {

namespace {

using fernlatch::platform::AppIdentity;

const fernlatch::platform::Logger& commandsLog() {
    static const fernlatch::platform::Logger logger("single-instance");
    return logger;
}

QString serviceName() {
    return QString::fromUtf8(AppIdentity::bundleIdentifier);
}

QString interfaceName() {
    return serviceName() + QStringLiteral(".Commands");
}

// Each dot of the identifier becomes a path separator, so an identifier x.y gives "/x/y/Commands";
// replace() works on the temporary returned by serviceName().
QString objectPath() {
    return QLatin1Char('/') + serviceName().replace(QLatin1Char('.'), QLatin1Char('/')) + QStringLiteral("/Commands");
}

const QString runMethod = QStringLiteral("Run");
// Two strings, in order: the command, then the activation token. handleMessage rejects any other
// shape.
const QString runSignature = QStringLiteral("ss");

// The token a desktop's launcher gives the process it starts, by the name of the Wayland protocol or of
// the older startup notification.
QString activationTokenOfEnvironment() {
    // The Wayland variable wins when both are set; a variable that is unset or empty is skipped,
    // and the result is empty when neither holds a token.
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        if (const QString token = qEnvironmentVariable(name); !token.isEmpty()) return token;
    }
    return {};
}

}  // namespace

SingleInstanceCommands::SingleInstanceCommands(QDBusConnection bus, Actions actions)
    : bus_(std::move(bus)), actions_(std::move(actions)) {
    QDBusConnectionInterface* names = bus_.interface();
    // Without a connection nothing is registered and serving_ stays false, so the destructor has
    // nothing to undo.
    if (!bus_.isConnected() || names == nullptr) {
        commandsLog().error("no session bus: commands from the command line cannot reach this copy");
        return;
    }
    // The object is registered before the name is taken, so a call that arrives as soon as the
    // name is owned finds something to answer it.
    if (!bus_.registerVirtualObject(objectPath(), this)) {
        commandsLog().error("cannot answer commands: " + bus_.lastError().message().toStdString());
        return;
    }
    // Set as soon as the object is registered, even if taking the name fails below, so the
    // destructor still unregisters the object.
    serving_ = true;
    // Takes the name from a current owner that allows replacement, and allows a later copy to take
    // it in turn.
    const auto owned = names->registerService(serviceName(), QDBusConnectionInterface::ReplaceExistingService,
                                              QDBusConnectionInterface::AllowReplacement);
    if (!owned.isValid() || owned.value() != QDBusConnectionInterface::ServiceRegistered)
        commandsLog().error("cannot take the bus name for commands: " + owned.error().message().toStdString());
}

SingleInstanceCommands::~SingleInstanceCommands() {
    if (!serving_) return;
    bus_.unregisterObject(objectPath());
    bus_.unregisterService(serviceName());
}

std::string SingleInstanceCommands::notRunning() {
    return std::string(AppIdentity::name) + " isn't running. Start it first, then run this command again.";
}

std::optional<std::string> SingleInstanceCommands::forward(QDBusConnection bus, const QString& command) {
    // A disconnected bus is reported the same way as a missing copy.
    if (!bus.isConnected()) return notRunning();
    auto message = QDBusMessage::createMethodCall(serviceName(), objectPath(), interfaceName(), runMethod);
    // Keeps the bus from starting the program through service activation when no copy owns the
    // name.
    message.setAutoStartService(false);
    message << command << activationTokenOfEnvironment();
    // Waits at most forwardTimeout; for example 10000 ms passes as 10000.
    const QDBusMessage reply = bus.call(message, QDBus::Block, static_cast<int>(forwardTimeout.count()));
    // Any reply other than an error means the copy accepted the command.
    if (reply.type() != QDBusMessage::ErrorMessage) return std::nullopt;
    const QDBusError error(reply);
    // Both ways the bus can report that nobody owns the name map to notRunning(); every other
    // error, including a timeout or an unknown command, returns the error's own text.
    if (error.type() == QDBusError::ServiceUnknown ||
        error.name() == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        return notRunning();
    }
    return error.message().toStdString();
}

// The same description is returned for every path.
QString SingleInstanceCommands::introspect(const QString&) const {
    return QStringLiteral(
               "<interface name=\"%1\"><method name=\"Run\"><arg name=\"command\" type=\"s\" "
               "direction=\"in\"/><arg name=\"activation_token\" type=\"s\" direction=\"in\"/></method></interface>")
        .arg(interfaceName());
}

bool SingleInstanceCommands::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    // Returning false leaves calls for other interfaces, members or argument shapes unhandled
    // here.
    if (message.interface() != interfaceName() || message.member() != runMethod ||
        message.signature() != runSignature) {
        return false;
    }
    const QString command = message.arguments().value(0).toString();
    const QString activationToken = message.arguments().value(1).toString();
    const auto action = actions_.find(command);
    if (action == actions_.end()) {
        // An unknown command is answered with an InvalidArgs error whose text forward() hands to
        // the user, for example "unknown command foo".
        connection.send(
            message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("unknown command ") + command));
        return true;
    }
    commandsLog().info("command from the command line: " + command.toStdString());
    // A copy: the action may end this object.
    const auto run = action->second;
    // The reply goes out before the action runs, because after run() this object may no longer
    // exist.
    connection.send(message.createReply());
    // An empty function in the map is still acknowledged but does nothing.
    if (run) run(activationToken);
    return true;
}

}  // namespace ostrel
