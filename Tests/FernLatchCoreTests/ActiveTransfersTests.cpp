/*
 * Exercises the transfer registry. A claim on a sender key and transfer id takes the key if it is
 * free. Otherwise it displaces the current owner, cancels that owner once through its handle's
 * callback and reports its id. A TransferClaim holds on until it is left, reset or overwritten,
 * and a connection counts as released only after every claim it made, displaced or not, has gone.
 * A newcomer's waitForDisplaced coroutine runs on an io_context and polls at the registry's
 * interval until the displaced connection is released. It gives up after the configured number of
 * polls, or ends when cancelled.
 */
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "FernLatchCore/ActiveTransfers.h"

namespace fernlatch {
namespace {

using namespace std::chrono_literals;

// The key most tests contend for; variants keep one field and change the other to show that a key
// is the pair, not either part.
const TransferKey photo{"cGhvbmUtYQ==", "T-1"};

// A connection whose cancellations are counted.
struct FakeConnection {
    // Shared with the cancel callback below, so the count stays readable after the registry calls
    // it and survives copies of this struct.
    std::shared_ptr<std::atomic<int>> cancels = std::make_shared<std::atomic<int>>(0);
    // The callback is what the registry invokes when this connection is displaced; each
    // constructed handle gets its own id.
    ConnectionHandle handle{[count = cancels] { ++*count; }};
    ConnectionId id() const { return handle.id(); }
};

// Runs work(0) … work(threads - 1) on as many threads, released together.
void runTogether(int threads, const std::function<void(int)>& work) {
    // Every worker arrives and waits here, so none starts its work until all threads exist, which
    // makes the calls overlap as much as possible.
    std::latch start(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            start.arrive_and_wait();
            work(t);
        });
    }
    // Joining before returning keeps `work` and everything it captured by reference alive for as
    // long as any thread runs.
    for (auto& worker : workers) worker.join();
}

TEST(ActiveTransfersTests, ConnectionIdsAreUniqueAcrossThreadsAndSharedByCopies) {
    ConnectionHandle original([] {});
    ConnectionHandle copy = original;
    // Copies share the id, so a claim made through a copy identifies the same connection.
    EXPECT_EQ(copy.id(), original.id());

    constexpr int threads = 8;
    constexpr int perThread = 500;
    std::vector<std::vector<ConnectionId>> made(threads);
    runTogether(threads, [&](int t) {
        // 8 × 500 temporary handles are created concurrently; each must still receive a distinct
        // id.
        for (int i = 0; i < perThread; ++i) made[t].push_back(ConnectionHandle([] {}).id());
    });
    std::set<ConnectionId> ids{original.id()};
    for (const auto& list : made) ids.insert(list.begin(), list.end());
    // 4000 ids from the threads plus the original's make 4001 only if no id repeats.
    EXPECT_EQ(ids.size(), std::size_t{threads * perThread + 1});
}

TEST(ActiveTransfersTests, TheNewestClaimWinsAndTheDisplacedDrainsUntilItLeaves) {
    ActiveTransfers registry;
    FakeConnection first, second, third;
    // A connection holding no claims counts as released, even one the registry has never seen.
    EXPECT_TRUE(registry.isReleased(first.id()));  // never seen

    std::optional<TransferClaim> firstClaim = registry.claim(photo, first.handle);
    EXPECT_EQ(firstClaim->displaced(), std::nullopt);
    // Reclaiming by the current owner displaces nobody and cancels nothing; the connection now
    // holds two claims on the key.
    TransferClaim again = registry.claim(photo, first.handle);
    EXPECT_EQ(again.displaced(), std::nullopt);
    EXPECT_EQ(*first.cancels, 0);
    EXPECT_FALSE(registry.isReleased(first.id()));

    std::optional<TransferClaim> secondClaim = registry.claim(photo, second.handle);
    // The takeover cancels the previous owner exactly once and reports its id.
    EXPECT_EQ(secondClaim->displaced(), first.id());
    EXPECT_EQ(*first.cancels, 1);
    EXPECT_EQ(*second.cancels, 0);
    EXPECT_FALSE(registry.isReleased(first.id()));  // owns nothing, but is still draining

    // The displaced connection leaves: its release must not take the newer owner's entry.
    firstClaim.reset();
    // Only when both of first's claims are gone is it released; second keeps the key, as the next
    // claim displacing second shows.
    again.leave();
    EXPECT_TRUE(registry.isReleased(first.id()));
    EXPECT_FALSE(registry.isReleased(second.id()));
    std::optional<TransferClaim> thirdClaim = registry.claim(photo, third.handle);
    EXPECT_EQ(thirdClaim->displaced(), second.id());

    secondClaim.reset();
    thirdClaim->leave();
    EXPECT_TRUE(registry.isReleased(third.id()));
    // Once every claimant has left, the key is free and a claim displaces nobody.
    EXPECT_EQ(registry.claim(photo, first.handle).displaced(), std::nullopt);
}

