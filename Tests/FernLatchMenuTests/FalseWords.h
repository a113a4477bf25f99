// The words false on this desktop (Models/DesktopWords.h) in the program's shown texts.
//
//     expectNoFalseWords(notification.body, "received text");   // fails naming the text and its false words
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <string>

#include "FernLatchMenu/Models/DesktopWords.h"
#include "SupportMenu/MenuTestingNamespace.h"

namespace fernlatch::menu::testing {

// The false words `text` carries, leaving out the phone app's words that a text quotes. Words count whole
// ("Mac" is not in "MacBook"); the key glyphs count wherever they are ("⌘V").
inline QStringList falseWordsIn(QString text) {
    for (std::string_view quoted : words::quotedPhoneTexts) text.remove(words::text(quoted));
    QStringList found;
    for (std::string_view word : words::falseWords) {
        const QString shown = words::text(word);
        const QString edge = shown.front().isLetter() ? QStringLiteral("\\b") : QString();
        if (text.contains(QRegularExpression(edge + QRegularExpression::escape(shown) + edge))) found << shown;
    }
    return found;
}

inline void expectNoFalseWords(const QString& text, const std::string& where) {
    const QStringList found = falseWordsIn(text);
    EXPECT_TRUE(found.isEmpty()) << where << " shows \"" << text.toStdString() << "\" with "
                                 << found.join(QStringLiteral(", ")).toStdString();
}

inline void expectNoFalseWords(const std::string& text, const std::string& where) {
    expectNoFalseWords(QString::fromStdString(text), where);
}

}  // namespace fernlatch::menu::testing
