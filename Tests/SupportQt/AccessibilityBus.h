// The desktop's accessibility bus, for tests that read a running program as a screen reader reads it: the
// bus launcher a desktop session starts, on the test's session bus (it starts the accessibility bus, whose
// registry lists every program that serves its objects), and the tree of accessible objects read from the
// registry's root down over that bus.
//
//     AccessibilityBus accessibility;                        // before the program starts
//     environment.insert(AccessibilityBus::alwaysOnVariable, QStringLiteral("1"));
//     program.start(...);
//     std::optional<AccessibilityBus::Accessible> app = accessibility.application("FernLatch");
//     const AccessibilityBus::Accessible* bar = app->find("progress bar");
//     QRect box = accessibility.extents(*bar);              // in screen pixels, as a reader clicks
//
// A Qt program looks for the bus when it starts, and serves its objects without a screen reader only when
// alwaysOnVariable is set in its environment; the test's own process never sees the variable and is left
// alone. The launcher, the bus and its registry live in the session's home (its XDG_RUNTIME_DIR) and end
// with this object. Main thread only.
#pragma once

#include <QDBusConnection>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

namespace fernlatch::testing {

class AccessibilityBus {
public:
    static constexpr const char* alwaysOnVariable = "QT_LINUX_ACCESSIBILITY_ALWAYS_ON";

    // One object of a program's tree, as a screen reader hears it: its role ("push button", "label"…), its
    // name, the states a reader tells ("checkable", "checked", "selectable", "selected", "pressed"), its
    // value when it has one, whether it has the keyboard focus (its window is the active one), and what
    // is under it.
    struct Accessible {
        QString role;
        QString name;
        QStringList states;
        std::optional<double> value;
        bool focused = false;
        QList<Accessible> children;
        QString service;  // where the object is served, for asking it more
        QString path;

        // "role: name" of this object and of everything under it, depth first.
        QStringList lines() const;
        // The same with the states and the value: "check box: Play a sound [checkable, checked]",
        // "progress bar: Sending 1 file to Pixel = 40".
        QStringList describedLines() const;
        // The first object, depth first, of this role and, when given, this name; null when there is none.
        const Accessible* find(const QString& role, const std::optional<QString>& name = std::nullopt) const;
        // The object with the keyboard focus, this one or one under it; null when there is none.
        const Accessible* withFocus() const;
    };

    // Starts the launcher in the desktop session this process runs in and waits until its registry
    // answers; throws std::runtime_error when it cannot.
    AccessibilityBus();
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // The program the registry lists under `name`, with everything under it; nullopt while it lists none.
    std::optional<Accessible> application(const QString& name) const;
    // Where the object says it is on the screen, in the screen's pixels; empty when it does not answer.
    QRect extents(const Accessible& object) const;
    // What the object gives a reader beyond its name (a control's tool tip, say); empty when nothing.
    QString description(const Accessible& object) const;

private:
    Accessible read(const QString& service, const QString& path, int depth) const;

    QProcess launcher_;
    QString connectionName_;
    std::optional<QDBusConnection> bus_;
};

}  // namespace fernlatch::testing
