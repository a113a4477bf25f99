#include "FernLatchMenu/Services/ShownText.h"

#include <QChar>
#include <QString>

#include "Platform/UnicodeText.h"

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
    const std::string spaced = shownFileName(name);
    std::string joined;
    bool inSpace = false;
    for (const char c : spaced) {
        if (c == ' ') {
            inSpace = true;
            continue;
        }
        if (inSpace && !joined.empty()) joined += ' ';
        inSpace = false;
        joined += c;
    }
    std::string cut = platform::characterPrefix(joined, nameLimit, nameByteLimit);
    if (cut.ends_with(' ')) cut.pop_back();  // the cut fell after a space
    return cut;
}

}  // namespace fernlatch::menu
