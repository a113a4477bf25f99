// Plain text in a theme font and colour, the colour following the appearance; and the section-label look.
//
//     auto* title = new ThemeLabel(page.title, themeFont(Theme::pageTitle), Theme::ink);
//     auto* header = new ThemeLabel("General", {}, Theme::inkSecondary);
//     applySectionLabelStyle(*header);   // shows "GENERAL"; header->text() is still "General"
//
// Text is always shown as plain text, never as rich text.
#pragma once

#include <QLabel>

#include "Ostrel/Theme.h"

namespace ostrel {

class ThemeLabel : public QLabel {
    Q_OBJECT
public:
    ThemeLabel(const QString& text, const QFont& font, Color color, QWidget* parent = nullptr);

    void setColor(Color color);
    Color color() const { return color_; }

private:
    void applyColor();

    Color color_;
};

// Theme::sectionLabel with +0.66 letter spacing, shown in upper case, in Theme::inkSecondary.
void applySectionLabelStyle(ThemeLabel& label);

// `text` with its last space between two words made a no-break space, for a wrapped text that holds a name
// of any length: it never ends with one word alone on a line ("…is" / "paired"). A text of one word is
// left as it is.
QString withoutLoneLastWord(const QString& text);

}  // namespace ostrel
