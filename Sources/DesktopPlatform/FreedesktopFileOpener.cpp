/*
 * Opens paths by starting xdg-open detached, and reveals files through an asynchronous ShowItems
 * call to the file manager over D-Bus. When that call comes back as anything but a reply, its
 * handler falls back to open() on each distinct parent folder, so both paths can end at xdg-open.
 * Each pending-call watcher is parented to this object and deleted after its answer.
 */
#include "DesktopPlatform/FreedesktopFileOpener.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <utility>

#include "Platform/Log.h"

namespace fernlatch::platform {

namespace fs = std::filesystem;

namespace {

const Logger openerLog("open");

// Decodes through the local 8-bit file name encoding, so a name that is not valid UTF-8 still
// reaches the other program unchanged.
QString localName(const fs::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

}  // namespace

FreedesktopFileOpener::FreedesktopFileOpener(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

void FreedesktopFileOpener::open(const fs::path& path) {
    // Absolute, so that it starts with "/" and xdg-open cannot take it for an option.
    const fs::path absolute = fs::absolute(path);
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {localName(absolute)})) {
        openerLog.info("cannot open " + absolute.string() + ": xdg-open could not be started");
    }
}

void FreedesktopFileOpener::reveal(const std::vector<fs::path>& files) {
    // An empty list sends nothing, not even an empty ShowItems call.
    if (files.empty()) return;
    QStringList uris;
    for (const fs::path& file : files) {
        uris << QUrl::fromLocalFile(localName(fs::absolute(file))).toString(QUrl::FullyEncoded);
    }
    auto call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes the URI list and a startup id, which is left empty here.
    call << uris << QString();
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    // files is captured by value, as the caller's vector may be gone by the time the answer
    // arrives.
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, files](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusMessage reply = finished->reply();
        if (reply.type() == QDBusMessage::ReplyMessage) return;
        openerLog.info("file manager not reachable (" + reply.errorName().toStdString() +
                       "), opening the folders instead");
        std::vector<fs::path> folders;
        for (const fs::path& file : files) {
            const fs::path folder = fs::absolute(file).parent_path();
            // Keeps first-seen order and drops repeats: files /a/x and /a/y open folder /a once.
            if (std::ranges::find(folders, folder) == folders.end()) folders.push_back(folder);
        }
        for (const fs::path& folder : folders) open(folder);
    });
}

}  // namespace fernlatch::platform
