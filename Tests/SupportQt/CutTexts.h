// Labels that show less than their text, for tests that a layout leaves every text the room it needs (longer
// words, a larger desktop font, a longer key name):
//
//     EXPECT_EQ(cutTexts(window), QStringList()) << "cut or squeezed";
//
// A label on one line is cut when it is narrower or lower than its text; a label that wraps is cut when it is lower
// than its lines at its width. Labels shown elided on purpose (the kit's ElidedLabel) are no QLabel and are
// left alone. Header only. Main thread only.
#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace fernlatch::testing {

inline QStringList cutTexts(const QWidget& root) {
    QStringList cut;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&root) || label->text().isEmpty()) continue;
        const QSize needed = label->sizeHint();
        const bool fits = label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                            : needed.width() <= label->width() && needed.height() <= label->height();
        if (!fits) cut << label->text();
    }
    return cut;
}

}  // namespace fernlatch::testing