TEST(ActiveTransfersTests, ATransferIsUnderWayFromItsFirstClaimUntilTheLastOneLeaves) {
    ActiveTransfers registry;
    FakeConnection first, second;
    EXPECT_FALSE(registry.anyClaimed());
    std::optional<TransferClaim> a = registry.claim(photo, first.handle);
    // Same sender, different transfer id: a separate key, so both claims coexist.
    std::optional<TransferClaim> b = registry.claim({photo.senderKey, "T-2"}, second.handle);
    EXPECT_TRUE(registry.anyClaimed());
    a.reset();
    // anyClaimed stays true until the last claim is reset.
    EXPECT_TRUE(registry.anyClaimed());
    b.reset();
    EXPECT_FALSE(registry.anyClaimed());
}

TEST(ActiveTransfersTests, TransfersBelongToTheirSender) {
    ActiveTransfers registry;
    FakeConnection phoneA, phoneB, phoneAOtherFile;
    TransferClaim a = registry.claim(photo, phoneA.handle);
    TransferClaim b = registry.claim({"cGhvbmUtYg==", photo.transferId}, phoneB.handle);
    TransferClaim other = registry.claim({photo.senderKey, "T-2"}, phoneAOtherFile.handle);
    EXPECT_EQ(b.displaced(), std::nullopt);
    EXPECT_EQ(other.displaced(), std::nullopt);
    // No claim here conflicts with another, so no callback ran.
    EXPECT_EQ(*phoneA.cancels + *phoneB.cancels + *phoneAOtherFile.cancels, 0);
}

TEST(ActiveTransfersTests, MovingAClaimKeepsOneOwnershipAndLeavesOnce) {
    ActiveTransfers registry;
    FakeConnection connection;
    TransferClaim claim = registry.claim(photo, connection.handle);
    TransferClaim moved = std::move(claim);
    // Leaving a moved-from claim is a no-op; ownership stays with `moved`.
    claim.leave();  // moved-from: nothing to leave
    EXPECT_FALSE(registry.isReleased(connection.id()));
    // Move-assignment leaves the old claim, but the connection holds the new one, so it is still
    // not released.
    moved = registry.claim({photo.senderKey, "T-2"}, connection.handle);  // the old claim leaves first
    EXPECT_FALSE(registry.isReleased(connection.id()));
    moved.leave();
    EXPECT_TRUE(registry.isReleased(connection.id()));
}

TEST(ActiveTransfersTests, ConcurrentClaimsDisplaceEachLoserExactlyOnce) {
    ActiveTransfers registry;
    constexpr int threads = 16;
    std::vector<FakeConnection> connections(threads);
    std::vector<std::optional<TransferClaim>> claims(threads);
    // Sixteen claims on one key race; each later claim displaces whichever owner precedes it.
    runTogether(threads, [&](int t) { claims[t].emplace(registry.claim(photo, connections[t].handle)); });

    std::map<ConnectionId, int> displacedCount;
    for (const auto& claim : claims) {
        if (claim->displaced()) ++displacedCount[*claim->displaced()];
    }
    // Fifteen distinct losers, each displaced by exactly one claim; the remaining owner never
    // appears.
    EXPECT_EQ(displacedCount.size(), std::size_t{threads - 1});
    int owners = 0;
    for (const FakeConnection& connection : connections) {
        bool displaced = displacedCount.contains(connection.id());
        owners += displaced ? 0 : 1;
        EXPECT_EQ(*connection.cancels, displaced ? 1 : 0);
        EXPECT_EQ(displacedCount[connection.id()], displaced ? 1 : 0);
        // Displaced connections still hold their claims, so none is released yet.
        EXPECT_FALSE(registry.isReleased(connection.id()));
    }
    EXPECT_EQ(owners, 1);

    // Dropping every claim releases every connection and frees the key.
    for (auto& claim : claims) claim.reset();
    for (const FakeConnection& connection : connections) EXPECT_TRUE(registry.isReleased(connection.id()));
    FakeConnection late;
    EXPECT_EQ(registry.claim(photo, late.handle).displaced(), std::nullopt);
}

