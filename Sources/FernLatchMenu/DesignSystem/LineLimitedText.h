// Plain text wrapped to the widget's width and cut after a number of lines, the last of those ending in
// "…" when text remains; as tall as the lines it shows: a notice card's message, a failed send's reason.
//
//     auto* reason = new LineLimitedText(message, themeFont(Theme::meta), Theme::danger, 2);
//
// The colour is resolved when drawn and multiplied by `opacity`. Its accessible name is the whole text.
// Main thread only.
#pragma once

#include <QStringList>
#include <QWidget>

#include "Ostrel/Theme.h"

namespace fernlatch::menu {

class LineLimitedText : public QWidget {
    Q_OBJECT
public:
    LineLimitedText(const QString& text, const QFont& font, ostrel::Color color, int maxLines, qreal opacity = 1.0,
                    QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    // The lines drawn at a width, and at the present one.
    QStringList lines(int width) const;
    QStringList shownLines() const { return lines(width()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    // One line: the height for a width comes from heightForWidth, which layouts ask with the real width.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    ostrel::Color color_;
    int maxLines_;
    qreal opacity_;
};

}  // namespace fernlatch::menu
