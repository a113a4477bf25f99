// How a view follows observable state: observers are told before the new value is stored (Observable.h),
// so a view that reads the state to redraw itself does so on a later turn of the main loop, once however
// many changes that turn brought.
//
//     auto* refresh = new LaterRefresh(this, [this] { render(); });
//     subscriptions_.push_back(preferences.objectWillChange.subscribe([refresh] { refresh->request(); }));
//
// Owned by the view (a child object), so a request made after the view went runs nothing. Main thread only.
#pragma once

#include <QObject>

#include <functional>

namespace fernlatch::menu {

class LaterRefresh : public QObject {
public:
    LaterRefresh(QObject* owner, std::function<void()> refresh);

    // Runs the refresh on a later turn, unless one is already asked for.
    void request();

private:
    std::function<void()> refresh_;
    bool requested_ = false;
};

}  // namespace fernlatch::menu
