// The desktop's words in what the program's windows show: every text of a widget tree as a user sees or
// hears it, none of which may carry a word false on this desktop (FernLatchMenuTests/FalseWords.h).
//
//     expectNoFalseWords(*window, "settings-devices");      // fails once for each text with a false word
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>

#include "FernLatchMenu/Windows/Settings/ShareMenuDrawing.h"
#include "FernLatchMenuTests/FalseWords.h"
#include "SupportMenu/MenuTestingNamespace.h"

namespace fernlatch::menu::testing {

// Every text the tree under `root` shows or reads out: labels, buttons, fields' texts and placeholders,
// names and descriptions for assistive technology, tool tips, window titles, and the rows of the drawn
// menu.
inline QStringList shownTexts(const QWidget& root) {
    QStringList texts;
    QList<const QWidget*> widgets{&root};
    for (const QWidget* child : root.findChildren<QWidget*>()) widgets << child;
    for (const QWidget* widget : widgets) {
        texts << widget->accessibleName() << widget->accessibleDescription() << widget->toolTip()
              << widget->windowTitle();
        if (const auto* label = qobject_cast<const QLabel*>(widget)) texts << label->text();
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) texts << button->text();
        if (const auto* field = qobject_cast<const QLineEdit*>(widget))
            texts << field->text() << field->placeholderText();
        if (const auto* editor = qobject_cast<const QTextEdit*>(widget)) texts << editor->placeholderText();
        if (const auto* editor = qobject_cast<const QPlainTextEdit*>(widget)) texts << editor->placeholderText();
        if (qobject_cast<const ShareMenuDrawing*>(widget) != nullptr) texts << ShareMenuDrawing::rows();
    }
    texts.removeAll(QString());
    texts.removeDuplicates();
    return texts;
}

inline void expectNoFalseWords(const QWidget& root, const std::string& where) {
    for (const QString& text : shownTexts(root)) expectNoFalseWords(text, where);
}

}  // namespace fernlatch::menu::testing
