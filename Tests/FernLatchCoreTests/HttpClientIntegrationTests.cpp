#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/CoreRuntime.h"
#include "Platform/Net/HttpClient.h"
#include "Support/ScriptedPeer.h"
#include "Support/Throws.h"
#include "Support/Waiting.h"
#include "SupportCore/LoopbackHttpServer.h"

namespace fernlatch::platform {
namespace {

using namespace std::chrono_literals;
using testing::ClosedPort;
using testing::getWithin;
using testing::HttpAnswer;
using testing::LoopbackHttpServer;
using testing::waitLimit;
using HttpCase = HttpErrorCase;

struct Outcome {
    HttpResponse response;
    bool resumedOnItsStrand = false;
};

// The strand passed in must be the one this coroutine is spawned on, because
// running_in_this_thread is checked after the await; it is true only if the client's completion
// resumes the coroutine through that strand.
asio::awaitable<Outcome> sendOnStrand(HttpRequest request, platform::CoreRuntime::Strand strand) {
    Outcome outcome;
    outcome.response = co_await sendHttpRequest(std::move(request));
    outcome.resumedOnItsStrand = strand.running_in_this_thread();
    co_return outcome;
}

// The timer takes the coroutine's own executor, so it fires only if the runtime it was spawned on
// has a thread free to run it.
asio::awaitable<int> sleepThenReturn(std::chrono::milliseconds period, int value) {
    asio::steady_timer timer(co_await asio::this_coro::executor, period);
    co_await timer.async_wait(asio::use_awaitable);
    co_return value;
}

class HttpClientTest : public ::testing::Test {
protected:
    // Each call makes a fresh strand. An exception thrown inside the coroutine comes out of the
    // future through getWithin, and failureOf depends on that.
    Outcome send(HttpRequest request) {
        auto strand = runtime.makeStrand();
        return getWithin(runtime.spawn(strand, sendOnStrand(std::move(request), strand)));
    }

    HttpError failureOf(HttpRequest request) {
        return testing::thrownBy<HttpError>([&] { send(std::move(request)); });
    }

    platform::CoreRuntime runtime{2};
    LoopbackHttpServer server;
};

// The answer body ends in the byte 0xff, which is not valid text, so it shows that the body is
// returned as raw bytes.
TEST_F(HttpClientTest, PostCarriesHeadersAndBodyAndReturnsAnyStatus) {
    server.enqueue("/submit", HttpAnswer(201, "created \xff", "text/plain"));
    const auto outcome = send({HttpMethod::post,
                               server.url("/submit"),
                               {{"Content-Type", "application/json"}, {"Authorization", "Bearer abc"}},
                               R"({"a":1})",
                               waitLimit});
    EXPECT_EQ(outcome.response.status, 201);
    EXPECT_EQ(outcome.response.body, toBytes("created \xff"));
    EXPECT_TRUE(outcome.resumedOnItsStrand);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/submit");
    EXPECT_EQ(requests[0].body, R"({"a":1})");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer abc");
    // header() gives an empty string for a header that is absent, so this checks that the POST
    // went out with no Expect header.
    EXPECT_EQ(requests[0].header("expect"), "");
}

TEST_F(HttpClientTest, GetSendsNoBodyAndRedirectsAreNotFollowed) {
    // A handler is also set up for the redirect target, so following the redirect would have
    // recorded a second request; the count of one below shows it was not followed.
    server.enqueue("/feed", HttpAnswer(302).withHeader("Location", server.url("/elsewhere")));
    server.handle("/elsewhere", [](const testing::RecordedRequest&) { return HttpAnswer(200, "followed"); });

    // The GET carries a body string, but the server must record an empty body.
    const auto outcome = send({HttpMethod::get, server.url("/feed"), {}, "ignored", waitLimit});
    EXPECT_EQ(outcome.response.status, 302);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].body, "");
}

TEST_F(HttpClientTest, TransferFailuresHaveTheirCasesAndTheLibrarysText) {
    ClosedPort closed;
    {
        // ClosedPort has nothing listening. The rfind(…, 0) == 0 form is a prefix check, so the
        // message must begin with the library's connect-failure text for that exact port.
        auto error = failureOf({HttpMethod::post, closed.url("/token"), {}, "x", waitLimit});
        EXPECT_EQ(error.errorCase(), HttpCase::cannotConnect);
        EXPECT_EQ(
            std::string(error.what()).rfind("Failed to connect to 127.0.0.1 port " + std::to_string(closed.port()), 0),
            0u)
            << error.what();
    }
    {
        // The client's 200 ms limit runs out well before the 1500 ms delay the server puts on its
        // answer.
        constexpr auto timeout = 200ms;
        server.enqueue("/slow", HttpAnswer(200, "late").after(1500ms));
        auto error = failureOf({HttpMethod::get, server.url("/slow"), {}, {}, timeout});
        EXPECT_EQ(error.errorCase(), HttpCase::timedOut);
        EXPECT_EQ(std::string(error.what()).rfind("Operation timed out after", 0), 0u) << error.what();
    }
    {
        // The server closes the connection without answering, which counts as connectionLost and
        // is reported as transient.
        server.enqueue("/drop", HttpAnswer(200, "never sent").droppingConnection());
        auto error = failureOf({HttpMethod::post, server.url("/drop"), {}, "x", waitLimit});
        EXPECT_EQ(error.errorCase(), HttpCase::connectionLost) << error.what();
        EXPECT_TRUE(error.isTransient());
    }
    {
        // No loopback server stands behind this host; the error is refusedUrl, not cannotConnect.
        auto error = failureOf({HttpMethod::get, "http://push.example.com/", {}, {}, waitLimit});
        EXPECT_EQ(error.errorCase(), HttpCase::refusedUrl);
    }
}

