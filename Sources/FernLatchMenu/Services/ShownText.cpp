#include "FernLatchMenu/Services/ShownText.h"

#include <QChar>
#include <QString>

#include "FernLatchMenu/Services/PeerSync.h"

namespace fernlatch::menu {

namespace {

bool changesDirection(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string shownFileName(std::string_view name) {
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    QString shown;
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isSpace(c)) {
            shown += QLatin1Char(' ');
        } else if (QChar::category(c) != QChar::Other_Control && !changesDirection(c)) {
            shown += QString::fromUcs4(&c, 1);
        }
    }
    return shown.toStdString();
}

std::string shownName(std::string_view name) {
    return PeerSync::clean(shownFileName(name));
}

}  // namespace fernlatch::menu
