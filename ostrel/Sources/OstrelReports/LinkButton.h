// A button that looks like a link: its title alone, in the accent colour, without a frame.
//
//     auto* remove = new LinkButton(QStringLiteral("Remove"), calloutFont);
//     connect(remove, &QAbstractButton::clicked, [&] { model->dismissCrash(); });
//
// Pressed it dims; disabled it takes the kit's disabled look. Main thread only.
#pragma once

#include <QAbstractButton>

namespace ostrel::reports {

class LinkButton : public QAbstractButton {
    Q_OBJECT
public:
    LinkButton(const QString& title, const QFont& font, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ostrel::reports
