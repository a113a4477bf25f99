#include "FernLatchMenu/Popover/QtFilePicker.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QFileDialog>
#include <QUrl>
#include <QWidget>

#include "DesktopPlatform/DesktopPortal.h"

namespace fernlatch::menu {

namespace fs = std::filesystem;

namespace {

const QString acceptTitle = QStringLiteral("Send");

// The portal's answer to one request: its response code (0 chosen, 1 cancelled, 2 failed) and results.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    PortalRequest(QDBusConnection bus, QString path) : bus_(std::move(bus)), path_(std::move(path)) { listen(); }
    ~PortalRequest() override { stop(); }

    // The portal may name the request otherwise than asked (before version 0.9 of the portals).
    void follow(const QString& path) {
        if (path == path_) return;
        stop();
        path_ = path;
        listen();
    }

    // Runs the program's events until the portal answers or goes away; the chosen URIs.
    QStringList wait() {
        QDBusServiceWatcher gone(platform::portal::service, bus_, QDBusServiceWatcher::WatchForUnregistration);
        connect(&gone, &QDBusServiceWatcher::serviceUnregistered, &loop_, &QEventLoop::quit);
        if (!answered_) loop_.exec();
        return uris_;
    }

private slots:
    void respond(const QDBusMessage& message) {
        answered_ = true;
        const QList<QVariant> arguments = message.arguments();
        if (arguments.value(0).toUInt() == 0 && arguments.size() > 1) {
            const auto results = qdbus_cast<QVariantMap>(arguments[1].value<QDBusArgument>());
            uris_ = results.value(QStringLiteral("uris")).toStringList();
        }
        loop_.quit();
    }

private:
    void listen() {
        bus_.connect(platform::portal::service, path_, platform::portal::requestInterface, QStringLiteral("Response"),
                     this, SLOT(respond(QDBusMessage)));
    }
    void stop() {
        bus_.disconnect(platform::portal::service, path_, platform::portal::requestInterface,
                        QStringLiteral("Response"), this, SLOT(respond(QDBusMessage)));
    }

    QDBusConnection bus_;
    QString path_;
    QEventLoop loop_;
    bool answered_ = false;
    QStringList uris_;
};

// The window the chooser is modal to, as the portal names windows: only X11 ones can be named so.
QString parentWindow() {
    const QWidget* window = QApplication::activeWindow();
    if (window == nullptr || QGuiApplication::platformName() != QStringLiteral("xcb")) return {};
    return QStringLiteral("x11:") + QString::number(window->winId(), 16);
}

}  // namespace

QtFilePicker::QtFilePicker(QDBusConnection bus) : bus_(std::move(bus)) {}

std::vector<fs::path> QtFilePicker::chooseFiles(const std::optional<fs::path>& folder) {
    if (auto chosen = chooseWithPortal(folder)) return *chosen;
    return chooseWithDialog(folder);
}

std::optional<std::vector<fs::path>> QtFilePicker::chooseWithPortal(const std::optional<fs::path>& folder) {
    if (!bus_.isConnected()) return std::nullopt;
    // The request's object path is known before the call, so its answer cannot come unheard.
    const QString token = QStringLiteral("fernlatch%1").arg(++requests_);
    const QString sender = bus_.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    PortalRequest request(bus_, QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));

    QVariantMap options{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("accept_label"), acceptTitle},
                        {QStringLiteral("modal"), true},
                        {QStringLiteral("multiple"), true}};
    if (folder) {
        QByteArray path = QByteArray::fromStdString(folder->string());
        path.append('\0');  // the portal takes a NUL-terminated byte string
        options.insert(QStringLiteral("current_folder"), path);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(platform::portal::service, platform::portal::path,
                                                       QStringLiteral("org.freedesktop.portal.FileChooser"),
                                                       QStringLiteral("OpenFile"));
    call << parentWindow() << QString() << options;
    const QDBusMessage reply = bus_.call(call);
    if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
    request.follow(reply.arguments().value(0).value<QDBusObjectPath>().path());

    std::vector<fs::path> chosen;
    for (const QString& uri : request.wait()) {
        const QUrl url(uri);
        if (url.isLocalFile()) chosen.emplace_back(url.toLocalFile().toStdString());
    }
    return chosen;
}

std::vector<fs::path> QtFilePicker::chooseWithDialog(const std::optional<fs::path>& folder) {
    QFileDialog dialog;
    // The toolkit's own dialog rather than a platform one, so it takes the program's palette.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, acceptTitle);
    if (folder) dialog.setDirectory(QString::fromStdString(folder->string()));
    std::vector<fs::path> chosen;
    if (dialog.exec() != QDialog::Accepted) return chosen;
    for (const QString& file : dialog.selectedFiles()) chosen.emplace_back(file.toStdString());
    return chosen;
}

}  // namespace fernlatch::menu

#include "QtFilePicker.moc"
