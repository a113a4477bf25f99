// The settings window's alerts: the program's icon, a message, an informative text, an optional
// accessory (the rename field) and a row of buttons, the first of them the default.
//
//     auto* alert = new SettingsAlert("Remove Pixel 8?", "It's removed from this computer, …",
//                                     {{"Remove", SettingsAlert::Role::destructive}, {"Cancel"}});
//     alert->present([](int button) { if (button == 0) remove(); });
//
// present() shows it as a sheet on the active window (modal to that window) when there is one, and
// modal to the whole program otherwise, so that it is never skipped; either way the call returns at
// once and the handler runs later, once, with the index of the button pressed, or dismissed (-1) when the
// alert was closed without one. The first button (or the accessory) has the focus when the alert opens;
// Return and Space press the button that has the focus, Return in the accessory presses the first button,
// Escape the one titled "Cancel" (or dismisses an alert without one), and Ctrl+W dismisses it. Buttons
// sit at the trailing end, the first one last. An alert without buttons gets one "OK". The alert deletes
// itself once it has answered. Texts are plain text. Main thread only.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QAbstractButton;

namespace fernlatch::menu {

class SettingsAlert : public QDialog {
    Q_OBJECT
public:
    enum class Role { normal, destructive };
    struct Button {
        QString title;
        Role role = Role::normal;
    };
    static constexpr int dismissed = -1;

    SettingsAlert(const QString& message, const QString& information, QList<Button> buttons,
                  QWidget* accessory = nullptr);

    void present(std::function<void(int button)> handler);

    QString message() const { return message_; }
    QString information() const { return information_; }
    QWidget* accessory() const { return accessory_; }
    const QList<QAbstractButton*>& buttons() const { return buttons_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString message_;
    QString information_;
    QWidget* accessory_;
    QList<QAbstractButton*> buttons_;
    int cancelButton_ = dismissed;
};

}  // namespace fernlatch::menu
