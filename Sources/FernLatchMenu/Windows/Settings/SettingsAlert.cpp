/*
 * Builds the settings window's alert dialog and turns a button press into an answer for the
 * caller. The constructor lays out the icon, the wrapped texts, the optional accessory and the
 * button row. It wires each button to end the dialog with its index plus one, and it records which
 * index Escape should press in cancelButton_. present() attaches the caller's handler to the
 * dialog's finished signal, mapping the result code back to a button index or to dismissed. It
 * then picks window or application modality and shows the alert. keyPressEvent uses the same
 * buttons_ list to route Return and Escape.
 */
#include "FernLatchMenu/Windows/Settings/SettingsAlert.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "FernLatchMenu/DesignSystem/Palette.h"
#include "Ostrel/AppIconImage.h"
#include "Ostrel/ButtonStyles.h"
#include "Ostrel/KeyboardRule.h"
#include "Ostrel/ThemeLabel.h"
#include "Platform/AppIdentity.h"

namespace fernlatch::menu {

using ostrel::StyledButton;
using ostrel::themeFont;
using ostrel::ThemeLabel;

namespace {

// Both labels are fixed to this width and wrap inside it; with the layout's fixed size constraint,
// longer texts make the alert taller rather than wider.
constexpr int textWidth = 300;

ThemeLabel* wrappingLabel(const QString& text, const QFont& font, ostrel::Color color, const char* name) {
    auto* label = new ThemeLabel(text, font, color);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    label->setFixedWidth(textWidth);
    return label;
}

// The destructive role is checked before position, so a destructive first button takes the danger
// style instead of the primary one; only a non-destructive first button is primary.
StyledButton* makeButton(const SettingsAlert::Button& button, bool first) {
    if (button.role == SettingsAlert::Role::destructive) {
        return new StyledButton(
            button.title, ostrel::SecondaryButtonStyle{28, 13, Theme::dangerTint, Theme::danger, QFont::DemiBold});
    }
    if (first) return new StyledButton(button.title, ostrel::PrimaryButtonStyle{28, 13});
    return new StyledButton(button.title,
                            ostrel::SecondaryButtonStyle{28, 13, Theme::control, Theme::ink, QFont::Medium});
}

}  // namespace

SettingsAlert::SettingsAlert(const QString& message, const QString& information, QList<Button> buttons,
                             QWidget* accessory)
    : message_(message), information_(information), accessory_(accessory) {
    setObjectName(QStringLiteral("settingsAlert"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromUtf8(platform::AppIdentity::name.data(),
                                     static_cast<qsizetype>(platform::AppIdentity::name.size())));
    // Guarantees at least one button, which present() and keyPressEvent rely on when they use
    // buttons_.front().
    if (buttons.isEmpty()) buttons.append(Button{QStringLiteral("OK")});

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(wrappingLabel(message, themeFont(13, QFont::Bold), Theme::ink, "alertMessage"));
    if (!information.isEmpty()) {
        texts->addWidget(wrappingLabel(information, themeFont(Theme::meta), Theme::ink, "alertInformation"));
    }
    if (accessory != nullptr) {
        texts->addSpacing(6);
        texts->addWidget(accessory, 0, Qt::AlignLeft);
    }

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    // Index and answer agree: the second button (index 1) calls done(2), and present() turns that
    // back into 1 for the handler.
    for (qsizetype index = 0; index < buttons.size(); ++index) {
        auto* button = makeButton(buttons[index], index == 0);
        button->setAccessibleName(buttons[index].title);
        const int answer = static_cast<int>(index);
        // Result codes count from 1, since a closed dialog ends with 0 (Rejected).
        connect(button, &QAbstractButton::clicked, this, [this, answer] { done(answer + 1); });
        buttons_.append(button);
        // The match is exact and case-sensitive; if several buttons are titled "Cancel", the last
        // one wins.
        if (buttons[index].title == QStringLiteral("Cancel")) cancelButton_ = answer;
    }
    // The first (default) button sits at the trailing end.
    for (auto it = buttons_.crbegin(); it != buttons_.crend(); ++it) row->addWidget(*it);
    texts->addSpacing(14);
    texts->addLayout(row);

    auto* whole = new QHBoxLayout(this);
    whole->setContentsMargins(20, 20, 20, 18);
    whole->setSpacing(16);
    whole->addWidget(new ostrel::AppIconImage(56), 0, Qt::AlignTop);
    whole->addLayout(texts);
    // The dialog takes its layout's preferred size and cannot be resized by the user.
    whole->setSizeConstraint(QLayout::SetFixedSize);
    ostrel::repaintOnAppearanceChange(this);
    ostrel::followKeyboardRule(*this);
}

void SettingsAlert::present(std::function<void(int button)> handler) {
    // A Rejected result (0) becomes dismissed, and any other code has 1 taken off, so done(3) from
    // the third button reaches the handler as 2.
    connect(this, &QDialog::finished, this, [handler = std::move(handler)](int result) {
        handler(result == QDialog::Rejected ? dismissed : result - 1);
    });
    // The alert must not parent itself. Passing the current windowFlags() keeps it a separate
    // window rather than a child widget of the active window.
    if (QWidget* window = QApplication::activeWindow(); window != nullptr && window != this) {
        setParent(window, windowFlags());
        setWindowModality(Qt::WindowModal);
    } else {
        setWindowModality(Qt::ApplicationModal);
    }
    show();
    raise();
    // After showing, focus goes to the accessory if there is one, otherwise to the first button.
    activateWindow();
    (accessory_ != nullptr ? accessory_ : buttons_.front())->setFocus(Qt::OtherFocusReason);
}

// Only the keys the control with the focus left unused come here: a button takes Return itself.
void SettingsAlert::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // click() emits clicked, so Return ends the dialog through the same done(1) path as a
        // mouse press on the first button.
        buttons_.front()->click();
        return;
    case Qt::Key_Escape:
        // With a Cancel button, Escape reports that button's index to the handler. Without one,
        // reject() finishes with Rejected, which present() turns into dismissed.
        if (cancelButton_ != dismissed) {
            buttons_[cancelButton_]->click();
        } else {
            reject();
        }
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void SettingsAlert::paintEvent(QPaintEvent*) {
    // resolved() picks the colour for the current appearance; repaintOnAppearanceChange, set in
    // the constructor, repaints the alert when that appearance changes.
    QPainter(this).fillRect(rect(), Theme::windowBg.resolved());
}

}  // namespace fernlatch::menu
