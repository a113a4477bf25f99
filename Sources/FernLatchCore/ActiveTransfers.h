// Which inbound connection currently receives each transfer, so that a phone that reconnects with the
// same transfer takes it over from its stale connection instead of both writing one partial file.
//
//     ConnectionHandle self([weak = std::weak_ptr(wireState), strand] {
//         asio::post(strand, [weak] { if (auto w = weak.lock()) w->close(); });   // any thread
//     });
//     ...  // offer approved
//     TransferClaim claim = transfers.claim({peerPubkeyBase64, offer.transfer_id}, self);
//     co_await claim.waitForDisplaced();   // the old connection was cancelled; let it stop writing
//     ...  // resolve the target and measure the resume offset only now
//     // leaving the exchange in any way destroys `claim`, which releases the transfer
//
// A transfer is known by the sender's authenticated key and its transfer id, so one phone can never take
// over another phone's transfer. The newest claim always wins: it becomes the owner, and the previous
// owner, if any, is marked as draining in the same locked step and then cancelled (outside the lock).
// A displaced connection stays "draining" until its own claim is released, which is what the newcomer
// waits for, at most `maxPolls` checks `pollInterval` apart; it then goes on either way.
//
// One registry serves every inbound connection of the process: the application makes it once and hands
// it to its receive service (InboundSettings::transfers); it must outlive every claim made through it.
//
// Thread safety: every operation may be called from any thread; one mutex guards the registry and is
// held only for the body of one operation, never while cancelling or waiting.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace fernlatch {

using ConnectionId = std::uint64_t;

// One inbound connection as the registry sees it: a process-unique id and a way to cancel it. Copies
// share the id. `cancel` is called at most once per displacement, from whichever thread claims the
// transfer, so it must be safe to call from any thread (post to the connection's strand) and must not
// throw.
class ConnectionHandle {
public:
    explicit ConnectionHandle(std::function<void()> cancel);

    ConnectionId id() const noexcept { return id_; }
    void cancel() const;

private:
    ConnectionId id_;
    std::function<void()> cancel_;
};

struct TransferKey {
    std::string senderKey;  // Base64 of the phone's authenticated static key
    std::string transferId;
    auto operator<=>(const TransferKey&) const = default;
};

class ActiveTransfers;

// Ownership of one transfer by one connection, released when the claim is destroyed or left, in
// whatever way the exchange ends. Move-only.
class TransferClaim {
public:
    TransferClaim(TransferClaim&& other) noexcept;
    TransferClaim& operator=(TransferClaim&& other) noexcept;
    TransferClaim(const TransferClaim&) = delete;
    TransferClaim& operator=(const TransferClaim&) = delete;
    ~TransferClaim();

    // The connection this claim took the transfer from; it has already been marked and cancelled.
    std::optional<ConnectionId> displaced() const noexcept { return displaced_; }

    // Waits on the calling coroutine's executor until the displaced connection has left (true), or
    // gives up after the registry's polls (false). Returns true at once when nobody was displaced.
    // Cancelling the awaiting coroutine ends the wait with asio's operation_aborted system_error.
    asio::awaitable<bool> waitForDisplaced() const;

    // Removes the transfer's entry if this connection still owns it, then clears this connection's
    // draining mark. Idempotent; the destructor calls it.
    void leave() noexcept;

private:
    friend class ActiveTransfers;
    TransferClaim(ActiveTransfers& registry, TransferKey key, ConnectionId owner,
                  std::optional<ConnectionId> displaced);

    ActiveTransfers* registry_;
    TransferKey key_;
    ConnectionId owner_;
    std::optional<ConnectionId> displaced_;
};

class ActiveTransfers {
public:
    static constexpr std::chrono::milliseconds defaultPollInterval{100};
    static constexpr int defaultMaxPolls = 50;

    explicit ActiveTransfers(std::chrono::milliseconds pollInterval = defaultPollInterval,
                             int maxPolls = defaultMaxPolls);

    ActiveTransfers(const ActiveTransfers&) = delete;
    ActiveTransfers& operator=(const ActiveTransfers&) = delete;

    // Makes `connection` the owner of `key`. A different previous owner is marked draining in the same
    // locked step, then cancelled, and named by the claim's displaced(). A second claim of a key by its
    // current owner displaces nobody.
    [[nodiscard]] TransferClaim claim(TransferKey key, const ConnectionHandle& connection);

    // False while `connection` owns a transfer or is draining; true otherwise, also for a connection
    // the registry has never seen.
    bool isReleased(ConnectionId connection) const;

    // True while any connection owns a transfer: a file is being received.
    bool anyClaimed() const;

    // Polls isReleased() every pollInterval, at most maxPolls times; true once it is released, false
    // when the polls ran out. See TransferClaim::waitForDisplaced().
    asio::awaitable<bool> waitUntilReleased(ConnectionId connection) const;

private:
    friend class TransferClaim;
    void release(const TransferKey& key, ConnectionId connection) noexcept;

    const std::chrono::milliseconds pollInterval_;
    const int maxPolls_;
    mutable std::mutex mutex_;
    std::map<TransferKey, ConnectionHandle> owners_;  // guarded by mutex_
    std::set<ConnectionId> draining_;                 // guarded by mutex_
};

}  // namespace fernlatch
