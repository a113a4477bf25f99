// A date in words relative to now, as the platform's relative formatter (ICU) words it in English: named
// forms where there are some ("now", "yesterday", "last week", "tomorrow"), full unit names otherwise
// ("5 minutes ago", "in 2 hours"). The unit is the largest that the distance fills at least once.
//
//     statusLine += " · checked " + relativeDateText(*updater.lastChecked(), QDateTime::currentDateTimeUtc());
#pragma once

#include <QDateTime>
#include <QString>

namespace ostrel::updates {

QString relativeDateText(const QDateTime& date, const QDateTime& now);

}  // namespace ostrel::updates
