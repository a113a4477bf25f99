// Text whose digits each take the width of the widest digit, so that a number that changes ("Downloading
// 9%", "Downloading 45%") or differs ("Version 1.1", "Version 8.8") moves nothing after it and does not
// resize what holds it: what a font's tabular-figures feature gives, for any font, since the toolkit here
// cannot ask a font for one of its features.
//
//     auto* label = new TabularDigitsLabel("Downloading 45%", themeFont(12, QFont::DemiBold), Color::fixed(0xFFFFFF));
//
// The label is a ThemeLabel in all else: plain text, one line, its colour following the appearance.
#pragma once

#include <QString>

#include <functional>
#include <vector>

#include "Ostrel/ThemeLabel.h"

namespace ostrel::updates {

// A piece of the text placed on its line: a single digit centred in a cell `width` wide, or a run of
// other characters starting at `x`.
struct TextRun {
    QString text;
    qreal x;
    qreal width;
    bool digit;

    bool operator==(const TextRun&) const = default;
};

// Places `text` with every ASCII digit in a cell as wide as the widest digit by `advance`, which measures
// a piece of text in the font that will draw it.
std::vector<TextRun> tabularRuns(const QString& text, const std::function<qreal(const QString&)>& advance);

class TabularDigitsLabel : public ostrel::ThemeLabel {
    Q_OBJECT
public:
    TabularDigitsLabel(const QString& text, const QFont& font, Color color, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<TextRun> runs() const;
};

}  // namespace ostrel::updates
