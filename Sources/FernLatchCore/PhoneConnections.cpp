/*
 * Keeps, per phone key and under one mutex, counts of live connection, batch and message marks.
 * Creating a mark raises its count, and the mark's destruction or move-assignment lowers it again
 * through release(). Every change then calls that phone's watchers outside the lock.
 * awaitFewerConnections builds on this: a watch cancels a timer so the coroutine re-reads the
 * count.
 */
#include "FernLatchCore/PhoneConnections.h"

#include <asio/post.hpp>
#include <asio/this_coro.hpp>

#include <memory>
#include <vector>

#include "Platform/Coroutines.h"

namespace fernlatch {

// The count this mark held is released before it takes over other's; other is left ownerless, so
// its destructor releases nothing and each count is lowered exactly once.
PhoneConnections::Mark& PhoneConnections::Mark::operator=(Mark&& other) noexcept {
    if (this == &other) return *this;
    if (owner_ != nullptr) owner_->release(phone_, kind_);
    owner_ = std::exchange(other.owner_, nullptr);
    phone_ = std::move(other.phone_);
    kind_ = other.kind_;
    return *this;
}

// Default-constructed and moved-from marks have no owner and release nothing.
PhoneConnections::Mark::~Mark() {
    if (owner_ != nullptr) owner_->release(phone_, kind_);
}

// Once erased under the lock, tell() can no longer collect this watcher, but a callback it already
// copied may still run after this returns.
PhoneConnections::Watch::~Watch() {
    if (owner_ == nullptr) return;
    const std::lock_guard guard(owner_->lock_);
    owner_->watchers_.erase(id_);
}

PhoneConnections& PhoneConnections::shared() {
    // Never destroyed: a connection may end on the runtime's thread while the program exits.
    static auto* const phones = new PhoneConnections();
    return *phones;
}

// Connection falls out of the switch to the connections field.
std::size_t& PhoneConnections::count(Counts& counts, Mark::Kind kind) {
    switch (kind) {
    case Mark::Kind::batch:
        return counts.batches;
    case Mark::Kind::message:
        return counts.messages;
    case Mark::Kind::connection:
        break;
    }
    return counts.connections;
}

// The lock is dropped before tell(), so a watcher's callback may call back into this class
// (connections(), taking()) without blocking on the non-recursive mutex.
PhoneConnections::Mark PhoneConnections::mark(std::string phone, Mark::Kind kind) {
    {
        const std::lock_guard guard(lock_);
        ++count(phones_[phone], kind);
    }
    tell(phone);
    return Mark(this, std::move(phone), kind);
}

PhoneConnections::Mark PhoneConnections::connected(std::string phone) {
    return mark(std::move(phone), Mark::Kind::connection);
}

PhoneConnections::Mark PhoneConnections::batchTaking(std::string phone) {
    return mark(std::move(phone), Mark::Kind::batch);
}

PhoneConnections::Mark PhoneConnections::messageWaiting(std::string phone) {
    return mark(std::move(phone), Mark::Kind::message);
}

// Erasing the entry once all three counts reach zero keeps the rule that a phone without marks has
// no entry; for example, one connection and one message mark leave an entry with connections 0
// until the message mark goes too.
void PhoneConnections::release(const std::string& phone, Mark::Kind kind) {
    {
        const std::lock_guard guard(lock_);
        const auto found = phones_.find(phone);
        --count(found->second, kind);
        const Counts& left = found->second;
        if (left.connections == 0 && left.batches == 0 && left.messages == 0) phones_.erase(found);
    }
    tell(phone);
}

// Callbacks are copied under the lock and called after it is released, so a callback may add or
// drop watches itself.
void PhoneConnections::tell(const std::string& phone) {
    std::vector<std::function<void()>> told;
    {
        const std::lock_guard guard(lock_);
        for (const auto& [id, watcher] : watchers_) {
            if (watcher.phone == phone) told.push_back(watcher.changed);
        }
    }
    for (const auto& changed : told) changed();
}

// Waiting messages alone do not make a phone taking; only connections or batches do.
bool PhoneConnections::taking(const std::string& phone) const {
    const std::lock_guard guard(lock_);
    const auto found = phones_.find(phone);
    return found != phones_.end() && (found->second.connections > 0 || found->second.batches > 0);
}

std::size_t PhoneConnections::connections(const std::string& phone) const {
    const std::lock_guard guard(lock_);
    const auto found = phones_.find(phone);
    return found == phones_.end() ? 0 : found->second.connections;
}

std::size_t PhoneConnections::messagesWaiting(const std::string& phone) const {
    const std::lock_guard guard(lock_);
    const auto found = phones_.find(phone);
    return found == phones_.end() ? 0 : found->second.messages;
}

// Ids come from an ever-rising counter, so two watches of the same phone never share a key.
PhoneConnections::Watch PhoneConnections::watch(std::string phone, std::function<void()> changed) {
    const std::lock_guard guard(lock_);
    const std::uint64_t id = nextWatch_++;
    watchers_.emplace(id, Watcher{std::move(phone), std::move(changed)});
    return Watch(this, id);
}

// The watch callback only posts to this coroutine's executor; there it sets woken and cancels the
// timer. If a change lands while the timer is not armed, the cancel has nothing to cancel, so
// woken makes the loop re-check instead. Example: than 2, connections 2, then one is released: the
// post sets woken, and the next check sees 1 ≥ 2 false and returns.
asio::awaitable<void> PhoneConnections::awaitFewerConnections(std::string phone, std::size_t than,
                                                              std::chrono::steady_clock::time_point deadline) {
    const auto executor = co_await asio::this_coro::executor;
    // Shared with the watch, whose calls may still be posted when this wait has ended.
    const auto timer = std::make_shared<platform::Timer>(executor);
    const auto woken = std::make_shared<bool>(false);
    const Watch watching = watch(phone, [executor, timer, woken] {
        asio::post(executor, [timer, woken] {
            *woken = true;
            timer->cancel();
        });
    });
    // Both the count and the clock are read afresh on each pass; a past deadline returns at once,
    // without waiting.
    while (connections(phone) >= than && std::chrono::steady_clock::now() < deadline) {
        if (std::exchange(*woken, false)) continue;
        timer->expires_at(deadline);
        co_await timer->async_wait();
    }
}

}  // namespace fernlatch
