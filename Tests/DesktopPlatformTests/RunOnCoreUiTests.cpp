/*
 * Checks runOnCore, which runs a coroutine on a CoreRuntime and hands its result or exception to a
 * callback on the main thread, tied to a context QObject. The coroutines pause briefly and then
 * answer, fail or finish without a value; Seen gathers what the callbacks got and whether any ran
 * off the main thread. Once the context is deleted, neither callback may run.
 */
#include <QCoreApplication>
#include <QThread>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "DesktopPlatform/RunOnCore.h"
#include "Platform/Coroutines.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::platform {
namespace {

using fernlatch::testing::waitUntil;

using namespace std::chrono_literals;

// What the callbacks saw, all of it on the main thread or flagged.
struct Seen {
    std::optional<int> result;
    bool doneWithoutResult = false;
    std::string failure;
    bool offMainThread = false;

    // One call off the main thread is enough to flag the whole run.
    void note() { offMainThread = offMainThread || QThread::currentThread() != QCoreApplication::instance()->thread(); }
    // True once any callback has recorded an outcome, which the tests wait for.
    bool any() const { return result || doneWithoutResult || !failure.empty(); }
};

asio::awaitable<int> answerAfter(std::chrono::milliseconds delay, int answer) {
    co_await pause(delay);
    co_return answer;
}

asio::awaitable<int> failAfterAPause() {
    co_await pause(1ms);
    throw std::runtime_error("core work failed");
}

asio::awaitable<void> nothingAfterAPause() {
    co_await pause(1ms);
}

TEST(RunOnCoreUiTests, TheResultOrTheFailureReachesTheMainThread) {
    CoreRuntime runtime(2);
    QObject context;
    // Shared, so each callback holds on to what it writes to.
    auto seen = std::make_shared<Seen>();
    const auto done = [seen](int result) {
        seen->note();
        seen->result = result;
    };
    const auto failed = [seen](std::exception_ptr error) {
        seen->note();
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            seen->failure = e.what();
        }
    };

    // The 42 answered after a 1 ms pause must arrive through done, with no failure.
    runOnCore(&context, answerAfter(1ms, 42), done, failed, runtime);
    ASSERT_TRUE(waitUntil([&] { return seen->any(); }));
    EXPECT_EQ(seen->result, 42);
    EXPECT_EQ(seen->failure, "");

    *seen = {};
    // The exception thrown inside the coroutine reaches failed, which records its message.
    runOnCore(&context, failAfterAPause(), done, failed, runtime);
    ASSERT_TRUE(waitUntil([&] { return seen->any(); }));
    EXPECT_EQ(seen->result, std::nullopt);
    EXPECT_EQ(seen->failure, "core work failed");

    *seen = {};
    runOnCore(
        &context, nothingAfterAPause(),
        [seen] {
            seen->note();
            seen->doneWithoutResult = true;
        },
        failed, runtime);
    ASSERT_TRUE(waitUntil([&] { return seen->any(); }));
    EXPECT_TRUE(seen->doneWithoutResult);
    // Checked once after all three runs, because note keeps any earlier off-thread call.
    EXPECT_FALSE(seen->offMainThread);
}

TEST(RunOnCoreUiTests, NothingIsCalledOnceTheContextIsGone) {
    CoreRuntime runtime(2);
    auto seen = std::make_shared<Seen>();
    auto context = std::make_unique<QObject>();
    runOnCore(
        context.get(), answerAfter(50ms, 7), [seen](int result) { seen->result = result; },
        [seen](std::exception_ptr) { seen->failure = "failed"; }, runtime);
    // The context is gone well before the 50 ms answer is ready.
    context.reset();

    // Long enough for the outcome to have been posted and delivered, had the context lived.
    QObject witness;
    bool witnessed = false;
    // A second run on a living context, answering after 100 ms, marks a time by which the first
    // outcome would have been delivered.
    runOnCore(
        &witness, answerAfter(100ms, 0), [&witnessed](int) { witnessed = true; }, [](std::exception_ptr) {}, runtime);
    ASSERT_TRUE(waitUntil([&] { return witnessed; }));
    EXPECT_FALSE(seen->any());
}

}  // namespace
}  // namespace fernlatch::platform
