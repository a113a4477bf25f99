// One call to a portal method that answers later through a Request object: the file chooser's OpenFile,
// the global shortcuts' CreateSession and BindShortcuts.
//
//     portal::request(bus, QStringLiteral("org.freedesktop.portal.FileChooser"), QStringLiteral("OpenFile"),
//                     {parentWindow, title}, {{"multiple", true}}, this, [](const portal::Response& answer) {
//                         if (answer.code == portal::Response::success) use(answer.results);
//                     });
//
// The options map goes last and gets a handle_token of this process's own, so the Request's object path
// is known before the call and its Response is subscribed to before the call is sent: a quick answer
// cannot come unheard. A portal that names the request otherwise (older than handle tokens) is followed
// to the handle it returns. Nothing blocks; `onResponse` runs once, on the main thread: with the portal's
// answer, or with `failed` and the reason when the call was refused or the portal left the bus before
// answering. It never runs once `context` is gone. Main thread only.
#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <functional>

namespace fernlatch::platform::portal {

struct Response {
    // The Request's response codes.
    static constexpr std::uint32_t success = 0;
    static constexpr std::uint32_t cancelled = 1;
    static constexpr std::uint32_t failed = 2;

    std::uint32_t code = failed;
    QVariantMap results{};
    QString error{};  // why, when the portal gave no answer of its own
};

// A vardict (a{sv}) of a portal's answer or signal, as D-Bus hands it over (a QDBusArgument) or already unpacked.
QVariantMap mapOf(const QVariant& value);

void request(const QDBusConnection& bus, const QString& interface, const QString& method, QList<QVariant> arguments,
             QVariantMap options, QObject* context, std::function<void(const Response&)> onResponse);

}  // namespace fernlatch::platform::portal
