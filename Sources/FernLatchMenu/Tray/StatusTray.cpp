/*
 * Builds and runs the tray shell: build() makes the status menu and the popover, then either shows
 * the icon at once or leaves a TrayHostWatch to show it when a tray turns up.
 * installMenusAndHotkeys() then registers the popover and clipboard hot keys and, through the
 * KeyRoute when there is one, decides when the no-tray notice goes out. The noTrayToTell_ flag
 * links the two steps: only build() sets it, so the notice can go out at most once, only if
 * build() ran first, and not at all if a tray came before it. Hot-key callbacks and the presses
 * caught by the application-wide event filter are posted to the main queue and reach the shell
 * through a QPointer, so a press handled after the shell is gone does nothing.
 */
#include "FernLatchMenu/Tray/StatusTray.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QSystemTrayIcon>

#include <string>
#include <utility>

#include "DesktopPlatform/KeyCodes.h"
#include "DesktopPlatform/MainQueue.h"
#include "FernLatchMenu/Models/KeyCommands.h"
#include "FernLatchMenu/Tray/StatusIcon.h"
#include "FernLatchMenu/Tray/TrayHostWatch.h"
#include "OstrelReports/Reports.h"
#include "OstrelUpdates/Updater.h"
#include "Platform/Log.h"

namespace fernlatch::menu {

namespace {

// A function-local static, made on first use, so every caller shares one "app" logger.
const platform::Logger& appLog() {
    static const platform::Logger logger("app");
    return logger;
}

// A hot key's press, handled on a later turn of the event loop while the shell lives.
std::function<void()> later(StatusTray* tray, void (StatusTray::*action)()) {
    // The QPointer turns null once the shell is destroyed, so the posted work checks it instead of
    // calling through a dangling pointer.
    const QPointer self(tray);
    // The returned callable only posts, so the action runs on a later event-loop turn rather than
    // inside the hot-key or key-event dispatch that called it.
    return [self, action] {
        platform::MainQueue::post([self, action] {
            if (auto* shell = self.data()) (shell->*action)();
        });
    };
}

// The popover key's press, or the desktop's request with its activation token, likewise.
std::function<void(const QString&)> toggleLater(StatusTray* tray) {
    const QPointer self(tray);
    return [self](const QString& activationToken) {
        platform::MainQueue::post([self, activationToken] {
            if (auto* shell = self.data()) shell->togglePopover(activationToken);
        });
    };
}

// The key press in the program's own windows is that combination (the key's place, whatever the locks).
bool isCombination(const QKeyEvent& event, const HotkeyCombo& combo) {
    const auto keyCode = platform::keyCodeForKeysym(event.nativeVirtualKey());
    return keyCode == combo.keyCode && platform::maskForX11Modifiers(event.nativeModifiers()) == combo.modifiers;
}

}  // namespace

StatusTray::StatusTray(const AppEnvironment& environment, Services services)
    : environment_(environment), services_(std::move(services)) {}

StatusTray::~StatusTray() = default;

void StatusTray::build() {
    statusMenu_ = std::make_unique<QMenu>();
    // Built anew each time it opens, so that it follows the updater.
    connect(statusMenu_.get(), &QMenu::aboutToShow, this, [this] {
        // Closing the popover before refilling the menu keeps the two from being open together.
        closePopover();
        fillStatusMenu();
    });
    fillStatusMenu();

    // The view is moved into the host, so afterwards content_ keeps only the model and the drop
    // rules.
    content_ = services_.makeContent(environment_, *this);
    popover_ = std::make_unique<PopoverHost>(std::move(content_.view));
    // The filter sees key presses for every object in the application; eventFilter acts on them
    // only while the popover is visible.
    QCoreApplication::instance()->installEventFilter(this);

    // With a tray already present, noTrayToTell_ stays false and tellNoTray later returns at once.
    if (TrayHostWatch::present(QDBusConnection::sessionBus())) {
        showIcon();
        return;
    }
    // Told once the popover key is known to be bound or not (installMenusAndHotkeys).
    noTrayToTell_ = true;
    // Parented to the shell, the watch goes with it, or deletes itself after it fired, so nothing
    // here holds it.
    new TrayHostWatch(
        QDBusConnection::sessionBus(),
        [this] {
            appLog().info("a tray appeared: the icon is shown");
            // Clearing the flag here means a tray that comes before the hot-key route settles
            // suppresses the notice.
            noTrayToTell_ = false;
            showIcon();
        },
        this);
}

std::string StatusTray::noTrayBody(const std::optional<std::string>& popoverKey, std::string_view currentDesktops) {
    std::string body =
        popoverKey ? "This desktop has no tray to show it in. Press " + *popoverKey + " to open FernLatch."
                   : "This desktop has no tray to show it in. Run " +
                         keyCommands::commandLine(keyCommands::popoverOption).toStdString() + " to open FernLatch.";
    // For example "ubuntu:GNOME" splits into two entries and matches case-insensitively, so the
    // hint is appended; an empty value gives one empty entry and no hint.
    const QStringList desktops = QString::fromUtf8(currentDesktops).split(QLatin1Char(':'));
    if (desktops.contains(QStringLiteral("GNOME"), Qt::CaseInsensitive)) body += " " + std::string(gnomeTrayHint);
    return body;
}

void StatusTray::tellNoTray(const std::optional<QString>& popoverTrigger) {
    // std::exchange reads and clears the flag in one step, so later route updates or a repeated
    // install return here.
    if (!std::exchange(noTrayToTell_, false)) return;
    std::optional<std::string> key;
    // An empty trigger counts as no key, so the body names the command instead.
    if (popoverTrigger && !popoverTrigger->isEmpty()) key = popoverTrigger->toStdString();
    appLog().info("no tray on this desktop: the icon waits for one; " +
                  (key ? *key + " opens the popover" : std::string("no key opens the popover")));
    if (services_.notifier != nullptr) {
        services_.notifier->message(std::string(noTrayTitle),
                                    noTrayBody(key, qEnvironmentVariable("XDG_CURRENT_DESKTOP").toStdString()));
    }
}

void StatusTray::showIcon() {
    // The tray icon exists only from here on; until then iconGeometry gives an empty rectangle and
    // the status menu opens at the pointer.
    trayIcon_ = std::make_unique<QSystemTrayIcon>(statusIcon());
    trayIcon_->setToolTip(QStringLiteral("FernLatch"));
    // statusMenu_ keeps owning the menu; the tray icon only shows it.
    trayIcon_->setContextMenu(statusMenu_.get());
    connect(trayIcon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain activation acts here; double and middle clicks are ignored.
        if (reason != QSystemTrayIcon::Trigger) return;
        if (QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier)) {
            showStatusMenu();
        } else {
            // A click brings no activation token from the desktop, so the token is empty.
            togglePopover({});
        }
    });
    trayIcon_->show();
}

