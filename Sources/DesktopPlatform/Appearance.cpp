#include "DesktopPlatform/Appearance.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

#include <functional>
#include <memory>
#include <utility>

#include "DesktopPlatform/AppearanceTesting.h"
#include "DesktopPlatform/ColorSchemePortal.h"

namespace fernlatch::platform {

namespace {

const QString portalConnectionName = QStringLiteral("fernlatch-appearance");

// Calls back when the application palette changes; the palette decides the appearance when the portal
// does not, and always gives the accent.
class PaletteWatcher : public QObject {
public:
    PaletteWatcher(QObject* parent, std::function<void()> onChange) : QObject(parent), onChange_(std::move(onChange)) {
        if (auto* application = QCoreApplication::instance()) application->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) onChange_();
        return false;
    }

private:
    std::function<void()> onChange_;
};

// The provider's state; the provider is the one instance and lives on the main thread, which alone
// touches this. Never destroyed, like the provider (see shared()).
struct State {
    std::unique_ptr<ColorSchemePortal> portal;
    std::optional<Appearance> appearanceOverride;
    std::optional<QColor> accentOverride;
    Appearance lastAppearance = Appearance::light;
    QColor lastAccent;
};

State& state() {
    static auto* instance = new State;
    return *instance;
}

Appearance paletteAppearance() {
    return QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5 ? Appearance::dark : Appearance::light;
}

std::optional<Appearance> portalAppearance() {
    const auto& portal = state().portal;
    if (!portal || !portal->scheme()) return std::nullopt;
    switch (*portal->scheme()) {
    case ColorSchemePortal::Scheme::dark:
        return Appearance::dark;
    case ColorSchemePortal::Scheme::light:
        return Appearance::light;
    case ColorSchemePortal::Scheme::noPreference:
        return std::nullopt;
    }
    return std::nullopt;
}

// Emits `changed` when the appearance or the accent now resolves differently from the last time.
void refresh(AppearanceProvider& provider) {
    auto& current = state();
    const Appearance appearance = provider.current();
    const QColor accent = provider.accent();
    if (appearance == current.lastAppearance && accent == current.lastAccent) return;
    current.lastAppearance = appearance;
    current.lastAccent = accent;
    emit provider.changed();
}

// Its own named connection, so that a test can point it at another bus. It goes to the address the
// environment names now: libdbus keeps the session bus address it saw first for the whole process.
void connectPortal(AppearanceProvider& provider) {
    auto& current = state();
    current.portal.reset();
    QDBusConnection::disconnectFromBus(portalConnectionName);
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    current.portal = std::make_unique<ColorSchemePortal>(
        address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, portalConnectionName)
                          : QDBusConnection::connectToBus(address, portalConnectionName));
    QObject::connect(current.portal.get(), &ColorSchemePortal::schemeChanged, &provider,
                     [&provider] { refresh(provider); });
}

}  // namespace

// Never destroyed: colours may be resolved until the very end, and its bus connection must not be torn
// down after Qt's own D-Bus machinery at exit.
AppearanceProvider& AppearanceProvider::shared() {
    static auto* provider = new AppearanceProvider;
    return *provider;
}

AppearanceProvider::AppearanceProvider() {
    new PaletteWatcher(this, [this] { refresh(*this); });
    connectPortal(*this);
    state().lastAppearance = current();
    state().lastAccent = accent();
}

Appearance AppearanceProvider::current() const {
    const auto& current = state();
    if (current.appearanceOverride) return *current.appearanceOverride;
    return portalAppearance().value_or(paletteAppearance());
}

QColor AppearanceProvider::accent() const {
    const auto& current = state();
    return current.accentOverride.value_or(QGuiApplication::palette().color(QPalette::Highlight));
}

void AppearanceProvider::setOverride(std::optional<Appearance> appearance) {
    state().appearanceOverride = appearance;
    refresh(*this);
}

void AppearanceProvider::setAccentOverride(std::optional<QColor> accent) {
    state().accentOverride = accent;
    refresh(*this);
}

namespace detail {

void reconnectAppearancePortalForTesting() {
    connectPortal(AppearanceProvider::shared());
    refresh(AppearanceProvider::shared());
}

}  // namespace detail

}  // namespace fernlatch::platform
