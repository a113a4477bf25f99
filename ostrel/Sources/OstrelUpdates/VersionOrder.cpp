#include "OstrelUpdates/VersionOrder.h"

namespace ostrel::updates {
namespace {

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// The digit run that starts at `at`, without its leading zeros; `at` moves past the whole run.
QStringView digitRun(QStringView text, qsizetype& at) {
    while (at < text.size() && text[at] == u'0') ++at;
    const qsizetype start = at;
    while (at < text.size() && isDigit(text[at])) ++at;
    return text.mid(start, at - start);
}

int sign(qsizetype value) {
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

}  // namespace

int compareVersions(QStringView a, QStringView b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const QStringView left = digitRun(a, i);
            const QStringView right = digitRun(b, j);
            // Without leading zeros the longer run is the larger number.
            if (left.size() != right.size()) return sign(left.size() - right.size());
            if (const int order = left.compare(right); order != 0) return sign(order);
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    return sign((a.size() - i) - (b.size() - j));
}

}  // namespace ostrel::updates
