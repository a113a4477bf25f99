// What a desktop's accessibility bus gives a screen reader, for tests that read a program's windows as
// one does: the org.a11y.Bus service on the test's session bus, naming that same bus as the accessibility
// bus, and a registry that asks programs for their object events and takes their applications into the
// desktop's tree; then the accessible names in the trees of those applications.
//
//     AccessibilityBus accessibility(sessionBusAddress);     // before the program starts
//     environment.insert(AccessibilityBus::alwaysOnVariable, QStringLiteral("1"));
//     program.start(...);
//     QStringList names = accessibility.treeNames();         // every name under the program's windows
//
// A Qt program looks for the bus when it starts, and serves its objects without a screen reader only when
// alwaysOnVariable is set in its environment; the test's own process never sees the variable and is left
// alone. The tree is read as a screen reader reads it, from each application's root down through the
// children it lists, so a window the application leaves out (Qt leaves out its popups) is not read. The
// services answer on a thread of their own, because Qt asks them with blocking calls from its main thread.
// Main thread only.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>

#include "SupportQt/DBusServiceHost.h"

namespace fernlatch::testing {

class AccessibilityBusService;
class AccessibilityRegistry;
class AccessibilityDesktop;

class AccessibilityBus : public QObject {
    Q_OBJECT
public:
    static constexpr const char* alwaysOnVariable = "QT_LINUX_ACCESSIBILITY_ALWAYS_ON";

    explicit AccessibilityBus(const QString& busAddress);
    ~AccessibilityBus() override;

    // The non-empty names of every object in the trees of the applications that joined the desktop, each
    // tree in the order its children are listed.
    QStringList treeNames();

private:
    void collect(const QString& service, const QString& path, int depth, QSet<QString>& seen, QStringList& names);

    DBusServiceHost host_;
    std::unique_ptr<AccessibilityBusService> bus_;
    std::unique_ptr<AccessibilityRegistry> registry_;
    std::unique_ptr<AccessibilityDesktop> desktop_;
    QThread thread_;
};

}  // namespace fernlatch::testing
