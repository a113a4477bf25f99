// Observable state for the views and controllers: a value that tells its observers of every assignment.
//
//     Published<bool> playSound{true};
//     Subscription watch = playSound.subscribe([](bool on) { ... });            // now with true, then each change
//     Subscription later = playSound.subscribeToChanges([](bool on) { ... });   // only later assignments
//     playSound = false;   // both run with false, then the field holds false
//
// An assignment notifies whether or not the value changed, and it does so before the value is stored:
// an observer gets the new value as its argument while the field itself still reads the old one, so an
// observer can compare the two. Only then is the value stored, and then the owner's after-store step
// runs (a settings object writes the value to its store there). An object that holds several fields
// gives them its Observers<> `objectWillChange`, which is told first, before every assignment of any of
// them, so a view that shows the whole object redraws on each.
//
// A Subscription ends when it is destroyed or cancelled; an observer cancelled while others are being
// told is not called afterwards. An observer must not assign the field it observes. Observing does not
// change a value, so a const field may be observed. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace fernlatch::menu {

// Ends one observation when destroyed. Move-only.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~Subscription() { cancel(); }

    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void cancel() {
        if (auto end = std::exchange(cancel_, {})) end();
    }

private:
    std::function<void()> cancel_;
};

// The observers of one event, told in the order they subscribed.
template <class... Args>
class Observers {
public:
    using Callback = std::function<void(const Args&...)>;

    Observers() = default;
    Observers(const Observers&) = delete;
    Observers& operator=(const Observers&) = delete;

    [[nodiscard]] Subscription subscribe(Callback callback) const {
        const std::uint64_t id = list_->nextId++;
        list_->entries.push_back({id, std::make_shared<Callback>(std::move(callback))});
        return Subscription([weak = std::weak_ptr<List>(list_), id] {
            if (auto list = weak.lock())
                std::erase_if(list->entries, [id](const Entry& entry) { return entry.id == id; });
        });
    }

    void notify(const Args&... args) const {
        // Observers may subscribe or cancel while being told: walk a snapshot, skipping the cancelled.
        const std::vector<Entry> snapshot = list_->entries;
        for (const Entry& entry : snapshot) {
            if (subscribed(entry.id)) (*entry.callback)(args...);
        }
    }

private:
    struct Entry {
        std::uint64_t id;
        std::shared_ptr<Callback> callback;
    };
    struct List {
        std::vector<Entry> entries;
        std::uint64_t nextId = 1;
    };

    bool subscribed(std::uint64_t id) const {
        for (const Entry& entry : list_->entries) {
            if (entry.id == id) return true;
        }
        return false;
    }

    // Shared with the subscriptions' cancel steps, which may outlive this object.
    std::shared_ptr<List> list_ = std::make_shared<List>();
};

template <class T>
class Published {
public:
    // Runs after each assignment once the value is stored, with the stored value.
    using AfterStore = std::function<void(const T&)>;

    explicit Published(T initial = T(), const Observers<>* owner = nullptr, AfterStore afterStore = {})
        : value_(std::move(initial)), owner_(owner), afterStore_(std::move(afterStore)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& value() const { return value_; }

    void set(T value) {
        if (owner_ != nullptr) owner_->notify();
        observers_.notify(value);
        value_ = std::move(value);
        if (afterStore_) afterStore_(value_);
    }
    Published& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    // Calls `onValue` with the current value now, then with every assigned value.
    [[nodiscard]] Subscription subscribe(std::function<void(const T&)> onValue) const {
        onValue(value_);
        return observers_.subscribe(std::move(onValue));
    }

    // Calls `onValue` with every value assigned from now on, skipping the current one.
    [[nodiscard]] Subscription subscribeToChanges(std::function<void(const T&)> onValue) const {
        return observers_.subscribe(std::move(onValue));
    }

private:
    T value_;
    const Observers<>* owner_;
    AfterStore afterStore_;
    Observers<T> observers_;
};

}  // namespace fernlatch::menu
