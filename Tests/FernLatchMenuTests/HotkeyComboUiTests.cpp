// Key names as the X server's keyboard layout gives them (the ui program's own Xvfb), the layout switched
// with setxkbmap as a user would.
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

#include <cstdint>

#include "FernLatchMenu/Models/HotkeyCombo.h"

namespace fernlatch::menu {
namespace {

class HotkeyComboUiTests : public ::testing::Test {
protected:
    ~HotkeyComboUiTests() override { useLayout("us"); }

    static void useLayout(const QString& layouts) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), layouts}), 0)
            << "setxkbmap -layout " << layouts.toStdString();
    }
};

TEST_F(HotkeyComboUiTests, AKeyIsNamedByWhatItTypesOnTheServersLayout) {
    struct Case {
        const char* layouts;
        std::uint32_t keyCode;
        const char* name;
    };
    const Case cases[] = {
        {"us", 8, "C"},
        {"us", 16, "Y"},
        {"de", 16, "Z"},
        {"de", 6, "Y"},
        {"de", 41, "Ö"},
        {"de", 27, "SS"},
        {"fr", 0, "Q"},
        {"fr", 12, "A"},
        {"fr", 29, "À"},
        // A layout that types no ASCII letters is passed over for the next one that does, or for the U.S.
        // layout when there is none.
        {"ru,us", 8, "C"},
        {"ru", 8, "C"},
        // The fixed table does not depend on the layout.
        {"de", 36, "Enter"},
    };
    for (const Case& c : cases) {
        useLayout(c.layouts);
        EXPECT_EQ(HotkeyCombo::keyName(c.keyCode), c.name) << c.layouts << ", key code " << c.keyCode;
    }
}

}  // namespace
}  // namespace fernlatch::menu
