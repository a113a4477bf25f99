// A filled circle, with a white symbol in its middle when given one: the status dot of the popover's
// header and the check mark of a finished send.
//
//     auto* dot = new Disc(7, [this] { return statusColor(); });
//     auto* done = new Disc(30, [] { return Theme::success.resolved(); }, "checkmark", 13);
//
// The fill is asked for at every paint, so it follows the appearance and whatever it reflects; call
// update() when that changes. Hidden from assistive technology. Main thread only.
#pragma once

#include <QWidget>

#include <functional>

namespace fernlatch::menu {

class Disc : public QWidget {
    Q_OBJECT
public:
    Disc(int side, std::function<QColor()> fill, const QString& systemName = {}, qreal symbolSide = 0,
         QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<QColor()> fill_;
    QString systemName_;
    qreal symbolSide_;
};

}  // namespace fernlatch::menu
