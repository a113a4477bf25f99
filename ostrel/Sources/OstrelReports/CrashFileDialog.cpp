#include "OstrelReports/CrashFileDialog.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>

namespace ostrel::reports {

namespace fs = std::filesystem;

std::optional<fs::path> chooseCrashFile(const CrashFileRequest& request) {
    // The file dialog has no place for a message, so it is embedded in a dialog of ours below one.
    QDialog panel(QApplication::activeWindow());
    panel.setWindowTitle(QString::fromStdString(request.title));
    auto* layout = new QVBoxLayout(&panel);
    auto* message = new QLabel(QString::fromStdString(request.message));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    layout->addWidget(message);

    auto* files = new QFileDialog(&panel);
    files->setWindowFlags(Qt::Widget);  // a dialog is made a window whatever flags it is given
    files->setOption(QFileDialog::DontUseNativeDialog);
    files->setFileMode(QFileDialog::ExistingFile);
    files->setAcceptMode(QFileDialog::AcceptOpen);
    QStringList patterns;
    for (const std::string& pattern : request.patterns) patterns << QString::fromStdString(pattern);
    files->setNameFilter(patterns.join(QLatin1Char(' ')));
    std::error_code error;
    if (request.startFolder && fs::is_directory(*request.startFolder, error)) {
        files->setDirectory(QFile::decodeName(QByteArray::fromStdString(request.startFolder->string())));
    }
    layout->addWidget(files);
    files->show();  // a dialog starts hidden, also as a child
    // The file dialog keeps its own margins; the message lines up with them.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QMargins inner = files->layout()->contentsMargins();
    message->setContentsMargins(inner.left(), inner.top(), inner.right(), 0);
    QObject::connect(files, &QDialog::finished, &panel, &QDialog::done);

    if (panel.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = files->selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return fs::path(QFile::encodeName(chosen.front()).toStdString());
}

}  // namespace ostrel::reports
