/*
 * Queues each call onto the thread of its context object through Qt's event loop; the overload
 * without a context uses the application object.
 */
#include "DesktopPlatform/MainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace fernlatch::platform {

void MainQueue::post(QObject* context, std::function<void()> call) {
    QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
}

void MainQueue::post(std::function<void()> call) {
    post(QCoreApplication::instance(), std::move(call));
}

}  // namespace fernlatch::platform
