// The order of version texts: runs of ASCII digits compare as numbers, everything else character by
// character, so "1.10" is newer than "1.9"; a text that goes on where an equal one ends is the newer
// ("2.0.1" after "2.0").
//
//     if (compareVersions(offered, running) > 0) offer(offered);
//
// Digit runs equal in value are equal whatever their leading zeros ("1.01" and "1.1" compare equal).
#pragma once

#include <QStringView>

namespace ostrel::updates {

// Negative when `a` is older than `b`, 0 when they compare equal, positive when `a` is newer.
int compareVersions(QStringView a, QStringView b);

}  // namespace ostrel::updates
