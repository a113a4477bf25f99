/*
 * Formats a byte count: exact below 1000, else in the first unit from KB to PB whose rounded value
 * stays under 1000. The number has that unit's decimals and the locale's mark, with trailing zeros
 * trimmed.
 */
#include "FernLatchMenu/Models/FileSize.h"

#include <QLocale>
#include <QString>

#include <array>
#include <cmath>

namespace fernlatch::menu {

namespace {

struct Unit {
    const char* name;
    int decimals;
};

constexpr std::array<Unit, 5> units = {{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}}};

QString withoutTrailingZeros(QString number, const QLocale& locale) {
    const QString mark = locale.decimalPoint();
    // Without a decimal mark the zeros belong to a whole number, such as "100" KB, and must stay.
    if (!number.contains(mark)) return number;
    while (number.endsWith(QLatin1Char('0'))) number.chop(1);
    if (number.endsWith(mark)) number.chop(mark.size());
    return number;
}

}  // namespace

std::string fileSizeText(std::int64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    QLocale locale;
    // With grouping left out, the largest int64, 9223372036854775807 bytes, reads "9223.37 PB"
    // with no group separator.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    double value = static_cast<double>(bytes) / 1000.0;
    for (std::size_t index = 0;; ++index) {
        const Unit& unit = units[index];
        const double scale = std::pow(10.0, unit.decimals);
        const double rounded = std::round(value * scale) / scale;
        // Rounding comes before the test, so 999,999 bytes is 999.999 KB, which rounds to 1000; it
        // becomes 0.999999 MB, rounds to 1.0 and reads "1 MB".
        if (rounded < 1000.0 || index + 1 == units.size()) {
            const QString number = withoutTrailingZeros(locale.toString(rounded, 'f', unit.decimals), locale);
            return number.toStdString() + " " + unit.name;
        }
        value /= 1000.0;
    }
}

}  // namespace fernlatch::menu
