#include "FernLatchMenu/Windows/Settings/RenameAlert.h"

#include <QLineEdit>

#include <algorithm>
#include <utility>

#include "FernLatchMenu/Services/ShownText.h"
#include "FernLatchMenu/Windows/Settings/SettingsAlert.h"
#include "Ostrel/Theme.h"
#include "Ostrel/ThemePalette.h"

namespace fernlatch::menu {

void renameAlert(const QString& title, const QString& information, const std::string& current,
                 std::function<void(const std::string& name)> onRename) {
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("nameField"));
    field->setFixedSize(260, 24);
    field->setFont(ostrel::themeFont(ostrel::Theme::body));
    field->setPlaceholderText(QString::fromStdString(current));
    ostrel::useThemePalette(field);
    QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString& typed) {
        const QString kept = QString::fromStdString(shownFileName(typed.toStdString()));
        if (kept == typed) return;
        const int cursor = field->cursorPosition() - static_cast<int>(typed.size() - kept.size());
        field->setText(kept);
        field->setCursorPosition(std::max(cursor, 0));
    });
    auto* alert =
        new SettingsAlert(title, information, {{QStringLiteral("Rename")}, {QStringLiteral("Cancel")}}, field);
    alert->present([field, current, onRename = std::move(onRename)](int button) {
        if (button != 0) return;
        const std::string name = shownName(field->text().toStdString());
        if (!name.empty() && name != current) onRename(name);
    });
}

}  // namespace fernlatch::menu
