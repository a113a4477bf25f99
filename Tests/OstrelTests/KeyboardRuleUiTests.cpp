// The keyboard's one rule on the test's X server: Return, Enter and Space press the button that has the
// focus before a shortcut of its window can take the key, a Return held down presses nothing, and Escape
// and Ctrl+W close a window unless the control with the focus uses the key (a dialog keeps its own Escape).
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Ostrel/ButtonStyles.h"
#include "Ostrel/KeyboardRule.h"
#include "SupportQt/Waiting.h"

namespace ostrel {
namespace {

using fernlatch::testing::waitMs;

const SecondaryButtonStyle plain{28, 12, Theme::control, Theme::ink, QFont::Medium};

// A control that uses Escape itself, as a field that clears on Escape does.
class EscapeTaker : public QLineEdit {
protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) return event->accept();
        QLineEdit::keyPressEvent(event);
    }
};

// A dialog whose Escape is an answer of its own rather than a plain close.
class AnsweringDialog : public QDialog {
public:
    std::vector<std::string>* pressed = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) return pressed->push_back("own escape");
        QDialog::keyPressEvent(event);
    }
};

// A window (or dialog) with a field, two buttons and a control that uses Escape, a window shortcut on
// Return standing for a default action, and a note of what was pressed.
template <class Window = QWidget>
struct Fixture {
    Fixture() {
        auto* row = new QHBoxLayout(&window);
        field = new QLineEdit;
        escapeTaker = new EscapeTaker;
        first = new StyledButton(QStringLiteral("First"), plain);
        second = new StyledButton(QStringLiteral("Second"), plain);
        const std::pair<QWidget*, const char*> controls[] = {
            {field, "field"}, {escapeTaker, "escapeTaker"}, {first, "first"}, {second, "second"}};
        for (const auto& [control, name] : controls) {
            control->setObjectName(QString::fromLatin1(name));
            row->addWidget(control);
        }
        QObject::connect(first, &QAbstractButton::clicked, [this] { pressed.push_back("first"); });
        QObject::connect(second, &QAbstractButton::clicked, [this] { pressed.push_back("second"); });
        auto* defaultAction = new QShortcut(QKeySequence(Qt::Key_Return), &window);
        QObject::connect(defaultAction, &QShortcut::activated, [this] { pressed.push_back("default"); });
        followKeyboardRule(window);
    }

    // Shown and active, the focus on the control of that object name.
    void focus(const char* name) { focus(window.template findChild<QWidget*>(QString::fromLatin1(name))); }
    void focus(QWidget* control) {
        if (!window.isVisible()) {
            window.show();
            window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window, waitMs));
        }
        control->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), control);
    }

    Window window;
    QLineEdit* field;
    QLineEdit* escapeTaker;
    StyledButton* first;
    StyledButton* second;
    std::vector<std::string> pressed;
};

// Return, Enter and Space press the focused button, and the window's shortcut on Return answers only where
// no button has the focus; Escape and Ctrl+W close the window, Escape only where the focused control leaves
// it unused.
TEST(KeyboardRuleUiTests, EachKeyPressesTheFocusedButtonOrClosesTheWindow) {
    struct Case {
        const char* focus;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::vector<std::string> pressed;
        bool closes;
    };
    const Case cases[] = {
        {"first", Qt::Key_Return, Qt::NoModifier, {"first"}, false},
        {"second", Qt::Key_Return, Qt::NoModifier, {"second"}, false},
        {"second", Qt::Key_Enter, Qt::KeypadModifier, {"second"}, false},
        {"second", Qt::Key_Space, Qt::NoModifier, {"second"}, false},
        {"field", Qt::Key_Return, Qt::NoModifier, {"default"}, false},
        {"first", Qt::Key_Return, Qt::ShiftModifier, {}, false},
        {"field", Qt::Key_Escape, Qt::NoModifier, {}, true},
        {"second", Qt::Key_Escape, Qt::NoModifier, {}, true},
        {"field", Qt::Key_W, Qt::ControlModifier, {}, true},
        {"escapeTaker", Qt::Key_Escape, Qt::NoModifier, {}, false},
        {"escapeTaker", Qt::Key_W, Qt::ControlModifier, {}, true},
        {"field", Qt::Key_Escape, Qt::ShiftModifier, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "key " << c.key << " modifiers " << c.modifiers.toInt() << " on " << c.focus);
        Fixture<> fixture;
        fixture.focus(c.focus);
        QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
        EXPECT_EQ(fixture.pressed, c.pressed);
        EXPECT_EQ(!fixture.window.isVisible(), c.closes);
    }
}

// A Return already held down when a button came to the focus (its key repeating) presses nothing.
TEST(KeyboardRuleUiTests, AReturnHeldDownPressesNothing) {
    Fixture<> fixture;
    fixture.focus(fixture.first);
    QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), /*autorep=*/true);
    QApplication::sendEvent(fixture.first, &held);
    EXPECT_TRUE(fixture.pressed.empty());
    QTest::keyClick(fixture.first, Qt::Key_Return);
    EXPECT_EQ(fixture.pressed, std::vector<std::string>{"first"});
}

TEST(KeyboardRuleUiTests, ADialogAnswersEscapeItselfAndCtrlWDismissesIt) {
    {
        Fixture<AnsweringDialog> fixture;
        fixture.window.pressed = &fixture.pressed;
        fixture.focus(fixture.field);
        QTest::keyClick(fixture.field, Qt::Key_Escape);
        EXPECT_EQ(fixture.pressed, std::vector<std::string>{"own escape"});
        EXPECT_TRUE(fixture.window.isVisible());
    }
    Fixture<QDialog> fixture;
    fixture.focus(fixture.first);
    QTest::keyClick(fixture.first, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(fixture.window.isVisible());
    EXPECT_EQ(fixture.window.result(), QDialog::Rejected);
    EXPECT_TRUE(fixture.pressed.empty());
}

}  // namespace
}  // namespace ostrel
