// The kit's two push buttons: primary (white semibold label on Theme::accent with a glow of the accent
// under it) and secondary (the caller's ink on the caller's tint). Both are `height` pt high, padded 12 pt
// left and right around the label, with corners of radius 7, dimmed while pressed (0.85 and 0.8) and drawn
// at 45 % while disabled.
//
//     auto* add = new StyledButton("Add a phone", PrimaryButtonStyle{30, 13});
//     add->setSymbol("plus");
//     auto* ok = new StyledButton("OK", SecondaryButtonStyle{28, 12, Theme::control, Theme::ink, QFont::Medium});
//     connect(ok, &QAbstractButton::clicked, ...);
#pragma once

#include <QAbstractButton>

#include "Ostrel/Theme.h"

namespace ostrel {

class ShadowBehind;

struct PrimaryButtonStyle {
    int height;
    int fontSize;
};

struct SecondaryButtonStyle {
    int height;
    int fontSize;
    Color tint;
    Color ink;
    QFont::Weight weight;
};

class StyledButton : public QAbstractButton {
    Q_OBJECT
public:
    StyledButton(const QString& text, const PrimaryButtonStyle& style, QWidget* parent = nullptr);
    StyledButton(const QString& text, const SecondaryButtonStyle& style, QWidget* parent = nullptr);

    // A symbol image before the text, as tall as the font size; empty for none.
    void setSymbol(const QString& systemName);
    // A hidden label (symbol and text) is not drawn, while the button keeps its size.
    void setLabelHidden(bool hidden);
    // Whether a disabled button draws dimmed (the default); off, it keeps its full look while it takes no
    // clicks, as a Send button does while its send runs.
    void setDimmedWhenDisabled(bool dimmed);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Look {
        int height;
        QFont font;
        Color fill;
        Color ink;
        qreal pressedOpacity;
    };
    StyledButton(const QString& text, Look look, QWidget* parent);
    qreal opacity() const;  // pressed and disabled looks together

    Look look_;
    QString symbol_;
    bool labelHidden_ = false;
    bool dimmedWhenDisabled_ = true;
    ShadowBehind* glow_ = nullptr;
};

}  // namespace ostrel
