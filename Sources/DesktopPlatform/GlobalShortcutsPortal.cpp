#include "DesktopPlatform/GlobalShortcutsPortal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMetaType>
#include <xkbcommon/xkbcommon.h>

#include <utility>

#include "DesktopPlatform/DesktopPortal.h"
#include "DesktopPlatform/PortalRequest.h"
#include "Platform/Log.h"

namespace fernlatch::platform {

namespace {

const Logger& log() {
    static const Logger logger("hotkeys");
    return logger;
}

const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// One shortcut as BindShortcuts takes it: (sa{sv}).
struct ShortcutEntry {
    QString id;
    QVariantMap properties;
};
using ShortcutEntries = QList<ShortcutEntry>;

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

QVariantMap mapOf(const QVariant& value) {
    if (value.canConvert<QDBusArgument>()) return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

// A shortcuts list of a Response or a ShortcutsChanged signal: a(sa{sv}), each with its
// "trigger_description".
std::vector<GlobalShortcutsPortal::Binding> bindingsOf(const QVariant& value) {
    std::vector<GlobalShortcutsPortal::Binding> bindings;
    if (!value.canConvert<QDBusArgument>()) return bindings;
    for (const ShortcutEntry& entry : qdbus_cast<ShortcutEntries>(value.value<QDBusArgument>())) {
        bindings.push_back({entry.id, entry.properties.value(QStringLiteral("trigger_description")).toString()});
    }
    return bindings;
}

// A session handle: a string, as the portal defines it, or an object path, as some desktops send it.
QString pathOf(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path();
    return value.toString();
}

}  // namespace

GlobalShortcutsPortal::GlobalShortcutsPortal(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    qDBusRegisterMetaType<ShortcutEntry>();
    qDBusRegisterMetaType<ShortcutEntries>();
}

GlobalShortcutsPortal::~GlobalShortcutsPortal() {
    closeSession();
}

QString GlobalShortcutsPortal::preferredTrigger(HotkeyCombination combination) {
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

void GlobalShortcutsPortal::bind(std::vector<Shortcut> shortcuts) {
    shortcuts_ = std::move(shortcuts);
    if (!bus_.isConnected()) {
        fail(QStringLiteral("no session bus"));
        return;
    }
    // The portal answers for the interface only when the desktop has a backend for it.
    auto message =
        QDBusMessage::createMethodCall(portal::service, portal::path, propertiesInterface, QStringLiteral("Get"));
    message << shortcutsInterface << QStringLiteral("version");
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *finished;
        if (reply.isError()) {
            fail(reply.error().message());
            return;
        }
        version_ = reply.value().variant().toUInt();
        bus_.connect(portal::service, portal::path, shortcutsInterface, QStringLiteral("Activated"), this,
                     SLOT(onActivated(QDBusMessage)));
        bus_.connect(portal::service, portal::path, shortcutsInterface, QStringLiteral("ShortcutsChanged"), this,
                     SLOT(onShortcutsChanged(QDBusMessage)));
        createSession();
    });
}

void GlobalShortcutsPortal::createSession() {
    const QString sessionToken = QStringLiteral("fernlatch_session%1").arg(nextSession_++);
    request(QStringLiteral("CreateSession"), {}, {{QStringLiteral("session_handle_token"), sessionToken}},
            [this](const portal::Response& answer) {
                session_ = pathOf(answer.results.value(QStringLiteral("session_handle")));
                if (answer.code != portal::Response::success || session_.isEmpty()) {
                    fail(QStringLiteral("no session (response %1)").arg(answer.code));
                    return;
                }
                bindShortcuts();
            });
}

void GlobalShortcutsPortal::bindShortcuts() {
    ShortcutEntries entries;
    for (const Shortcut& shortcut : shortcuts_) {
        QVariantMap properties{{QStringLiteral("description"), shortcut.description}};
        if (!shortcut.preferredTrigger.isEmpty())
            properties.insert(QStringLiteral("preferred_trigger"), shortcut.preferredTrigger);
        entries.push_back({shortcut.id, properties});
    }
    request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(entries), QString()}, {},
            [this](const portal::Response& answer) {
                if (answer.code != portal::Response::success) {
                    fail(QStringLiteral("the shortcuts were not bound (response %1)").arg(answer.code));
                    return;
                }
                bound_ = true;
                bindings_ = bindingsOf(answer.results.value(QStringLiteral("shortcuts")));
                log().info("global shortcuts bound through the desktop's portal");
                emit bindingsChanged();
            });
}

void GlobalShortcutsPortal::request(const QString& method, QList<QVariant> arguments, QVariantMap options,
                                    std::function<void(const portal::Response&)> onResponse) {
    portal::request(bus_, shortcutsInterface, method, std::move(arguments), std::move(options), this,
                    [this, onResponse = std::move(onResponse)](const portal::Response& answer) {
                        if (!answer.error.isEmpty()) {
                            fail(answer.error);
                            return;
                        }
                        onResponse(answer);
                    });
}

void GlobalShortcutsPortal::change() {
    if (session_.isEmpty()) return;
    if (hasDialog()) {
        auto message = QDBusMessage::createMethodCall(portal::service, portal::path, shortcutsInterface,
                                                      QStringLiteral("ConfigureShortcuts"));
        message << QVariant::fromValue(QDBusObjectPath(session_)) << QString() << QVariantMap();
        bus_.asyncCall(message);
        return;
    }
    closeSession();
    createSession();
}

void GlobalShortcutsPortal::closeSession() {
    if (session_.isEmpty()) return;
    bus_.asyncCall(
        QDBusMessage::createMethodCall(portal::service, session_, sessionInterface, QStringLiteral("Close")));
    session_.clear();
}

void GlobalShortcutsPortal::fail(const QString& why) {
    log().info("the desktop's global-shortcuts portal is unavailable: " + why.toStdString());
    closeSession();
    emit unavailable();
}

void GlobalShortcutsPortal::onActivated(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (session_.isEmpty() || pathOf(arguments.value(0)) != session_) return;
    emit activated(arguments.value(1).toString(),
                   mapOf(arguments.value(3)).value(QStringLiteral("activation_token")).toString());
}

void GlobalShortcutsPortal::onShortcutsChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (session_.isEmpty() || pathOf(arguments.value(0)) != session_) return;
    bindings_ = bindingsOf(arguments.value(1));
    emit bindingsChanged();
}

}  // namespace fernlatch::platform
