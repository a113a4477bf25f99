#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <utility>

#include "Platform/Coroutines.h"
#include "Platform/Error.h"
#include "Support/Throws.h"

namespace fernlatch::platform {
namespace {

using namespace std::chrono_literals;

// Runs `work` to its end on a context of its own and returns its result (or throws its failure).
template <class T>
T run(asio::awaitable<T> work) {
    asio::io_context context;
    auto result = asio::co_spawn(context, std::move(work), asio::use_future);
    context.run();
    return result.get();
}

enum class InnerCase { failed };
class InnerError : public CaseError<InnerCase> {
public:
    using CaseError::CaseError;
};
enum class OuterCase { wrapped };
class OuterError : public CaseError<OuterCase> {
public:
    using CaseError::CaseError;
};

asio::awaitable<int> succeed() {
    co_return 7;
}
// Each fails inside the awaitable, once awaited.
asio::awaitable<int> failWith(InnerError error) {
    co_await asio::this_coro::executor;
    throw error;
}
asio::awaitable<void> failOtherwise() {
    co_await asio::this_coro::executor;
    throw std::logic_error("not an inner error");
}

OuterError wrap(const InnerError& error) {
    return {OuterCase::wrapped, std::string("outer: ") + error.what()};
}

TEST(CoroutinesTests, TranslateFailureChangesOnlyTheNamedFailure) {
    EXPECT_EQ(run(translateFailure<InnerError>(succeed(), wrap)), 7);
    testing::expectError<OuterError>(
        [] {
            run(translateFailure<InnerError>(failWith({InnerCase::failed, "inner"}), wrap));
        },
        OuterCase::wrapped, "outer: inner");
    EXPECT_THROW(run(translateFailure<InnerError>(failOtherwise(), wrap)), std::logic_error);
}

asio::awaitable<bool> timerReports() {
    const auto executor = co_await asio::this_coro::executor;
    Timer timer(executor, 1h);
    // Runs once the wait below has begun.
    asio::post(executor, [&timer] { timer.cancel(); });
    auto [error] = co_await timer.async_wait();
    co_await pause(std::chrono::duration<double>(0.001));
    co_return error == asio::error::operation_aborted;
}

TEST(CoroutinesTests, TimerWaitsReportTheirErrorAndPausesEnd) {
    EXPECT_TRUE(run(timerReports()));
}

// The fault behind the rule at the top of Platform/Coroutines.h, kept as its reproducer: an aggregate
// made with braces in a full expression that holds a co_await, as a message struct or a lambda would be.
// Counted counts the lives of what the aggregate holds.
struct Counted {
    static inline int made = 0;
    static inline int destroyed = 0;
    Counted() { ++made; }
    Counted(const Counted&) { ++made; }
    Counted(Counted&&) noexcept { ++made; }
    ~Counted() { ++destroyed; }
};

struct Aggregate {
    Counted counted;
};

// Stands for SecureChannel::send and the like: anything that takes the temporary and returns the awaitable.
asio::awaitable<void> take(const Aggregate&) {
    co_return;
}

struct Lives {
    int made;
    int destroyed;
};

asio::awaitable<Lives> braceInsideCoAwait() {
    Counted::made = Counted::destroyed = 0;
    co_await take(Aggregate{});
    co_return Lives{Counted::made, Counted::destroyed};
}

asio::awaitable<Lives> namedBeforeCoAwait() {
    Counted::made = Counted::destroyed = 0;
    {
        const Aggregate named{};
        co_await take(named);
    }
    co_return Lives{Counted::made, Counted::destroyed};
}

TEST(CoroutinesTests, AnAggregateTemporaryInACoAwaitExpressionIsDestroyedTwiceByGxx12) {
    const Lives named = run(namedBeforeCoAwait());
    EXPECT_EQ(named.destroyed, named.made) << "named before the co_await: every life ends once";

    const Lives inside = run(braceInsideCoAwait());
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
    EXPECT_EQ(inside.destroyed, inside.made + 1)
        << "this g++ no longer destroys the temporary twice; the rule in Platform/Coroutines.h may go";
#else
    EXPECT_EQ(inside.destroyed, inside.made);
#endif
}

}  // namespace
}  // namespace fernlatch::platform
