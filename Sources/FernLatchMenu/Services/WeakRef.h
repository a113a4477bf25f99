// A weak reference to one of the program's objects, for a callback or a piece of background work that
// may outlive it.
//
//     WeakRef self(this);
//     router.showSettings = [self](auto section) { if (auto* delegate = self.value()) delegate->showSettings(section);
//     };
//
// value() is the object while it lives and null once it has been destroyed; the reference owns nothing.
// Copies may be carried to any thread, but value() is read, and the object used, on the main thread only,
// the thread that destroys the object (hand the result over with MainQueue first).
#pragma once

#include <QObject>
#include <QPointer>

#include <type_traits>

namespace fernlatch::menu {

template <class T>
class WeakRef {
    static_assert(std::is_base_of_v<QObject, T>, "a WeakRef refers to a QObject");

public:
    explicit WeakRef(T* object) : object_(object) {}

    T* value() const { return object_.data(); }

private:
    QPointer<T> object_;
};

}  // namespace fernlatch::menu
