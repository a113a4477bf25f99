#include <QApplication>
#include <QDBusConnection>
#include <QPalette>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "DesktopPlatform/Appearance.h"
#include "DesktopPlatform/AppearanceTesting.h"
#include "DesktopPlatform/ColorSchemePortal.h"
#include "Support/PrivateSessionBus.h"
#include "SupportQt/BusClient.h"
#include "SupportQt/FakeSettingsPortal.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::platform {
namespace {

using fernlatch::testing::waitMs;

using fernlatch::testing::busClient;
using fernlatch::testing::FakeSettingsPortal;
using fernlatch::testing::PrivateSessionBus;
using Scheme = ColorSchemePortal::Scheme;

const QString& appearanceGroup = FakeSettingsPortal::appearanceGroup;
const QString& colorSchemeKey = FakeSettingsPortal::colorSchemeKey;

std::optional<Scheme> firstScheme(const PrivateSessionBus& bus) {
    ColorSchemePortal portal(busClient(bus));
    QSignalSpy changed(&portal, &ColorSchemePortal::schemeChanged);
    if (!changed.wait(waitMs)) ADD_FAILURE() << "the portal's value did not arrive";
    return portal.scheme();
}

TEST(ColorSchemePortalUiTests, ReadsTheSchemeFromEitherPortalVersion) {
    struct Case {
        const char* name;
        QVariant value;
        bool answersReadOne;
        Scheme expected;
    };
    const Case cases[] = {
        {"dark", QVariant(1u), true, Scheme::dark},
        {"light", QVariant(2u), true, Scheme::light},
        {"no preference", QVariant(0u), true, Scheme::noPreference},
        {"unknown value", QVariant(7u), true, Scheme::noPreference},
        {"not unsigned", QVariant(1), true, Scheme::noPreference},
        {"dark from Read only", QVariant(1u), false, Scheme::dark},
        {"light from Read only", QVariant(2u), false, Scheme::light},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        PrivateSessionBus bus;
        FakeSettingsPortal fake(QString::fromStdString(bus.address()), testCase.value, testCase.answersReadOne);
        EXPECT_EQ(firstScheme(bus), testCase.expected);
    }
}

TEST(ColorSchemePortalUiTests, FollowsSettingChangedForTheColourSchemeOnly) {
    PrivateSessionBus bus;
    FakeSettingsPortal fake(QString::fromStdString(bus.address()), QVariant(2u), true);
    ColorSchemePortal portal(busClient(bus));
    QSignalSpy changed(&portal, &ColorSchemePortal::schemeChanged);
    ASSERT_TRUE(changed.wait(waitMs));
    ASSERT_EQ(portal.scheme(), Scheme::light);

    // Unrelated settings first: had either been taken, the scheme would no longer be light when the
    // real change arrives after them.
    fake.announce(appearanceGroup, QStringLiteral("accent-color"), QVariant(1u));
    fake.announce(QStringLiteral("org.gnome.desktop.interface"), colorSchemeKey, QVariant(1u));
    fake.announce(appearanceGroup, colorSchemeKey, QVariant(1u));
    ASSERT_TRUE(changed.wait(waitMs));
    EXPECT_EQ(portal.scheme(), Scheme::dark);
    EXPECT_EQ(changed.count(), 2);

    fake.announce(appearanceGroup, colorSchemeKey, QVariant(0u));
    ASSERT_TRUE(changed.wait(waitMs));
    EXPECT_EQ(portal.scheme(), Scheme::noPreference);
}

// The shared provider, pointed at a fake portal; each test leaves it without overrides and with the
// application palette it found.
class AppearanceProviderUiTests : public ::testing::Test {
protected:
    AppearanceProviderUiTests() : savedPalette_(QApplication::palette()) {}

    ~AppearanceProviderUiTests() override {
        provider().setOverride(std::nullopt);
        provider().setAccentOverride(std::nullopt);
        QApplication::setPalette(savedPalette_);
    }

    static AppearanceProvider& provider() { return AppearanceProvider::shared(); }

    static QPalette paletteWithWindow(const QColor& window, const QColor& highlight) {
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::Highlight, highlight);
        return palette;
    }

    QPalette savedPalette_;
};

TEST_F(AppearanceProviderUiTests, PortalDecidesAndNoPreferenceFallsBackToThePalette) {
    QApplication::setPalette(paletteWithWindow(QColor(0xEF, 0xEF, 0xEF), QColor(0x30, 0x8C, 0xC6)));
    PrivateSessionBus bus;
    FakeSettingsPortal fake(QString::fromStdString(bus.address()), QVariant(1u), true);
    QSignalSpy changed(&provider(), &AppearanceProvider::changed);
    detail::reconnectAppearancePortalForTesting();
    ASSERT_TRUE(changed.wait(waitMs));
    EXPECT_EQ(provider().current(), Appearance::dark);

    fake.announce(appearanceGroup, colorSchemeKey, QVariant(2u));
    ASSERT_TRUE(changed.wait(waitMs));
    EXPECT_EQ(provider().current(), Appearance::light);

    // No preference: a dark palette makes it dark, and a palette change alone is a change.
    QApplication::setPalette(paletteWithWindow(QColor(0x20, 0x20, 0x24), QColor(0x30, 0x8C, 0xC6)));
    EXPECT_EQ(provider().current(), Appearance::light);
    fake.announce(appearanceGroup, colorSchemeKey, QVariant(0u));
    ASSERT_TRUE(changed.wait(waitMs));
    EXPECT_EQ(provider().current(), Appearance::dark);

    changed.clear();
    QApplication::setPalette(paletteWithWindow(QColor(0xF6, 0xF7, 0xF9), QColor(0x30, 0x8C, 0xC6)));
    EXPECT_EQ(provider().current(), Appearance::light);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(AppearanceProviderUiTests, OverridesWinAndSignalOnlyRealChanges) {
    QApplication::setPalette(paletteWithWindow(QColor(0xEF, 0xEF, 0xEF), QColor(0x30, 0x8C, 0xC6)));
    PrivateSessionBus bus;  // no portal on it: the palette decides
    detail::reconnectAppearancePortalForTesting();
    ASSERT_EQ(provider().current(), Appearance::light);
    ASSERT_EQ(provider().accent(), QColor(0x30, 0x8C, 0xC6));

    QSignalSpy changed(&provider(), &AppearanceProvider::changed);
    provider().setOverride(Appearance::dark);
    EXPECT_EQ(provider().current(), Appearance::dark);
    provider().setOverride(Appearance::dark);
    EXPECT_EQ(changed.count(), 1);

    provider().setOverride(Appearance::other);
    EXPECT_EQ(provider().current(), Appearance::other);
    EXPECT_EQ(changed.count(), 2);

    provider().setAccentOverride(QColor(Qt::red));
    EXPECT_EQ(provider().accent(), QColor(Qt::red));
    EXPECT_EQ(changed.count(), 3);

    // The accent follows the palette's highlight once the override is gone.
    provider().setAccentOverride(std::nullopt);
    QApplication::setPalette(paletteWithWindow(QColor(0xEF, 0xEF, 0xEF), QColor(0x11, 0xAA, 0x44)));
    EXPECT_EQ(provider().accent(), QColor(0x11, 0xAA, 0x44));
    EXPECT_EQ(changed.count(), 5);

    provider().setOverride(std::nullopt);
    EXPECT_EQ(provider().current(), Appearance::light);
    EXPECT_EQ(changed.count(), 6);
}

}  // namespace
}  // namespace fernlatch::platform
