// A button drawn as a link: its title in the accent colour, no frame, the pointing hand over it.
//
//     auto* history = new LinkButton("Version History", themeFont(Theme::caption));
//     connect(history, &QAbstractButton::clicked, this, &NotesSection::showHistory);
//
// Dimmed while pressed and, with the kit's look, while disabled. The title is plain text.
#pragma once

#include <QAbstractButton>

namespace ostrel::updates {

class LinkButton : public QAbstractButton {
    Q_OBJECT
public:
    LinkButton(const QString& title, const QFont& font, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ostrel::updates
