/*
 * Passes the size and weight straight to the kit's themeFont.
 */
#include "Share/ShareFonts.h"

#include "Ostrel/Theme.h"

namespace fernlatch::share {

QFont shareFont(qreal size, QFont::Weight weight) {
    return ostrel::themeFont(size, weight);
}

}  // namespace fernlatch::share
