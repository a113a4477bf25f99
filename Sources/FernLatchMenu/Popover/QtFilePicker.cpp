#include "FernLatchMenu/Popover/QtFilePicker.h"

#include <QFileDialog>

namespace fernlatch::menu {

std::vector<std::filesystem::path> QtFilePicker::chooseFiles(const std::optional<std::filesystem::path>& folder) {
    QFileDialog dialog;
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, "Send");
    if (folder) dialog.setDirectory(QString::fromStdString(folder->string()));
    std::vector<std::filesystem::path> chosen;
    if (dialog.exec() != QDialog::Accepted) return chosen;
    for (const QString& file : dialog.selectedFiles()) chosen.emplace_back(file.toStdString());
    return chosen;
}

}  // namespace fernlatch::menu
