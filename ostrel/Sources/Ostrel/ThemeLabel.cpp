/*
 * A QLabel that keeps a colour token and writes it into its WindowText palette entry at
 * construction, on setColor and on every appearance change. Also a section-label style and a
 * helper that joins the last word of a text to the one before it.
 */
#include "Ostrel/ThemeLabel.h"

namespace ostrel {

using fernlatch::platform::AppearanceProvider;

ThemeLabel::ThemeLabel(const QString& text, const QFont& font, Color color, QWidget* parent)
    : QLabel(text, parent), color_(color) {
    setTextFormat(Qt::PlainText);
    // Fixed, so that a label inside a button does not take the button's text role.
    setForegroundRole(QPalette::WindowText);
    setFont(font);
    applyColor();
    connect(&AppearanceProvider::shared(), &AppearanceProvider::changed, this, &ThemeLabel::applyColor);
}

void ThemeLabel::setColor(Color color) {
    color_ = color;
    applyColor();
}

void ThemeLabel::applyColor() {
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, color_.resolved());
    setPalette(colours);
}

void applySectionLabelStyle(ThemeLabel& label) {
    QFont sectionFont = themeFont(Theme::sectionLabel);
    sectionFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.66);
    sectionFont.setCapitalization(QFont::AllUppercase);
    label.setFont(sectionFont);
    label.setColor(Theme::inkSecondary);
}

QString withoutLoneLastWord(const QString& text) {
    const QString trimmed = text.trimmed();
    const qsizetype last = trimmed.lastIndexOf(QLatin1Char(' '));
    // A trimmed text with no space is one word and is returned unchanged.
    if (last <= 0) return text;
    QString joined = text;
    // The index in the trimmed text is shifted by where it starts in the text, so leading spaces
    // are kept: in "  a b" the space lies at 3.
    joined[text.indexOf(trimmed) + last] = QChar(0x00A0);
    return joined;
}

}  // namespace ostrel
