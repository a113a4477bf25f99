#include "Ostrel/KeyboardRule.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QWidget>

namespace ostrel {
namespace {

bool isReturn(const QKeyEvent& key) {
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Watches the whole program: a key goes first to the control with the focus, and a shortcut is asked
// about it before that (ShortcutOverride) so that a control can claim the key.
class ReturnPresses : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return false;
        const auto& key = static_cast<const QKeyEvent&>(*event);
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (button == nullptr || !isReturn(key) || !button->hasFocus() || !button->isEnabled()) return false;
        event->accept();
        if (event->type() == QEvent::KeyPress && !key.isAutoRepeat()) button->click();
        return true;
    }
};

// Sees the keys that reach the window itself: those the control with the focus left unused.
class EscapeCloses : public QObject {
public:
    explicit EscapeCloses(QWidget& window) : QObject(&window), window_(window) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &window_ || event->type() != QEvent::KeyPress) return false;
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (key.key() != Qt::Key_Escape || key.modifiers() != Qt::NoModifier) return false;
        window_.close();
        return true;
    }

private:
    QWidget& window_;
};

}  // namespace

void followKeyboardRule(QWidget& window) {
    static QPointer<ReturnPresses> returnPresses;
    if (returnPresses.isNull()) {
        returnPresses = new ReturnPresses(qApp);
        qApp->installEventFilter(returnPresses);
    }
    if (qobject_cast<QDialog*>(&window) == nullptr) new EscapeCloses(window);
    auto* closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), &window);
    closeKey->setContext(Qt::WindowShortcut);
    QObject::connect(closeKey, &QShortcut::activated, &window, [&window] { window.close(); });
}

}  // namespace ostrel