bool StatusTray::eventFilter(QObject*, QEvent* event) {
    // Returning false lets every other event through untouched.
    if (event->type() != QEvent::KeyPress || !popover_ || !popover_->isVisible()) return false;
    const auto& key = static_cast<const QKeyEvent&>(*event);
    if (isCombination(key, popoverHotkey)) {
        // Returning true consumes the press, so the popover's widgets never see it, and the toggle
        // runs later like the global key's.
        toggleLater(this)({});
        return true;
    }
    // clipCombo_ is set only when the key was registered, so an unregistered combination passes on
    // to the popover.
    if (clipCombo_ && isCombination(key, *clipCombo_)) {
        later(this, &StatusTray::sendClipboard)();
        return true;
    }
    return false;
}

void StatusTray::sendClipboard() {
    if (services_.clipboardHotkey != nullptr) services_.clipboardHotkey->press();
}

void StatusTray::fillStatusMenu() {
    // Cleared and refilled on each opening, so "Check for Updates…" follows the updater's
    // availability at that moment.
    statusMenu_->clear();
    QAction* settings = statusMenu_->addAction(QStringLiteral("Settings…"), this,
                                               [this] { environment_.router.showSettings(std::nullopt); });
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    if (environment_.updater.isAvailable()) {
        statusMenu_->addAction(QStringLiteral("Check for Updates…"), this, [this] { environment_.updater.checkNow(); });
    }
    statusMenu_->addAction(QStringLiteral("Report a Problem…"), this, [this] { environment_.reports.showWindow(); });
    statusMenu_->addSeparator();
    QAction* quit = statusMenu_->addAction(QStringLiteral("Quit FernLatch"), qApp, &QCoreApplication::quit);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
}

