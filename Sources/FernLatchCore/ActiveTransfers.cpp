/*
 * Keeps the transfer registry. claim swaps the owner and marks the old owner draining under the
 * mutex, then cancels that owner outside it. A claim's leave or destructor calls release, which
 * drops the key's entry only while the claim's connection still owns it, and always clears that
 * connection's draining mark. waitForDisplaced polls isReleased on a timer until that mark goes or
 * the polls run out.
 */
#include "FernLatchCore/ActiveTransfers.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <utility>

namespace fernlatch {

namespace {

ConnectionId nextConnectionId() {
    static std::atomic<ConnectionId> counter{0};
    // Ids start at 1 and are never reused. Relaxed order is enough because only uniqueness
    // matters.
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

ConnectionHandle::ConnectionHandle(std::function<void()> cancel)
    : id_(nextConnectionId()), cancel_(std::move(cancel)) {}

void ConnectionHandle::cancel() const {
    if (cancel_) cancel_();
}

TransferClaim::TransferClaim(ActiveTransfers& registry, TransferKey key, ConnectionId owner,
                             std::optional<ConnectionId> displaced)
    : registry_(&registry), key_(std::move(key)), owner_(owner), displaced_(displaced) {}

// Nulling the other claim's registry makes its leave and destructor do nothing, so a transfer is
// released once.
TransferClaim::TransferClaim(TransferClaim&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr)), key_(std::move(other.key_)), owner_(other.owner_),
      displaced_(other.displaced_) {}

TransferClaim& TransferClaim::operator=(TransferClaim&& other) noexcept {
    if (this != &other) {
        // Releases whatever this claim held before taking over the other's.
        leave();
        registry_ = std::exchange(other.registry_, nullptr);
        key_ = std::move(other.key_);
        owner_ = other.owner_;
        displaced_ = other.displaced_;
    }
    return *this;
}

TransferClaim::~TransferClaim() {
    leave();
}

asio::awaitable<bool> TransferClaim::waitForDisplaced() const {
    // Nobody was displaced, or the claim was moved from, so there is nothing to wait for.
    if (!displaced_ || registry_ == nullptr) co_return true;
    co_return co_await registry_->waitUntilReleased(*displaced_);
}

void TransferClaim::leave() noexcept {
    // The exchange makes a second call find null, so release runs at most once.
    if (ActiveTransfers* registry = std::exchange(registry_, nullptr)) registry->release(key_, owner_);
}

ActiveTransfers::ActiveTransfers(std::chrono::milliseconds pollInterval, int maxPolls)
    : pollInterval_(pollInterval), maxPolls_(maxPolls) {}

TransferClaim ActiveTransfers::claim(TransferKey key, const ConnectionHandle& connection) {
    std::optional<ConnectionHandle> previous;
    {
        std::lock_guard lock(mutex_);
        // Example: connection 7 owns the key and 9 claims it. The entry now names 9, draining
        // becomes {7}, and 7 is cancelled below. A new claim by 7 itself changes nothing.
        auto [entry, inserted] = owners_.try_emplace(key, connection);
        if (!inserted && entry->second.id() != connection.id()) {
            previous = std::exchange(entry->second, connection);
            // Marked in the same step as the take-over, so the mark cannot land after the displaced
            // connection has already left and then stay forever.
            draining_.insert(previous->id());
        }
    }
    std::optional<ConnectionId> displaced;
    if (previous) {
        // Runs outside the lock: with the non-recursive mutex held, a cancel that reached back
        // into the registry would deadlock.
        previous->cancel();
        displaced = previous->id();
    }
    return TransferClaim(*this, std::move(key), connection.id(), displaced);
}

bool ActiveTransfers::isReleased(ConnectionId connection) const {
    std::lock_guard lock(mutex_);
    // One connection may own several keys, so every entry is checked.
    bool owns =
        std::any_of(owners_.begin(), owners_.end(), [&](const auto& entry) { return entry.second.id() == connection; });
    return !owns && !draining_.contains(connection);
}

bool ActiveTransfers::anyClaimed() const {
    std::lock_guard lock(mutex_);
    return !owners_.empty();
}

asio::awaitable<bool> ActiveTransfers::waitUntilReleased(ConnectionId connection) const {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // With the defaults, it checks up to 51 times over about 5 s, the last check coming after the
    // final wait.
    for (int poll = 0; poll < maxPolls_; ++poll) {
        if (isReleased(connection)) co_return true;
        timer.expires_after(pollInterval_);
        co_await timer.async_wait(asio::use_awaitable);
    }
    co_return isReleased(connection);
}

void ActiveTransfers::release(const TransferKey& key, ConnectionId connection) noexcept {
    std::lock_guard lock(mutex_);
    // The owner test stops a displaced connection leaving late from removing the newcomer's entry.
    // Its draining mark is still cleared, which ends the newcomer's wait.
    if (auto entry = owners_.find(key); entry != owners_.end() && entry->second.id() == connection) {
        owners_.erase(entry);
    }
    draining_.erase(connection);
}

}  // namespace fernlatch
