/*
 * Puts the settings window together around an ostrel SettingsShell. pages() gives the sidebar one
 * entry per section. The shell then calls back into the view for four things: the id currently
 * shown, a selection made in the sidebar, the widgets of a page and the header accessory of a
 * page. The environment's SettingsNavigation is the one source of which page is shown. A sidebar
 * click writes to it with selecting_ raised, so the change callback only updates shown_. Any other
 * writer also triggers a shell refresh. Each page request builds new widgets through page().
 */
#include "FernLatchMenu/Windows/Settings/SettingsView.h"

#include <QVBoxLayout>

#include <string>

#include "FernLatchMenu/DesignSystem/Palette.h"
#include "FernLatchMenu/Models/DesktopWords.h"
#include "FernLatchMenu/Windows/Settings/AboutPane.h"
#include "FernLatchMenu/Windows/Settings/DevicesPane.h"
#include "FernLatchMenu/Windows/Settings/GeneralPane.h"
#include "FernLatchMenu/Windows/Settings/ShortcutsPane.h"
#include "FernLatchMenu/Windows/Settings/UpdatesPane.h"
#include "Ostrel/ButtonStyles.h"
#include "Ostrel/SettingsShell.h"
#include "OstrelUpdates/Updater.h"

namespace fernlatch::menu {

namespace {

// The section's raw value, read as Latin-1, is the id the shell passes back to the view. pages()
// also derives the sidebar title from it.
QString identity(SettingsSection section) {
    const std::string_view raw = rawValue(section);
    return QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size()));
}

struct PageLook {
    std::string subtitle;
    const char* symbol;
    ostrel::Color tile;
};

// About has no case of its own. It breaks out of the switch to the final return, which also covers
// any value not listed.
PageLook look(SettingsSection section, const ostrel::updates::Updater& updater) {
    switch (section) {
    case SettingsSection::devices:
        return {"Phones that can send to " + std::string(words::thisComputer) + ", and receive from it.", "iphone",
                Theme::tileDevices};
    case SettingsSection::general:
        return {"Where files go and how FernLatch lets you know.", "slider.horizontal.3", Theme::tileGeneral};
    case SettingsSection::shortcuts:
        return {"Send without opening FernLatch.", "keyboard", Theme::tileShortcuts};
    case SettingsSection::updates:
        // The subtitle depends on whether this updater can install updates; the symbol and tile
        // colour are the same either way.
        return {updater.isAvailable() ? "FernLatch updates itself, quietly."
                                      : "The version you have, and what's new in it.",
                "arrow.down.circle", Theme::tileUpdates};
    case SettingsSection::about:
        break;
    }
    return {"Small apps that mind their own business.", "info.circle", Theme::tileAbout};
}

}  // namespace

SettingsView::SettingsView(const AppEnvironment& environment, QWidget* parent)
    : QWidget(parent), environment_(environment), shown_(environment.settingsNavigation.section.value()) {
    setObjectName(QStringLiteral("settingsView"));
    SettingsNavigation& navigation = environment_.settingsNavigation;
    shell_ = new ostrel::SettingsShell(
        QStringLiteral("FernLatch"), pages(environment_.updater),
        {[this] { return identity(shown_); },
         [this, &navigation](const QString& id) {
             // An id that names no section is ignored, and the navigation keeps its value.
             const std::optional<SettingsSection> section = settingsSection(id.toStdString());
             if (!section) return;
             // The flag is raised only around this write, so the change callback below skips
             // shell_->refresh(); the shell builds the newly selected page on its own.
             selecting_ = true;
             navigation.section = *section;
             selecting_ = false;
         }},
        [this](const QString& id) {
            const std::optional<SettingsSection> section = settingsSection(id.toStdString());
            // An unknown id gets an empty list of widgets.
            return section ? page(*section) : QList<QWidget*>();
        },
        [this](const QString& id) {
            const std::optional<SettingsSection> section = settingsSection(id.toStdString());
            return section ? accessory(*section) : nullptr;
        });
    // The subscription is held in navigation_ for the view's life.
    navigation_ = navigation.section.subscribeToChanges([this](SettingsSection section) {
        shown_ = section;
        // shown_ is assigned before refresh() because the shell reads the page to show through the
        // getter above, which returns identity(shown_).
        if (!selecting_) shell_->refresh();
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(shell_);
}

QList<ostrel::SettingsPage> SettingsView::pages(const ostrel::updates::Updater& updater) {
    QList<ostrel::SettingsPage> list;
    // The order of allSettingsSections is the order of the sidebar.
    for (SettingsSection section : allSettingsSections) {
        const QString id = identity(section);
        const PageLook page = look(section, updater);
        // The title upper-cases only the first character of the id; for example, an id "general"
        // becomes "General".
        list.append({.id = id,
                     .title = id.left(1).toUpper() + id.mid(1),
                     .subtitle = QString::fromStdString(page.subtitle),
                     .symbol = QString::fromLatin1(page.symbol),
                     .tile = page.tile,
                     .showsHeader = true,
                     .startsGroup = false});
    }
    return list;
}

// Each call builds new widgets, so a page shown again starts from fresh state. The panes receive
// references and pointers taken from environment_, the view's own copy.
QList<QWidget*> SettingsView::page(SettingsSection section) {
    switch (section) {
    case SettingsSection::devices:
        return {new DevicesPane(environment_.state, environment_.renames, environment_.clipboard)};
    case SettingsSection::general:
        return {new GeneralPane(environment_.state, environment_.clips, environment_.renames, environment_.clipboard,
                                environment_.loginItem)};
    case SettingsSection::shortcuts:
        return {new ShortcutsPane(environment_.preferences, environment_.keyRoute, environment_.clipboard)};
    case SettingsSection::updates:
        // Updates hands back whatever list UpdatesPane::body builds, which may hold more than one
        // widget.
        return UpdatesPane::body(environment_.updater);
    case SettingsSection::about:
        break;
    }
    // Reached for About and for any unlisted value.
    return {new AboutPane(environment_.reports)};
}

// Only Devices has a header accessory; every other section gets nullptr.
QWidget* SettingsView::accessory(SettingsSection section) {
    if (section != SettingsSection::devices) return nullptr;
    auto* add = new ostrel::StyledButton(QStringLiteral("Add a phone"), ostrel::PrimaryButtonStyle{30, 13});
    add->setObjectName(QStringLiteral("addPhoneButton"));
    add->setSymbol(QStringLiteral("plus"));
    // The lambda captures the router's address rather than this. The connection's context is this,
    // so the lambda is dropped along with the view.
    connect(add, &QAbstractButton::clicked, this, [router = &environment_.router] { router->showWelcome(true); });
    return add;
}

}  // namespace fernlatch::menu