QRect StatusTray::iconGeometry() const {
    // Empty until showIcon made the icon, and also whenever the tray reports no geometry.
    return trayIcon_ ? trayIcon_->geometry() : QRect();
}

void StatusTray::togglePopover(const QString& activationToken) {
    // popover_ is null before build(), so a toggle that early does nothing.
    if (!popover_) return;
    if (popover_->isVisible()) {
        popover_->close();
    } else {
        showPopover(activationToken);
    }
}

void StatusTray::showPopover(const QString& activationToken) {
    if (popover_) popover_->showAt(iconGeometry(), activationToken);
}

void StatusTray::showStatusMenu() {
    if (!statusMenu_) return;
    const QRect icon = iconGeometry();
    statusMenu_->popup(icon.isEmpty() ? QCursor::pos() : icon.bottomLeft());
}

void StatusTray::closePopover() {
    if (popover_ && popover_->isVisible()) popover_->close();
}

void StatusTray::setPopoverPinned(bool pinned) {
    if (popover_) popover_->setPinned(pinned);
}

void StatusTray::showPopoverForDrop() {
    showPopover();
}

void StatusTray::showClips() {
    // The tab is switched on the model before showing, so the popover opens on the clips.
    if (content_.model) content_.model->tab = PopoverControl::Tab::clips;
    showPopover();
}

void StatusTray::installMenusAndHotkeys() {
    // registerHotkey yields an id on success and nothing on failure; only whether it succeeded is
    // kept.
    const bool registered = hotkeys_
                                .registerHotkey(popoverHotkey.keyCode, popoverHotkey.modifiers,
                                                [toggle = toggleLater(this)] { toggle({}); })
                                .has_value();
    appLog().info("hotkey " + popoverHotkey.text() + " registered=" + (registered ? "true" : "false"));
    registerClipHotkey(environment_.preferences.clipHotkey.value());
    KeyRoute* route = environment_.keyRoute;
    // Without a route the notice goes out now, naming the key only if it was registered.
    if (route == nullptr) {
        tellNoTray(registered ? std::optional(QString::fromStdString(popoverHotkey.text())) : std::nullopt);
        return;
    }
    // The route settles at once on X11 and without a portal, once the portal answered otherwise.
    routeWatch_ = route->state().subscribe([this](const KeyRoute::State& state) {
        // unset and asking are passing states; the notice waits for the route to settle.
        if (state.kind != KeyRoute::Kind::unset && state.kind != KeyRoute::Kind::asking)
            tellNoTray(state.popoverTrigger);
    });
    // With hot keys of its own the route is only told whether registration worked; otherwise the
    // desktop binds both keys and calls back through the same posted callables.
    if (hotkeys_.available()) {
        route->useOwnKeys(popoverHotkey, registered);
    } else {
        route->useDesktop(popoverHotkey, environment_.preferences.clipHotkey.value(), toggleLater(this),
                          later(this, &StatusTray::sendClipboard));
    }
}

void StatusTray::registerClipHotkey(const HotkeyCombo& combo) {
    // The old registration is dropped first, so a failed new one leaves no key sending the
    // clipboard.
    if (clipHotkeyId_) hotkeys_.unregister(*clipHotkeyId_);
    clipHotkeyId_.reset();
    clipCombo_.reset();
    // With no ClipboardKey nothing is registered and clipCombo_ stays empty, so eventFilter never
    // matches it.
    if (services_.clipboardHotkey == nullptr) return;
    clipHotkeyId_ = hotkeys_.registerHotkey(combo.keyCode, combo.modifiers, later(this, &StatusTray::sendClipboard));
    if (clipHotkeyId_) {
        clipCombo_ = combo;
        return;
    }
    // Without an X display no other program holds the key; the registry has said so once.
    if (!hotkeys_.available()) return;
    const std::string body = ClipboardKey::unavailableBody(combo);
    appLog().info(std::string(ClipboardKey::unavailableTitle) + ": " + body);
    if (services_.notifier != nullptr) services_.notifier->message(std::string(ClipboardKey::unavailableTitle), body);
}

}  // namespace fernlatch::menu
