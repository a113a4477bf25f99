// The running program's icon (QGuiApplication::windowIcon), stretched to a size × size square; an empty
// square when the program has no icon. Hidden from assistive technology.
//
//     layout->addWidget(new AppIconImage(40));
#pragma once

#include <QWidget>

namespace ostrel {

class AppIconImage : public QWidget {
    Q_OBJECT
public:
    explicit AppIconImage(int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ostrel
