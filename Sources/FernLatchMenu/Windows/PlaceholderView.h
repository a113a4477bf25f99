// A window's content while its real view is not part of the program: one centred line of text on the
// window background, saying what the window will offer, and nothing that could pass for the feature.
#pragma once

#include <QWidget>

namespace fernlatch::menu {

class PlaceholderView : public QWidget {
public:
    explicit PlaceholderView(const QString& message, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace fernlatch::menu
