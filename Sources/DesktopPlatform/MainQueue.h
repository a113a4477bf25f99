// The one way core results reach the Qt main thread: a queued call on a context object.
//
//     platform::MainQueue::post(window, [window, result] { window->show(result); });
//     platform::MainQueue::post([] { ... });   // on the application object
//
// The call runs later on the context's thread (the main thread for widgets), in post order for one
// context, and is dropped when the context has been destroyed first. Safe from any thread.
#pragma once

#include <QObject>

#include <functional>

namespace fernlatch::platform {

class MainQueue {
public:
    static void post(QObject* context, std::function<void()> call);
    static void post(std::function<void()> call);
};

}  // namespace fernlatch::platform
