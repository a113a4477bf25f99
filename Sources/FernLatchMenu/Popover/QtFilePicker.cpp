#include "FernLatchMenu/Popover/QtFilePicker.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <system_error>
#include <utility>

#include "DesktopPlatform/PortalRequest.h"

namespace fernlatch::menu {

namespace fs = std::filesystem;

namespace {

const QString acceptTitle = QStringLiteral("Send");
const QString fileChooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");

// The window the chooser is modal to, as the portal names windows: only X11 ones can be named so.
QString parentWindow() {
    const QWidget* window = QApplication::activeWindow();
    if (window == nullptr || QGuiApplication::platformName() != QStringLiteral("xcb")) return {};
    return QStringLiteral("x11:") + QString::number(window->winId(), 16);
}

// The folder used last while it is still there, else the home folder, never the program's working folder.
QString startFolder(const std::optional<fs::path>& folder) {
    std::error_code error;
    if (folder && fs::is_directory(*folder, error)) return QString::fromStdString(folder->string());
    return QDir::homePath();
}

}  // namespace

QtFilePicker::QtFilePicker(QDBusConnection bus) : bus_(std::move(bus)) {}

void QtFilePicker::chooseFiles(const std::string& title, const std::optional<fs::path>& folder, Chosen chosen) {
    if (chosen_) return;
    chosen_ = std::move(chosen);
    if (bus_.isConnected()) {
        chooseWithPortal(QString::fromStdString(title), startFolder(folder));
    } else {
        chooseWithDialog(QString::fromStdString(title), startFolder(folder));
    }
}

void QtFilePicker::chooseWithPortal(const QString& title, const QString& folder) {
    QByteArray path = folder.toUtf8();
    path.append('\0');  // the portal takes a NUL-terminated byte string
    const QVariantMap options{{QStringLiteral("accept_label"), acceptTitle},
                              {QStringLiteral("modal"), true},
                              {QStringLiteral("multiple"), true},
                              {QStringLiteral("current_folder"), path}};
    platform::portal::request(
        bus_, fileChooserInterface, QStringLiteral("OpenFile"), {parentWindow(), title}, options, this,
        [this, title, folder](const platform::portal::Response& answer) {
            // No portal's chooser answered (none runs, or it went away): the toolkit's dialog instead.
            if (!answer.error.isEmpty()) {
                chooseWithDialog(title, folder);
                return;
            }
            std::vector<fs::path> files;
            if (answer.code == platform::portal::Response::success) {
                for (const QString& uri : answer.results.value(QStringLiteral("uris")).toStringList()) {
                    const QUrl url(uri);
                    if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
                }
            }
            finish(std::move(files));
        });
}

void QtFilePicker::chooseWithDialog(const QString& title, const QString& folder) {
    // Not owned by the window it was asked from (the popover), which may close meanwhile; only kept above it.
    QWindow* asker = QApplication::activeWindow() != nullptr ? QApplication::activeWindow()->windowHandle() : nullptr;
    auto* dialog = new QFileDialog(nullptr, title, folder);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    // Above everything, as the popover it is usually asked from is.
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    // The toolkit's own dialog rather than a platform one, so it takes the program's palette.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, acceptTitle);
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        std::vector<fs::path> files;
        if (result == QDialog::Accepted) {
            for (const QString& file : dialog->selectedFiles()) files.emplace_back(file.toStdString());
        }
        finish(std::move(files));
    });
    // Gone with the picker, rather than left open with no one to tell.
    connect(this, &QObject::destroyed, dialog, &QObject::deleteLater);
    dialog->createWinId();
    dialog->windowHandle()->setTransientParent(asker);
    dialog->show();
}

void QtFilePicker::finish(std::vector<fs::path> files) {
    if (auto chosen = std::exchange(chosen_, {})) chosen(std::move(files));
}

}  // namespace fernlatch::menu