// Gives co_spawn an awaitable; the claim must outlive the spawned coroutine.
asio::awaitable<bool> waitForDisplaced(const TransferClaim* claim) {
    co_return co_await claim->waitForDisplaced();
}

// Runs the newcomer's wait on `context` and returns its result, or the exception it ended with.
struct WaitResult {
    bool finished = false;
    // Set only on normal completion: true when the displaced connection left, false when polling
    // gave up.
    std::optional<bool> released;
    std::exception_ptr error;
};

WaitResult runWait(asio::io_context& context, const TransferClaim& claim) {
    WaitResult result;
    // The handler captures `result` by reference, which holds because run() drains the context
    // before returning.
    asio::co_spawn(context, waitForDisplaced(&claim), [&](std::exception_ptr error, bool released) {
        result.finished = true;
        result.error = error;
        if (!error) result.released = released;
    });
    context.run();
    // restart lets a later runWait run the same context again.
    context.restart();
    return result;
}

TEST(ActiveTransfersTests, TheNewcomerGoesOnOnceTheDisplacedConnectionHasLeft) {
    asio::io_context context;
    // Poll every millisecond, at most 50 times.
    ActiveTransfers registry(1ms, 50);
    std::optional<TransferClaim> oldClaim;
    // Like a real connection, the old one leaves on its own executor after being cancelled.
    ConnectionHandle old([&] { asio::post(context, [&] { oldClaim.reset(); }); });
    oldClaim.emplace(registry.claim(photo, old));
    FakeConnection newcomer;
    TransferClaim newClaim = registry.claim(photo, newcomer.handle);

    WaitResult result = runWait(context, newClaim);
    EXPECT_EQ(result.released, true);
    EXPECT_FALSE(oldClaim.has_value());
}

// A newcomer that displaced a connection which never leaves.
struct StuckTakeOver {
    // Members initialize in declaration order: registry, connections, the stuck claim, then the
    // newcomer displacing it. Reordering them would break the setup.
    StuckTakeOver(std::chrono::milliseconds pollInterval, int maxPolls) : registry(pollInterval, maxPolls) {}

    ActiveTransfers registry;
    FakeConnection stuck, newcomer;
    TransferClaim stuckClaim = registry.claim(photo, stuck.handle);
    TransferClaim newClaim = registry.claim(photo, newcomer.handle);
};

TEST(ActiveTransfersTests, TheNewcomerGivesUpWaitingAfterThePolls) {
    asio::io_context context;
    StuckTakeOver takeOver(1ms, 3);

    auto begun = std::chrono::steady_clock::now();
    WaitResult result = runWait(context, takeOver.newClaim);
    EXPECT_EQ(result.released, false);
    // Three polls at 1ms take at least 3ms before giving up.
    EXPECT_GE(std::chrono::steady_clock::now() - begun, 3ms);
    // Giving up does not release the stuck connection.
    EXPECT_FALSE(takeOver.registry.isReleased(takeOver.stuck.id()));

    FakeConnection alone;
    TransferClaim nobodyDisplaced = takeOver.registry.claim({photo.senderKey, "T-3"}, alone.handle);
    // A claim that displaced nobody makes the wait return true.
    EXPECT_EQ(runWait(context, nobodyDisplaced).released, true);
}

TEST(ActiveTransfersTests, CancellingTheNewcomerEndsItsWait) {
    asio::io_context context;
    // A one-hour interval leaves cancellation as the only way the wait can end during the test.
    StuckTakeOver takeOver(1h, 50);

    // The signal reaches the wait only once it sleeps, so it is sent again until the wait has ended.
    WaitResult result;
    asio::cancellation_signal cancel;
    std::function<void()> cancelUntilFinished = [&] {
        if (result.finished) return;
        // Terminal cancellation; this repost loop stops once the completion handler has marked the
        // result finished.
        cancel.emit(asio::cancellation_type::terminal);
        asio::post(context, cancelUntilFinished);
    };
    asio::co_spawn(context, waitForDisplaced(&takeOver.newClaim),
                   asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr error, bool) {
                       result.finished = true;
                       result.error = error;
                   }));
    asio::post(context, cancelUntilFinished);
    context.run();

    // The cancelled wait ends with a system_error carrying operation_aborted instead of a bool.
    ASSERT_TRUE(result.error);
    try {
        std::rethrow_exception(result.error);
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), asio::error::operation_aborted);
    }
}

}  // namespace
}  // namespace fernlatch
