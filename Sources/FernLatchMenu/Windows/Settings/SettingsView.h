// The settings window's content: the kit's settings shell with the five pages (Devices, General,
// Shortcuts, Updates, About) in that order, each with its title and subtitle, and "Add a phone" in the
// header of Devices, which opens the welcome window past its intro.
//
//     auto view = std::make_unique<SettingsView>(delegate.environment());
//
// The page shown is the environment's SettingsNavigation: a click in the sidebar sets it, and setting it
// elsewhere (AppRouter::showSettings) shows that page at once. Each time a page is shown it is made anew,
// so its view state (an open phone row, a shortcut being recorded) starts afresh. Main thread only; the
// environment's objects must outlive the view.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

#include "FernLatchMenu/Environment/AppEnvironment.h"
#include "FernLatchMenu/Environment/SettingsNavigation.h"
#include "FernLatchMenu/Models/Observable.h"

namespace ostrel {
class SettingsShell;
struct SettingsPage;
}  // namespace ostrel

namespace fernlatch::menu {

class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(const AppEnvironment& environment, QWidget* parent = nullptr);

    // The sidebar's entries, one per section in order: the title is the identity with a capital first
    // letter. The Updates page promises self-updates only where `updater` can make them.
    static QList<ostrel::SettingsPage> pages(const ostrel::updates::Updater& updater);

    ostrel::SettingsShell* shell() const { return shell_; }

private:
    QList<QWidget*> page(SettingsSection section);
    QWidget* accessory(SettingsSection section);

    AppEnvironment environment_;
    ostrel::SettingsShell* shell_;
    // What the navigation holds; its observers are told before it stores a new value, and the shell
    // reads the page to show from here.
    SettingsSection shown_;
    bool selecting_ = false;  // the sidebar is writing the navigation: the shell builds the page itself
    Subscription navigation_;
};

}  // namespace fernlatch::menu
