// The settings window's About page: a card with the program's icon, name, tagline and version and three
// buttons (the product's web page, the problem-report window, the acknowledgements), and a footer line
// with the maker's notice. The updates module's own About view is not used here.
//
//     auto* about = new AboutPane(reports);
//
// The version is the updater's appVersion(), read when the page is made ("–" without one). The
// acknowledgements (texts::acknowledgements) show in an alert presented as SettingsAlert presents it.
// Main thread only; the report service must outlive the page.
#pragma once

#include <QWidget>

namespace ostrel::reports {
class Reports;
}

namespace fernlatch::menu {

class AboutPane : public QWidget {
    Q_OBJECT
public:
    explicit AboutPane(ostrel::reports::Reports& reports, QWidget* parent = nullptr);

    static void showAcknowledgements();
};

}  // namespace fernlatch::menu
