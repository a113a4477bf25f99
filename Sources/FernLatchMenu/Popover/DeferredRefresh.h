// Coalesces the changes of one main-loop turn into one redraw: observable fields tell of an assignment
// before they store it, so a view that reads them redraws on the next turn, once however many changed.
//
//     DeferredRefresh refresh(this, [this] { rebuild(); });
//     subscriptions_.push_back(model.notice.subscribeToChanges([&](const auto&) { refresh.request(); }));
//     refresh.flush();   // a view coming into view paints what changed in this turn at its first paint
//
// Nothing runs once `owner` is gone. Main thread only.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <utility>

namespace fernlatch::menu {

class DeferredRefresh {
public:
    DeferredRefresh(QObject* owner, std::function<void()> refresh) : owner_(owner), refresh_(std::move(refresh)) {}

    void request() {
        if (pending_) return;
        pending_ = true;
        QTimer::singleShot(0, owner_, [this] { flush(); });
    }

    // The refresh requested in this turn, now rather than on the next; nothing when none is.
    void flush() {
        if (!std::exchange(pending_, false)) return;
        refresh_();
    }

    // A change the next refresh will show.
    template <class T>
    std::function<void(const T&)> on() {
        return [this](const T&) { request(); };
    }

private:
    QObject* owner_;
    std::function<void()> refresh_;
    bool pending_ = false;
};

}  // namespace fernlatch::menu
