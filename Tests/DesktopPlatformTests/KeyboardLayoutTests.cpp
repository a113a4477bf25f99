#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "DesktopPlatform/KeyboardLayout.h"

namespace fernlatch::platform {
namespace {

TEST(KeyboardLayoutTests, AnXKeyNamesThePlaceItSitsAt) {
    // X key codes of the evdev keyboard: K is 45, Escape 9, Return 36, Space 65, F1 67, ← 113.
    const struct {
        std::uint32_t xkbKeycode;
        std::uint32_t place;
    } cases[] = {{45, 40}, {54, 8}, {9, 53}, {36, 36}, {65, 49}, {67, 122}, {113, 123}, {94, 10}};
    for (const auto& [xkb, place] : cases) {
        EXPECT_EQ(macKeyCode(xkb), place) << xkb;
        EXPECT_EQ(xkbKeycode(place), xkb) << place;
    }
    int places = 0;
    for (std::uint32_t code = 0; code < 256; ++code) {
        const std::optional<std::uint32_t> xkb = xkbKeycode(code);
        if (!xkb) continue;
        ++places;
        EXPECT_EQ(macKeyCode(*xkb), code) << "every place round-trips: " << code;
    }
    EXPECT_EQ(places, 90);
    // Control, Shift, Alt, Super (left and right), Caps Lock, Home, and codes no key has.
    for (std::uint32_t xkb : {37u, 105u, 50u, 62u, 64u, 108u, 133u, 134u, 66u, 110u, 0u, 7u, 255u, 100000u}) {
        EXPECT_EQ(macKeyCode(xkb), std::nullopt) << xkb;
    }
}

}  // namespace
}  // namespace fernlatch::platform
