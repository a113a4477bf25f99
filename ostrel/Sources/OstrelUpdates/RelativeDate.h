// A date in words relative to now, as the platform's relative formatter (ICU) words it in the user's
// language: named forms where there are some ("now", "yesterday", "last week", "tomorrow"; "gestern"),
// full unit names otherwise ("5 minutes ago", "in 2 hours"; "vor 5 Minuten"). A language ICU has no words
// for gets the English ones. The unit is the largest that the distance fills at least once.
//
//     statusLine += " · checked " + relativeDateText(*updater.lastChecked(), QDateTime::currentDateTimeUtc());
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace ostrel::updates {

// `locale` is the program's (the user's, unless the program set another) when not given.
QString relativeDateText(const QDateTime& date, const QDateTime& now, const QLocale& locale = QLocale());

}  // namespace ostrel::updates