// A download into a file: the receiver sees every piece with the answer's status, and what it throws
// ends the transfer and reaches the caller unchanged; a set cancel flag ends a request at once.
TEST_F(HttpClientTest, ABlockingRequestStreamsItsBodyAndCanBeStoppedOrCancelled) {
    {
        // At 300,000 bytes the body arrives in several pieces, and statuses.size() > 1 checks
        // that.
        const std::string archive(300'000, 'a');
        server.enqueue("/archive", HttpAnswer(200, archive, "application/octet-stream"));
        std::string received;
        std::vector<int> statuses;
        HttpRequest request{HttpMethod::get, server.url("/archive"), {}, {}, waitLimit};
        request.receiveBody = [&](int status, ByteView piece) {
            statuses.push_back(status);
            received += asText(piece);
        };
        // With receiveBody set, every piece goes to the receiver and response.body stays empty.
        const HttpResponse response = performHttpRequest(request);
        EXPECT_EQ(response.status, 200);
        EXPECT_TRUE(response.body.empty());
        EXPECT_EQ(received, archive);
        EXPECT_GT(statuses.size(), 1u);
        EXPECT_EQ(statuses, std::vector<int>(statuses.size(), 200));
    }
    {
        server.enqueue("/missing", HttpAnswer(404, "not here", "text/plain"));
        HttpRequest request{HttpMethod::get, server.url("/missing"), {}, {}, waitLimit};
        // The receiver runs for the 404 answer too. Its exception ends the transfer and reaches
        // the caller with its own type and text.
        request.receiveBody = [](int status, ByteView) {
            throw std::runtime_error("stopped at status " + std::to_string(status));
        };
        const auto stop = testing::thrownBy<std::runtime_error>([&] { performHttpRequest(request); });
        EXPECT_STREQ(stop.what(), "stopped at status 404");
    }
    {
        server.enqueue("/slow", HttpAnswer(200, "late").after(500ms));
        // The flag is already set when the call starts, so the request ends as cancelled instead
        // of waiting out the 500 ms answer.
        const std::atomic<bool> cancelled = true;
        HttpRequest request{HttpMethod::get, server.url("/slow"), {}, {}, waitLimit};
        request.cancelled = &cancelled;
        testing::expectError<HttpError>([&] { performHttpRequest(request); }, HttpCase::cancelled, "cancelled");
    }
}

TEST_F(HttpClientTest, WaitingRequestLeavesTheRuntimeFree) {
    platform::CoreRuntime single(1);
    constexpr auto answerDelay = 500ms;
    server.enqueue("/slow", HttpAnswer(204).after(answerDelay));
    auto strand = single.makeStrand();
    auto slow = single.spawn(strand, sendOnStrand({HttpMethod::get, server.url("/slow"), {}, {}, waitLimit}, strand));
    // With the runtime's only thread blocked in the transfer, this timer could not fire before the answer.
    auto quick = single.spawn(sleepThenReturn(50ms, 7));
    // The timer is due at 50 ms and must be done by 400 ms, well before the answer at 500 ms. That
    // holds only if the single thread was not blocked by the pending request.
    EXPECT_EQ(quick.wait_for(answerDelay - 100ms), std::future_status::ready);
    // The slow request must still be pending at this point, so the quick result did not come from
    // a finished transfer.
    EXPECT_EQ(slow.wait_for(0ms), std::future_status::timeout);
    const auto outcome = getWithin(std::move(slow));
    EXPECT_EQ(outcome.response.status, 204);
    EXPECT_TRUE(outcome.resumedOnItsStrand);
}

// A request thread answers into its runtime's context, so a runtime destroyed while a request is on its
// way cancels the request and waits for that thread rather than leave it to touch the destroyed context
// later; it does not wait for the answer.
TEST_F(HttpClientTest, ARuntimeDestroyedDuringARequestCancelsItAndWaitsForItsThread) {
    constexpr auto answerDelay = 5s;
    server.enqueue("/slow", HttpAnswer(200, "late").after(answerDelay));
    auto shortLived = std::make_unique<platform::CoreRuntime>(1);
    auto abandoned = shortLived->spawn(sendHttpRequest({HttpMethod::get, server.url("/slow"), {}, {}, waitLimit}));
    // The runtime is destroyed only after the server has recorded the request, so the request is
    // truly in flight.
    ASSERT_TRUE(testing::pollUntil([&] { return !server.requests().empty(); }));
    ASSERT_EQ(server.requests().size(), 1u);

    const auto destroying = std::chrono::steady_clock::now();
    // The abandoned future is never read. Destruction must return long before the 5 s answer.
    shortLived.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - destroying, answerDelay) << "it waited for the answer";
}

}  // namespace
}  // namespace fernlatch::platform
