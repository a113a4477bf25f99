// The receive prompt on the test's X server: where it floats, what it says, and the ways to answer it by
// pointer and keyboard; and its picture in both appearances (<build>/Tests/gallery/{light,dark}/
// app-approval-prompt.png, and app-approval-prompt-tab.png with the focus moved to "Decline").
#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

#include "FernLatchAppTests/ShownWords.h"
#include "FernLatchMenu/Windows/Approval/ApprovalPanel.h"
#include "FernLatchMenu/Windows/Approval/ApprovalView.h"
#include "Ostrel/ButtonStyles.h"
#include "Ostrel/ElidedLabel.h"
#include "OstrelTests/KitRendering.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitMs;

// This shared offer is the default for show(). Its detail line is expected to read "IMG_2041.jpg ·
// 2.1 MB".
const ApprovalPrompt::Offer offer{.peerName = "Pixel 8", .fileName = "IMG_2041.jpg", .sizeText = "2.1 MB"};

// The marker text for a missing label differs from any real or empty text, so a missing
// ElidedLabel shows up plainly in a failed comparison.
QString labelText(const QWidget& window, const char* name) {
    const auto* label = window.findChild<ostrel::ElidedLabel*>(QString::fromLatin1(name));
    return label != nullptr ? label->text() : QStringLiteral("<no label>");
}

