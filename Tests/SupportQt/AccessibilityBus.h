// What a desktop's accessibility bus gives a screen reader, for tests that read a program's windows as
// one does: the org.a11y.Bus service on the test's session bus, naming that same bus as the accessibility
// bus, a registry that asks programs for their object events, and the accessible names of whatever the
// programs on the bus have shown since.
//
//     AccessibilityBus accessibility(sessionBusAddress);     // before the program starts
//     environment.insert(AccessibilityBus::alwaysOnVariable, QStringLiteral("1"));
//     program.start(...);
//     QStringList names = accessibility.shownNames();        // every accessible name the program showed
//
// A Qt program looks for the bus when it starts, and serves its objects without a screen reader only when
// alwaysOnVariable is set in its environment; the test's own process never sees the variable and is left
// alone. Qt leaves popup windows out of an application's tree, so the objects are found as a screen reader
// finds them: by the events they send when they are shown, each read with everything under it. The
// services answer on a thread of their own, because Qt asks them with blocking calls from its main thread.
// Main thread only.
#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>
#include <utility>

#include "SupportQt/DBusServiceHost.h"

namespace fernlatch::testing {

class AccessibilityBusService;
class AccessibilityRegistry;

class AccessibilityBus : public QObject {
    Q_OBJECT
public:
    static constexpr const char* alwaysOnVariable = "QT_LINUX_ACCESSIBILITY_ALWAYS_ON";

    explicit AccessibilityBus(const QString& busAddress);
    ~AccessibilityBus() override;

    // The non-empty names of every object that announced itself shown, and of everything under it.
    QStringList shownNames();

private slots:
    void objectEvent(const QDBusMessage& message);

private:
    void collect(const QString& service, const QString& path, int depth, QSet<QString>& seen, QStringList& names);

    DBusServiceHost host_;
    std::unique_ptr<AccessibilityBusService> bus_;
    std::unique_ptr<AccessibilityRegistry> registry_;
    QThread thread_;
    QList<std::pair<QString, QString>> shown_;  // (service, path), in order
};

}  // namespace fernlatch::testing
