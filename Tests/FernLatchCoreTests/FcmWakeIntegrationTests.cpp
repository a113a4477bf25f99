/*
 * Runs FcmWake against a loopback push service that holds both the OAuth2 token endpoint and the
 * message endpoint and records every request. The fixture writes the service-account file into a
 * temporary home and hands FcmWake a clock that returns the test's now. The tests check, in order:
 * the token request with its signed JWT, then the message post; reuse of the access token until 60
 * seconds before expiry; mapping of refusals and transport failures to FcmWakeError cases and
 * texts; retries limited to lost or refused connections; and that shutting down the shared runtime
 * ends a wake in flight.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "FernLatchCore/FcmWake.h"
#include "Platform/CoreRuntime.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/SecureFile.h"
#include "Support/ScriptedPeer.h"
#include "Support/TempHome.h"
#include "Support/Throws.h"
#include "Support/Waiting.h"
#include "SupportCore/LoopbackHttpServer.h"

namespace fernlatch {
namespace {

using namespace std::chrono_literals;
using platform::HttpError;
using platform::HttpErrorCase;
using testing::ClosedPort;
using testing::DecodedJwt;
using testing::getWithin;
using testing::HttpAnswer;
using testing::LoopbackPushService;
using testing::RecordedRequest;
using FcmCase = FcmWakeErrorCase;
using SystemTime = std::chrono::system_clock::time_point;
using Push = LoopbackPushService;

// A success body for the message endpoint, used as the answer whose connection is dropped.
const std::string pushAccepted = R"({"name":"projects/fern-latch-test/messages/1"})";
// Transport failures of the message post carry this prefix once the attempts run out.
const std::string retriedPrefix = "FCM transport: FCM transport (after retries): ";

// A push service on loopback, the user's key file naming it, and a clock the test sets.
class FcmWakeTest : public ::testing::Test {
protected:
    // Builds a client with the push service's settings, which point at the loopback key file and
    // message base.
    FcmWake makeWake() { return makeWake(push.settings()); }

    FcmWake makeWake(FcmWake::Settings settings) {
        // The lambda reads now on every call, so advancing now between wakes moves FcmWake's
        // clock.
        return FcmWake(std::move(settings), [this] { return now; });
    }

    // Runs the wake on the fixture's runtime and waits within the shared limit. Any error rethrows
    // here.
    void wake(FcmWake& client, std::string token = "phone-registration-token") {
        getWithin(runtime.spawn(client.sendWake(std::move(token))));
    }

    template <class Error>
    Error failedWake(FcmWake& client) {
        return testing::thrownBy<Error>([&] { wake(client); });
    }

    // Filters the recorded requests by path, so tests can count token fetches and message posts
    // apart.
    std::vector<RecordedRequest> tokenRequests() { return push.server().requestsTo(Push::tokenPath); }
    std::vector<RecordedRequest> messageRequests() { return push.server().requestsTo(Push::messagePath); }

    testing::TempHome home;
    // Declared after home, so the temporary home exists before the service writes its key file at
    // the default path.
    Push push{FcmWake::defaultSettings().serviceAccountPath};
    platform::CoreRuntime runtime{2};
    // Written by the test thread only while no wake runs.
    SystemTime now = SystemTime(1'765'000'000s);
};

TEST_F(FcmWakeTest, TradesASignedJwtForATokenAndPostsOneHighPriorityDataMessage) {
    auto client = makeWake();
    wake(client, "phone-registration-token");

    const auto requests = push.server().requests();
    // Exactly one token request followed by one message post.
    ASSERT_EQ(requests.size(), 2u);

    const auto& tokenRequest = requests[0];
    EXPECT_EQ(tokenRequest.method, "POST");
    EXPECT_EQ(tokenRequest.path, Push::tokenPath);
    EXPECT_EQ(tokenRequest.header("Content-Type"), "application/x-www-form-urlencoded");
    const auto jwt = DecodedJwt::decode(Push::assertionOf(tokenRequest));
    EXPECT_TRUE(jwt.signatureVerifies);
    const auto claims = nlohmann::json::parse(jwt.claims);
    EXPECT_EQ(claims["aud"], push.server().url(Push::tokenPath));
    EXPECT_EQ(claims["iss"], Push::clientEmail);
    EXPECT_EQ(claims["iat"], 1'765'000'000);
    // exp is iat plus 3600 seconds.
    EXPECT_EQ(claims["exp"], 1'765'003'600);
    EXPECT_EQ(nlohmann::json::parse(jwt.header)["kid"], Push::privateKeyId);

    const auto& message = requests[1];
    EXPECT_EQ(message.method, "POST");
    EXPECT_EQ(message.path, Push::messagePath);
    EXPECT_EQ(message.header("Authorization"), std::string("Bearer ") + Push::accessToken);
    EXPECT_EQ(message.header("Content-Type"), "application/json; charset=UTF-8");
    const nlohmann::json expectedBody = {
        {"message",
         {{"token", "phone-registration-token"}, {"data", {{"wake", "1"}}}, {"android", {{"priority", "high"}}}}}};
    EXPECT_EQ(nlohmann::json::parse(message.body), expectedBody);
}

// The token lives 3600 s from 1'765'000'000. After +3539 s, 61 s remain, so it is reused. After +1
// s more, only 60 remain, which is not more than 60, so a new JWT is minted with iat
// 1'765'003'540.
TEST_F(FcmWakeTest, TokenIsReusedOnlyWhileMoreThanSixtySecondsRemain) {
    auto client = makeWake();
    wake(client);
    ASSERT_EQ(tokenRequests().size(), 1u);

    now += 3600s - 61s;
    wake(client);
    EXPECT_EQ(tokenRequests().size(), 1u);
    EXPECT_EQ(messageRequests().size(), 2u);

    // A distinct token is queued so the third message's header shows it used the new one.
    push.server().enqueue(Push::tokenPath, Push::tokenAnswer("ya29.second-token", 3600));
    now += 1s;
    wake(client);
    const auto tokens = tokenRequests();
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(DecodedJwt::decode(Push::assertionOf(tokens[1])).claims)["iat"],
              1'765'000'000 + 3600 - 60);
    const auto messages = messageRequests();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1].header("Authorization"), std::string("Bearer ") + Push::accessToken);
    EXPECT_EQ(messages[2].header("Authorization"), "Bearer ya29.second-token");
}

TEST_F(FcmWakeTest, TokenEndpointRefusalEndsTheWakeBeforeAnyMessage) {
    const std::string refusal = R"({"error":"invalid_grant","error_description":"Invalid JWT Signature."})";
    push.server().enqueue(Push::tokenPath, HttpAnswer(400, refusal));
    auto client = makeWake();
    // The refusal body appears verbatim after the status.
    testing::expectError<FcmWakeError>([&] { wake(client); }, FcmCase::oauthHTTP, "OAuth2 HTTP 400: " + refusal);
    EXPECT_TRUE(messageRequests().empty());
}

// Each example gets a fresh client, so no cached token hides the answer.
TEST_F(FcmWakeTest, TokenAnswersWithoutAUsableTokenFail) {
    struct Example {
        HttpAnswer answer;
        std::string text;
    };
    const std::vector<Example> examples{
        {HttpAnswer(200, R"({"access_token":"a","token_type":"Bearer"})"),
         "OAuth2 HTTP 200: bad token response: [json.exception.out_of_range.403] key 'expires_in' not found"},
        {HttpAnswer(200, R"({"access_token":"a","expires_in":3600})"),
         "OAuth2 HTTP 200: bad token response: [json.exception.out_of_range.403] key 'token_type' not found"},
        {HttpAnswer(200, R"({"access_token":"a","expires_in":3599.5,"token_type":"Bearer"})"),
         "OAuth2 HTTP 200: bad token response: expires_in is not a whole number"},
        {HttpAnswer(200, R"({"access_token":7,"expires_in":3600,"token_type":"Bearer"})"),
         "OAuth2 HTTP 200: bad token response: [json.exception.type_error.302] type must be string, but is number"},
        {HttpAnswer(503, "\xff\xfe unavailable", "text/plain"), "OAuth2 HTTP 503: <binary 14 bytes>"},
    };
    for (const auto& example : examples) {
        SCOPED_TRACE(example.text);
        push.server().enqueue(Push::tokenPath, example.answer);
        auto client = makeWake();
        testing::expectError<FcmWakeError>([&] { wake(client); }, FcmCase::oauthHTTP, example.text);
    }
    EXPECT_TRUE(messageRequests().empty());
}

// The token URL points at a closed port, and the file is rewritten before the client is built so
// the client reads the new URL.
TEST_F(FcmWakeTest, TokenEndpointOutOfReachIsATransportFailure) {
    ClosedPort closed;
    auto account = push.serviceAccount();
    account["token_uri"] = closed.url("/token");
    platform::SecureFile::writeAtomically(push.settings().serviceAccountPath, asBytes(account.dump()));
    auto client = makeWake();
    const auto error = failedWake<FcmWakeError>(client);
    EXPECT_EQ(error.errorCase(), FcmCase::transport);
    const std::string text = error.what();
    // Unlike failures of the push step, this text has no after-retries prefix.
    EXPECT_EQ(text.rfind("FCM transport: Failed to connect to 127.0.0.1 port " + std::to_string(closed.port()), 0), 0u)
        << text;
    EXPECT_TRUE(push.server().requests().empty());
}

// Quitting stops the engine for good while a wake may still wait for a silent token endpoint: the
// request ends with the engine, its connection closed, rather than running on behind main(). The quit
// runs in a child process, since it ends the process's one engine.
TEST_F(FcmWakeTest, QuittingWithAWakeInFlightEndsItsRequest) {
    // Threadsafe style runs the child as a fresh process, which the threaded runtime needs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto quitWithAWakeInFlight = [this] {
        // A bare listener that accepts the token request but never answers it.
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            // Exit codes 2 and 3 mark setup failures, apart from 1, which means the connection
            // stayed open.
            std::_Exit(2);
        }
        // A wake that never connects fails the test rather than hanging it.
        const timeval patience{std::chrono::duration_cast<std::chrono::seconds>(testing::waitLimit).count(), 0};
        ::setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        auto account = push.serviceAccount();
        account["token_uri"] = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/token";
        platform::SecureFile::writeAtomically(push.settings().serviceAccountPath, asBytes(account.dump()));
        auto client = makeWake();
        // Uses the shared runtime, not the fixture's, because that is the engine shutDownShared
        // stops.
        auto pending = platform::CoreRuntime::shared().spawn(client.sendWake("phone-registration-token"));
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);  // the token request, unanswered
        if (connection < 0) std::_Exit(3);
        platform::CoreRuntime::shutDownShared();
        // Once the engine has stopped, the request has ended and closed its connection.
        char byte = 0;
        ssize_t count = 0;
        // A non-blocking drain. recv returns 0 at orderly close, which gives exit 0, and -1 while
        // the socket is still open with no data, which gives exit 1.
        while ((count = ::recv(connection, &byte, 1, MSG_DONTWAIT)) > 0) {
        }
        std::_Exit(count == 0 ? 0 : 1);
    };
    EXPECT_EXIT(quitWithAWakeInFlight(), ::testing::ExitedWithCode(0), "");
}

TEST_F(FcmWakeTest, PushRefusalIsNotRetried) {
    // A client error and a server error are both passed through after a single post.
    for (int status : {404, 503}) {
        SCOPED_TRACE(status);
        const std::string body = R"({"error":{"code":)" + std::to_string(status) + "}}";
        push.server().enqueue(Push::messagePath, HttpAnswer(status, body));
        const auto before = messageRequests().size();
        auto client = makeWake();
        testing::expectError<FcmWakeError>([&] { wake(client); }, FcmCase::fcmHTTP,
                                           "FCM HTTP " + std::to_string(status) + ": " + body);
        // Exactly one more post than before, so there was no retry.
        EXPECT_EQ(messageRequests().size(), before + 1);
    }
}

// A refused connect to the message endpoint is retried, three attempts in all.
TEST_F(FcmWakeTest, UnreachablePushServiceGetsThreeAttempts) {
    ClosedPort closed;
    auto settings = push.settings();
    settings.pushApiBase = closed.url();
    auto client = makeWake(settings);

    const auto start = std::chrono::steady_clock::now();
    const auto error = failedWake<FcmWakeError>(client);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(error.errorCase(), FcmCase::transport);
    const std::string text = error.what();
    EXPECT_EQ(text.rfind(retriedPrefix + "Failed to connect to 127.0.0.1 port " + std::to_string(closed.port()), 0), 0u)
        << text;
    // Refused connects fail at once, so the time is the two pauses between the attempts.
    EXPECT_GE(elapsed, 700ms);
    // The token is fetched once and reused across attempts.
    EXPECT_EQ(tokenRequests().size(), 1u);
}

TEST_F(FcmWakeTest, LostConnectionsAreRetriedUpToThreeAttempts) {
    for (int lost = 0; lost < 3; ++lost) {
        // Three dropped connections use up every attempt.
        push.server().enqueue(Push::messagePath, HttpAnswer(200, pushAccepted).droppingConnection());
    }
    auto client = makeWake();
    const auto error = failedWake<FcmWakeError>(client);
    EXPECT_EQ(error.errorCase(), FcmCase::transport);
    EXPECT_EQ(std::string(error.what()).rfind(retriedPrefix, 0), 0u) << error.what();
    EXPECT_EQ(messageRequests().size(), 3u);
    EXPECT_EQ(tokenRequests().size(), 1u);
}

TEST_F(FcmWakeTest, SecondAttemptAfterALostConnectionSucceeds) {
    // One drop, then the service's default answer succeeds.
    push.server().enqueue(Push::messagePath, HttpAnswer(200, pushAccepted).droppingConnection());
    auto client = makeWake();
    const auto start = std::chrono::steady_clock::now();
    wake(client);
    // The pause before the second attempt is at least 200 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    const auto messages = messageRequests();
    ASSERT_EQ(messages.size(), 2u);
    // The retry resends the same message body.
    EXPECT_EQ(messages[0].body, messages[1].body);
}

// A refused URL reaches the caller as an HttpError, unwrapped and not retried.
TEST_F(FcmWakeTest, FailureAnotherAttemptWouldRepeatPassesUnchanged) {
    auto settings = push.settings();
    settings.pushApiBase = "http://push.example.com";
    auto client = makeWake(settings);
    testing::expectError<HttpError>(
        [&] { wake(client); }, HttpErrorCase::refusedUrl,
        "refused URL \"http://push.example.com/v1/projects/fern-latch-test/messages:send\": only https, or http to "
        "127.0.0.1 or ::1");
    // The token was fetched before the message URL was refused.
    EXPECT_EQ(tokenRequests().size(), 1u);
}

}  // namespace
}  // namespace fernlatch