// Unlike a visibility-filtered search, this takes the first StyledButton with exactly this text,
// whether shown or not.
ostrel::StyledButton* button(const QWidget& window, const QString& text) {
    for (auto* candidate : window.findChildren<ostrel::StyledButton*>()) {
        if (candidate->text() == text) return candidate;
    }
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// Each shown prompt's callback appends its answer to answers_. A test then checks the whole order,
// for example {false, true} for Decline then Accept.
class ApprovalPanelUiTests : public ::testing::Test {
protected:
    // These ASSERTs sit in a void helper, so a fatal failure ends only show() and not the calling
    // test.
    void show(const ApprovalPrompt::Offer& shown = offer) {
        panel_.show(shown, [this](bool accepted) { answers_.push_back(accepted); });
        ASSERT_NE(panel_.window(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.window(), waitMs));
    }

    ApprovalPanel panel_;
    std::vector<bool> answers_;
};

TEST_F(ApprovalPanelUiTests, FloatsAtTheTopRightOfTheScreenAndSaysWhoSendsWhat) {
    show();
    const QWidget& window = *panel_.window();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The window's frame is inset by ApprovalPanel::margin from the top-right corner of the
    // primary screen's available area.
    EXPECT_EQ(window.frameGeometry().right(), available.right() - ApprovalPanel::margin);
    EXPECT_EQ(window.frameGeometry().top(), available.top() + ApprovalPanel::margin);
    EXPECT_EQ(window.width(), ApprovalView::width);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(labelText(window, "title"), "Pixel 8 wants to send");
    EXPECT_EQ(labelText(window, "detail"), "IMG_2041.jpg · 2.1 MB");
    EXPECT_FALSE(window.isActiveWindow()) << "shown without taking the focus";

    // After close() the panel holds no window, so the next show() builds a new one.
    panel_.close();
    EXPECT_EQ(panel_.window(), nullptr);
    // Without sizeText, the detail line is only the file name, with no " · " separator.
    show({.peerName = "Pixel 8", .fileName = "empty.txt", .sizeText = std::nullopt});
    EXPECT_EQ(labelText(*panel_.window(), "detail"), "empty.txt");
}

// Both clicks reach one shown prompt, and answers_ records them in click order.
TEST_F(ApprovalPanelUiTests, TheButtonsAnswerDeclineAndAccept) {
    show();
    QTest::mouseClick(button(*panel_.window(), "Decline"), Qt::LeftButton);
    QTest::mouseClick(button(*panel_.window(), "Accept"), Qt::LeftButton);
    EXPECT_EQ(answers_, (std::vector<bool>{false, true}));
}

// Keys reach the prompt once the user gives it the focus (a click): "Accept" has it at first, Tab moves it
// to "Decline", Return and Space press the button that has it, and Escape, Ctrl+W and the desktop closing
// the window decline.
TEST_F(ApprovalPanelUiTests, TheKeysPressTheFocusedButtonAndEscapeOrClosingDeclines) {
    // The modifiers default to none, so most cases below list only the key.
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    };
    struct Case {
        const char* what;
        std::vector<Key> keys;
        bool closedByTheDesktop;
        bool accepted;
    };
    // "Tab, Tab, Return" expects accept because the second Tab brings the focus back from Decline
    // to Accept.
    const Case cases[] = {
        {"Return", {{Qt::Key_Return}}, false, true},
        {"Space", {{Qt::Key_Space}}, false, true},
        {"Tab, Return", {{Qt::Key_Tab}, {Qt::Key_Return}}, false, false},
        {"Tab, Space", {{Qt::Key_Tab}, {Qt::Key_Space}}, false, false},
        {"Tab, Tab, Return", {{Qt::Key_Tab}, {Qt::Key_Tab}, {Qt::Key_Return}}, false, true},
        {"Escape", {{Qt::Key_Escape}}, false, false},
        {"Tab, Escape", {{Qt::Key_Tab}, {Qt::Key_Escape}}, false, false},
        {"Ctrl+W", {{Qt::Key_W, Qt::ControlModifier}}, false, false},
        {"the desktop closes it", {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // answers_ is cleared so each case checks only its own prompt's answer.
        answers_.clear();
        show();
        QWidget* window = panel_.window();
        // Activating the window stands in for the user's focusing click. Until then, keys do not
        // reach the prompt.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, waitMs));
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        // Each key goes to whichever widget has the focus at that moment, so a key after Tab lands
        // on the newly focused button.
        for (const Key& key : c.keys) QTest::keyClick(QApplication::focusWidget(), key.key, key.modifiers);
        if (c.closedByTheDesktop) window->close();
        // Exactly one answer is expected. A prompt that answers twice, or not at all, fails the
        // case.
        EXPECT_EQ(answers_, std::vector<bool>{c.accepted});
        // The panel is closed so the next case starts with a fresh prompt.
        panel_.close();
    }
}

TEST_F(ApprovalPanelUiTests, GalleryOfThePrompt) {
    using namespace ostrel::testing;
    // The program's icon comes with its installation; a stand-in shows where it goes.
    QPixmap icon(80, 80);
    // The 80-pixel pixmap starts transparent and is filled with a green rounded square, inset 4
    // pixels with 16-pixel corners.
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x3C, 0xC4, 0x6E));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(4, 4, 72, 72), 16, 16);
    painter.end();
    // The application's window icon is saved here and restored after both passes, so the drawn
    // icon does not reach later tests.
    const QIcon saved = QApplication::windowIcon();
    QApplication::setWindowIcon(QIcon(icon));
    for (const auto& [appearance, name] : {std::pair{platform::Appearance::light, QStringLiteral("light")},
                                           std::pair{platform::Appearance::dark, QStringLiteral("dark")}}) {
        const AppearanceScope scope(appearance);
        // The view is rendered off screen with a long file name to show elision. Its two callbacks
        // do nothing because nothing answers it.
        ApprovalView view(
            {.peerName = "Pixel 8",
             .fileName = "Holiday at the lake, evening light (edited).jpeg",
             .sizeText = "4.2 MB"},
            [] {}, [] {});
        layOut(view);
        testing::expectNoFalseWords(view, "approval prompt");
        const QImage image = renderAt(view, 2.0, ostrel::Theme::windowBg.resolved());
        EXPECT_TRUE(image.save(galleryFolder(name) + "/app-approval-prompt.png"));

        // On screen, with the keyboard's focus moved from "Accept" to "Decline": its focus mark.
        show();
        panel_.window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel_.window(), waitMs));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The focus is confirmed on Decline before the window is grabbed, so the picture shows
        // that button's focus mark.
        EXPECT_EQ(QApplication::focusWidget(), button(*panel_.window(), "Decline"));
        EXPECT_TRUE(panel_.window()->grab().toImage().save(galleryFolder(name) + "/app-approval-prompt-tab.png"));
        // The prompt is closed before the next appearance's pass shows a new one.
        panel_.close();
    }
    QApplication::setWindowIcon(saved);
}

}  // namespace
}  // namespace fernlatch::menu
