// What the Devices page writes about a phone: its key fingerprint, its second line and its pairing day.
#include <gtest/gtest.h>

#include <string>

#include "FernLatchMenu/Windows/Settings/DevicesPane.h"

namespace fernlatch::menu {
namespace {

TEST(DevicesPaneTests, TheFingerprintIsTheFirstEightBytesInGroupsOfFourDigits) {
    const struct {
        std::string pubkey;
        std::string fingerprint;
    } cases[] = {
        {"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", "0001 0203 0405 0607"},  // bytes 00…1F
        {"q83v", "ABCD EF"},                                                      // three bytes
        {"/w==", "FF"},
        {"", ""},              // no bytes, not a failure
        {"q83v\n", "\u2013"},  // strict: nothing is skipped
        {"q83", "\u2013"},     // not a multiple of four
        {"q8=v", "\u2013"},    // padding in the middle
        {"q81=", "\u2013"},    // bits set after the last byte
        {"not base64!", "\u2013"},
    };
    for (const auto& [pubkey, fingerprint] : cases) {
        EXPECT_EQ(DevicesPane::fingerprint(pubkey), fingerprint) << '"' << pubkey << '"';
    }
}

TEST(DevicesPaneTests, TheSecondLineNamesTheAndroidVersionWhenThePhoneSaidIt) {
    Phone phone;
    phone.address = "192.168.1.20";
    phone.android = "14";
    EXPECT_EQ(DevicesPane::meta(phone), "Android 14 \u00B7 192.168.1.20");
    phone.android.clear();
    EXPECT_EQ(DevicesPane::meta(phone), "Android \u00B7 192.168.1.20");
}

TEST(DevicesPaneTests, AnUnknownPairingTimeHasNoDate) {
    EXPECT_EQ(DevicesPane::pairedDate(0), "\u2013");
    EXPECT_EQ(DevicesPane::pairedDate(-1000), "\u2013");
    EXPECT_NE(DevicesPane::pairedDate(1), "\u2013") << "1 ms after 1970 is a date";
}

}  // namespace
}  // namespace fernlatch::menu
