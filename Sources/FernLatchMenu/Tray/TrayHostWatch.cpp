/*
 * Decides whether the desktop has a tray: over D-Bus, whether the StatusNotifierWatcher has a host
 * registered, or under X11, whether the default screen's tray selection has an owner. A watch
 * waits for one to appear through three triggers, the watcher's name registering on the bus, its
 * host-registered signal and an X client message announcing a tray manager, and each of them leads
 * to check(). check() runs present() again and, when it holds, removes the native filter,
 * schedules the watch's deletion and runs the callback once. The atoms are filled in only when an
 * X display exists, and only then is the native filter installed.
 */
#include "FernLatchMenu/Tray/TrayHostWatch.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>

#include <string>
#include <utility>

// After the Qt headers, whose names Xlib's macros would replace.
#include <xcb/xcb.h>

#include <X11/Xlib.h>

namespace fernlatch::menu {

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString watcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString hostRegistered = QStringLiteral("StatusNotifierHostRegistered");
// A watcher that does not answer in this time is taken for no tray; the watch still waits for it.
constexpr int answerLimitMs = 2000;

bool statusNotifierHost(const QDBusConnection& bus) {
    // The name must be owned before the call, so no request goes out to a service that is not
    // there.
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(watcherService)) return false;
    auto get = QDBusMessage::createMethodCall(watcherService, watcherPath,
                                              QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << watcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    // Blocks the main thread for at most the limit; an error, no reply or an empty reply all count
    // as no host.
    const QDBusMessage reply = bus.call(get, QDBus::Block, answerLimitMs);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

Display* x11Display() {
    // Null without a QGuiApplication or off the X11 platform, so the X checks are then skipped.
    const auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->display() : nullptr;
}

// The selection an XEmbed tray of the default screen holds.
Atom traySelection(Display* display) {
    // For screen 0 the name is "_NET_SYSTEM_TRAY_S0".
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
    return XInternAtom(display, name.c_str(), False);
}

bool xembedTray() {
    Display* display = x11Display();
    // A selection owner of None means no XEmbed tray holds it.
    return display != nullptr && XGetSelectionOwner(display, traySelection(display)) != None;
}

}  // namespace

bool TrayHostWatch::present(const QDBusConnection& bus) {
    // Either kind of tray is enough.
    return statusNotifierHost(bus) || xembedTray();
}

TrayHostWatch::TrayHostWatch(QDBusConnection bus, std::function<void()> appeared, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), appeared_(std::move(appeared)),
      watcher_(new QDBusServiceWatcher(watcherService, bus_, QDBusServiceWatcher::WatchForRegistration, this)) {
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, &TrayHostWatch::check);
    // QDBusConnection::connect takes the slot by name, so the destructor disconnects with the same
    // arguments.
    bus_.connect(watcherService, watcherPath, watcherInterface, hostRegistered, this, SLOT(check()));
    if (Display* display = x11Display()) {
        managerAtom_ = XInternAtom(display, "MANAGER", False);
        trayAtom_ = traySelection(display);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
}

TrayHostWatch::~TrayHostWatch() {
    QCoreApplication::instance()->removeNativeEventFilter(this);
    bus_.disconnect(watcherService, watcherPath, watcherInterface, hostRegistered, this, SLOT(check()));
}

// An XEmbed tray that starts tells every client by a MANAGER message to the root window, which Qt listens
// to for its own tray icons.
bool TrayHostWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The high bit only marks an event sent by another client, as a MANAGER announcement is, so it
    // is masked off before comparing the type.
    if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
    const auto* announcement = static_cast<const xcb_client_message_event_t*>(message);
    // In a MANAGER message the second data word names the selection taken, so only the tray
    // selection of this screen counts.
    if (announcement->format == 32 && announcement->type == managerAtom_ && announcement->data.data32[1] == trayAtom_) {
        // Queued, so check runs and may schedule deletion outside the native event dispatch.
        QMetaObject::invokeMethod(this, &TrayHostWatch::check, Qt::QueuedConnection);
    }
    // Always false, so Qt still receives the message for its own tray icons.
    return false;
}

void TrayHostWatch::check() {
    // appeared_ is empty once it has run, so signals that arrive before the deferred deletion do
    // nothing.
    if (!appeared_ || !present(bus_)) return;
    QCoreApplication::instance()->removeNativeEventFilter(this);
    deleteLater();
    // std::exchange empties appeared_ before calling it, so a check entered again from within the
    // callback returns early.
    std::exchange(appeared_, {})();
}

}  // namespace fernlatch::menu
