// A small picture of the file manager's "Open With" menu with the program's entry highlighted, beside the
// Open With card of the Shortcuts page: rows "Open With", "Text Editor", the program's icon and name on the
// accent, and "Other Application…", on a 170 × 98 pt menu with a soft shadow. It has no state and takes no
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
