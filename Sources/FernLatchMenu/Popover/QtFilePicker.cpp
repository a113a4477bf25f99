#include "FernLatchMenu/Popover/QtFilePicker.h"

#include <QApplication>
#include <QFileDialog>
#include <QUrl>
#include <QWidget>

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

}  // namespace

QtFilePicker::QtFilePicker(QDBusConnection bus) : bus_(std::move(bus)) {}

void QtFilePicker::chooseFiles(const std::optional<fs::path>& folder, Chosen chosen) {
    if (chosen_) return;
    chosen_ = std::move(chosen);
    if (bus_.isConnected()) {
        chooseWithPortal(folder);
    } else {
        chooseWithDialog(folder);
    }
}

void QtFilePicker::chooseWithPortal(const std::optional<fs::path>& folder) {
    QVariantMap options{{QStringLiteral("accept_label"), acceptTitle},
                        {QStringLiteral("modal"), true},
                        {QStringLiteral("multiple"), true}};
    if (folder) {
        QByteArray path = QByteArray::fromStdString(folder->string());
        path.append('\0');  // the portal takes a NUL-terminated byte string
        options.insert(QStringLiteral("current_folder"), path);
    }
    platform::portal::request(
        bus_, fileChooserInterface, QStringLiteral("OpenFile"), {parentWindow(), QString()}, options, this,
        [this, folder](const platform::portal::Response& answer) {
            // No portal's chooser answered (none runs, or it went away): the toolkit's dialog instead.
            if (!answer.error.isEmpty()) {
                chooseWithDialog(folder);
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

void QtFilePicker::chooseWithDialog(const std::optional<fs::path>& folder) {
    auto* dialog = new QFileDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    // The toolkit's own dialog rather than a platform one, so it takes the program's palette.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, acceptTitle);
    if (folder) dialog->setDirectory(QString::fromStdString(folder->string()));
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        std::vector<fs::path> files;
        if (result == QDialog::Accepted) {
            for (const QString& file : dialog->selectedFiles()) files.emplace_back(file.toStdString());
        }
        finish(std::move(files));
    });
    // Gone with the picker, rather than left open with no one to tell.
    connect(this, &QObject::destroyed, dialog, &QObject::deleteLater);
    dialog->show();
}

void QtFilePicker::finish(std::vector<fs::path> files) {
    if (auto chosen = std::exchange(chosen_, {})) chosen(std::move(files));
}

}  // namespace fernlatch::menu
