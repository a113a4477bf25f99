// Helpers of the design system's ui tests: the kit's rendering and colour checks under one name, what
// assistive technology reads from a widget, and how a tool tip reads once Qt has rendered it.
//
//     using namespace testing;
//     AppearanceScope dark(Appearance::dark);
//     EXPECT_EQ(accessibleText(tile->mainButton(), QAccessible::Name), "Pixel 8, Android 14, selected");
//     EXPECT_EQ(shownToolTip(*button), "Remove <b>Pixel</b>");
#pragma once

#include <QAccessible>
#include <QTextDocument>
#include <QWidget>

#include "OstrelTests/ColourChecks.h"
#include "OstrelTests/KitRendering.h"

namespace fernlatch::menu::testing {

using ostrel::testing::AppearanceScope;
using ostrel::testing::blend;
using ostrel::testing::expectColour;
using ostrel::testing::expectNear;
using ostrel::testing::galleryFolder;
using ostrel::testing::layOut;
using ostrel::testing::MotionScope;
using ostrel::testing::pixelAt;
using ostrel::testing::renderAt;
using ostrel::testing::rgb;
using platform::Appearance;

inline QAccessibleInterface* accessible(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget);
}

inline QString accessibleText(QWidget* widget, QAccessible::Text kind) {
    return accessible(widget)->text(kind);
}

// The tool tip as a reader sees it, after Qt's guess between plain and rich text.
inline QString shownToolTip(const QWidget& widget) {
    const QString tip = widget.toolTip();
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

}  // namespace fernlatch::menu::testing
