/*
 * Posts notifications through org.freedesktop.Notifications, holding every show until the
 * GetCapabilities answer sets readsMarkup_, then sending at most one Notify per identifier at a
 * time. Each identifier has a Posting with the server's number, whether a Notify is outstanding
 * and the newest unsent content; identifiers_ maps numbers back for the ActionInvoked and
 * NotificationClosed signals. A show during an outstanding Notify only replaces next, and
 * onNotifyAnswered sends it with the newly learned number as replaces_id. A posting is dropped
 * once nothing is outstanding or waiting and the server holds no live number for it.
 */
#include "DesktopPlatform/FreedesktopNotificationCenter.h"

#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <utility>

#include "Platform/AppIdentity.h"
#include "Platform/Log.h"

namespace fernlatch::platform {

namespace {

const Logger notificationLog("notifications");
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void logFailure(const QDBusMessage& reply) {
    notificationLog.info("notification not shown: " + reply.errorName().toStdString() + ": " +
                         reply.errorMessage().toStdString());
}

}  // namespace

FreedesktopNotificationCenter::FreedesktopNotificationCenter(QDBusConnection bus, QObject* parent)
    : NotificationCenter(parent), bus_(std::move(bus)) {
    // These matches name service, path and interface only, so they deliver every program's
    // notifications; the handlers ignore numbers not in identifiers_.
    bus_.connect(service, path, interface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    bus_.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                 SLOT(onNotificationClosed(uint, uint)));
    auto* call = new QDBusPendingCallWatcher(
        bus_.asyncCall(QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"))),
        this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        onCapabilitiesAnswered(finished->reply());
    });
}

void FreedesktopNotificationCenter::show(const QString& identifier, const NotificationContent& content) {
    // operator[] creates the posting on the first show; a later show overwrites next, so only the
    // newest content of a burst goes out.
    Posting& posting = postings_[identifier];
    posting.next = content;
    if (!readsMarkup_) {
        // Each identifier is queued once; its content lives in the posting, so the flush sends
        // whatever was shown last.
        if (std::ranges::find(waiting_, identifier) == waiting_.end()) waiting_.push_back(identifier);
        return;
    }
    if (!posting.answerPending) send(identifier);
}

void FreedesktopNotificationCenter::onCapabilitiesAnswered(const QDBusMessage& reply) {
    // An error reply or an empty argument list counts as reading markup; otherwise only a
    // capability list containing body-markup does.
    readsMarkup_ = reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
                   reply.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
    // exchange empties waiting_ before the sends run.
    for (const QString& identifier : std::exchange(waiting_, {})) send(identifier);
}

void FreedesktopNotificationCenter::send(const QString& identifier) {
    Posting& posting = postings_[identifier];
    // Every caller reaches this with next holding a value: show sets it just before, and
    // onNotifyAnswered checks it.
    const NotificationContent content = std::move(*posting.next);
    posting.next.reset();
    posting.answerPending = true;

    QStringList actions;
    // Flattened to key, label, key, label, the form Notify takes.
    for (const auto& [key, label] : content.actions) actions << key << label;
    // desktop-entry is always sent, category only when non-empty, and exactly one of sound-name
    // and suppress-sound.
    QVariantMap hints{{QStringLiteral("desktop-entry"), fromView(AppIdentity::bundleIdentifier)}};
    if (!content.category.isEmpty()) hints.insert(QStringLiteral("category"), content.category);
    if (content.sound) {
        hints.insert(QStringLiteral("sound-name"), fromView(eventSoundName(*content.sound)));
    } else {
        hints.insert(QStringLiteral("suppress-sound"), true);
    }
    auto call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // Arguments in Notify's order: app name, replaces_id (0 for a new notification), app icon,
    // summary, body, actions, hints, and -1 for the server's default timeout.
    call << fromView(AppIdentity::name) << posting.number << fromView(AppIdentity::bundleIdentifier) << content.title
         << (*readsMarkup_ ? content.body.toHtmlEscaped() : content.body) << actions << hints << -1;
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, identifier](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        onNotifyAnswered(identifier, finished->reply());
    });
}

void FreedesktopNotificationCenter::onNotifyAnswered(const QString& identifier, const QDBusMessage& reply) {
    const auto found = postings_.find(identifier);
    if (found == postings_.end()) return;
    Posting& posting = found->second;
    posting.answerPending = false;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        logFailure(reply);
    } else if (const uint number = reply.arguments().constFirst().toUInt(); number != posting.number) {
        identifiers_.erase(posting.number);
        posting.number = number;
        identifiers_[number] = identifier;
    }
    // Content shown while waiting goes out now, replacing through the number just learned; with
    // nothing waiting, a number of 0 (a failed call, or closed meanwhile) means the posting is
    // removed.
    if (posting.next) {
        send(identifier);
    } else if (posting.number == 0) {
        postings_.erase(found);
    }
}

void FreedesktopNotificationCenter::onActionInvoked(uint number, const QString& action) {
    const auto found = identifiers_.find(number);
    if (found != identifiers_.end()) emit actionInvoked(found->second, action);
}

// Setting number to 0 makes the next show post a new notification instead of replacing; the
// posting survives only while a Notify is outstanding or content waits.
void FreedesktopNotificationCenter::onNotificationClosed(uint number, uint /*reason*/) {
    const auto found = identifiers_.find(number);
    if (found == identifiers_.end()) return;
    const QString identifier = found->second;
    identifiers_.erase(found);
    const auto posting = postings_.find(identifier);
    if (posting != postings_.end()) {
        posting->second.number = 0;
        if (!posting->second.answerPending && !posting->second.next) postings_.erase(posting);
    }
    // closed is emitted only for numbers this center recorded.
    emit closed(identifier);
}

}  // namespace fernlatch::platform
