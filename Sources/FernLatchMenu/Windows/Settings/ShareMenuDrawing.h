// A small picture of a file's right-click menu in the file manager with the share helper's item highlighted,
// beside the menu card of the Shortcuts page: rows "Open", "Copy", the program's icon and the item's name
// on the accent, and "Properties", on a 170 × 98 pt menu with a soft shadow. It has no state and takes no
// input; the highlighted text stays white in both appearances. Main thread only.
#pragma once

#include <QStringList>
#include <QWidget>

namespace fernlatch::menu {

class ShareMenuDrawing : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize size{170, 98};

    explicit ShareMenuDrawing(QWidget* parent = nullptr);

    // The rows' texts from the top, the program's own among them.
    static QStringList rows();

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace fernlatch::menu
