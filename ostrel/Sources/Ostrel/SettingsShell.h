// The frame of a settings window: a 214 pt sidebar (program icon, name, "Settings", one row per page,
// the version line at its foot), a hairline, and the selected page under an optional header.
//
//     SettingsShell::setMainBundleInfo(BundleInfo{"1.4", "27"});   // once at start, to show other than
//                                                                  // the generated version constants
//     auto* shell = new SettingsShell("FernLatch", pages,
//         {[&] { return nav.section; }, [&](const QString& id) { nav.section = id; }},
//         [](const QString& id) { return QList<QWidget*>{makePane(id)}; },
//         [](const QString& id) { return id == "devices" ? addPhoneButton() : nullptr; });
//     nav.onChange = [shell] { shell->refresh(); };   // the caller changed the selection itself
//
// The shell keeps no selection of its own: it reads the caller's binding at each build and writes it when
// a row is clicked (then builds again). Each build asks the builders anew for the selected page's widgets
// and accessory, with the selection value, and owns what they return until the next build deletes it.
// Page widgets of a page with a header, or of a selection that matches no page, are stacked 18 pt apart
// in a vertical scroll view, whose scroll bar shows while the page is taller than the window; those of a
// page without a header are centred with 32 pt around them.
// Main thread only.
#pragma once

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "Ostrel/Theme.h"

class QVBoxLayout;

namespace ostrel {

struct SettingsPage {
    QString id;
    QString title;     // sidebar row and page header, shown unchanged
    QString subtitle;  // second line of the page header
    QString symbol;    // symbol image of the row's icon tile
    Color tile;
    bool showsHeader;  // the page shows its header and scrolls
    bool startsGroup;  // 12 pt of extra space above the row (never above the first page's)
};

// What the program says about itself; either part may be missing.
struct BundleInfo {
    std::optional<QString> shortVersion;
    std::optional<QString> build;
};

class SettingsShell : public QWidget {
    Q_OBJECT
public:
    struct Selection {
        std::function<QString()> get;
        std::function<void(const QString&)> set;
    };
    using PageBuilder = std::function<QList<QWidget*>(const QString& selection)>;
    // May return null for no accessory.
    using AccessoryBuilder = std::function<QWidget*(const QString& selection)>;

    static constexpr int sidebarWidth = 214;

    SettingsShell(const QString& appName, QList<SettingsPage> pages, Selection selection, PageBuilder page,
                  AccessoryBuilder accessory = {}, QWidget* parent = nullptr);

    QString selection() const;
    // Writes through the binding, then builds again.
    void setSelection(const QString& id);
    // Builds again from the binding's current value.
    void refresh();

    // "Version 1.4 (27)"; without a build, or with a build equal to the short version, "Version 1.4";
    // a missing short version reads "–". Read from the main bundle info at each call.
    static QString versionLine();
    // The program's own info: generatedBundleInfo() until the program sets its own, once at start; none
    // reads as "Version –".
    static void setMainBundleInfo(std::optional<BundleInfo> info);
    static std::optional<BundleInfo> mainBundleInfo();
    // The version constants CMake generated from the project's version (Platform/AppIdentity.h); no
    // build when the version has no fourth part.
    static BundleInfo generatedBundleInfo();

private:
    class PageRow;

    QWidget* buildSidebar(const QString& appName);
    QWidget* buildHeader(const SettingsPage& page, const QString& selection);
    QWidget* buildBody(const SettingsPage* page, const QString& selection);

    QList<SettingsPage> pages_;
    Selection selection_;
    PageBuilder page_;
    AccessoryBuilder accessory_;
    std::vector<PageRow*> rows_;
    QVBoxLayout* content_ = nullptr;
    QWidget* header_ = nullptr;
    QWidget* body_ = nullptr;
};

}  // namespace ostrel
