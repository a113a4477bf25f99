// The system interface font at a size in points that may have a half (13.5, 11.5), as the share views
// ask for it.
//
//     label->setFont(shareFont(13.5, QFont::Medium));
//
// The views were drawn with the rounded design of the system font for some labels; Linux desktops have no
// such design, so those labels take the plain system font of the same size and weight, as the design
// allows. Whole sizes are exactly the kit's themeFont. Main thread.
#pragma once

#include <QFont>

namespace fernlatch::share {

QFont shareFont(qreal size, QFont::Weight weight);

}  // namespace fernlatch::share
