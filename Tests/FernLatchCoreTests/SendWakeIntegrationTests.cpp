// The file sender's wake path: a phone that does not answer the first connect but has a push token is
// woken through the loopback push service, and the send goes on once the phone listens again.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "FernLatchCore/NoiseXX.h"
#include "FernLatchCore/SendTransfer.h"
#include "Platform/CoreRuntime.h"
#include "Support/ScriptedPeer.h"
#include "Support/TempHome.h"
#include "Support/Throws.h"
#include "SupportCore/LoopbackHttpServer.h"
#include "SupportCore/SimulatedPhone.h"

namespace fernlatch {
namespace {

using testing::DecodedJwt;
using testing::HttpAnswer;
using testing::LoopbackPushService;
using testing::RecordedRequest;
using testing::SimulatedPhone;
using Push = LoopbackPushService;

// The simulated phone's peer record carries this token, and the wake message must address it.
const std::string phoneToken = "phone-fcm-registration-token";

// The progress calls as text; the sender calls them from its strand while the test thread waits.
class WakeProgressLog : public SendProgress {
public:
    void onConnected() override { add("connected"); }
    void onWaking() override { add("waking"); }
    void onHandshakeComplete() override { add("handshake"); }
    void onComplete(const SentFile&) override { add("complete"); }

    // Returns a copy taken under the lock, so the test thread can compare it while the sender's
    // strand may still be appending.
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }

    // Mutable so that the const events() can still lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// A phone whose port refuses connects until the push service accepts a wake for it; `peer` is its record
// with a push token.
class SendWakeTest : public ::testing::Test {
protected:
    // The phone starts listening only inside the message-path handler. Its first connect therefore
    // fails, and it comes up only once a wake push has been accepted with a 200 and a message
    // name.
    void SetUp() override {
        push.server().handle(Push::messagePath, [this](const RecordedRequest&) {
            phone.start();
            return HttpAnswer(200, R"({"name":"projects/fern-latch-test/messages/2"})");
        });
        // The temporary stream is closed at the end of this statement, so the file holds its
        // content before any send opens it.
        std::ofstream(file, std::ios::binary) << content;
    }

    // Each call runs a fresh sendOneFile on the shared runtime, with its in-flight journal in the
    // temporary home. The push settings point at the loopback service, so the wake never leaves
    // the machine.
    std::future<SentFile> send(SendTimings timings = {}, std::shared_ptr<SendCancel> cancel = {}) {
        return platform::CoreRuntime::shared().spawn(
            sendOneFile(file, peer, desktopKey, InFlightJournal(home.root() / "inflight.json"),
                        Bytes(kFernLatchPrologue.begin(), kFernLatchPrologue.end()), timings, std::move(cancel),
                        progress, push.settings()));
    }

    testing::TempHome home;
    Push push{FcmWake::defaultSettings().serviceAccountPath};
    // Start::later keeps the phone's port closed until the wake handler starts it.
    SimulatedPhone phone{SimulatedPhone::Start::later};
    PeerRecord peer = phone.peerRecord(phoneToken);
    platform::X25519PrivateKey desktopKey = platform::X25519PrivateKey::generate();
    std::filesystem::path file = home.root() / "holiday.txt";
    std::string content = "sent to a phone that was asleep";
    std::shared_ptr<WakeProgressLog> progress = std::make_shared<WakeProgressLog>();
};

// The first connect fails, so the wake needs exactly two requests: a token exchange carrying a
// signed assertion, then a message sent with the returned bearer token.
TEST_F(SendWakeTest, AsleepPhoneIsWokenByPushAndReceivesTheFile) {
    const SentFile sent = testing::getWithin(send());
    EXPECT_EQ(sent.bytesSent, static_cast<std::int64_t>(content.size()));

    const auto requests = push.server().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, Push::tokenPath);
    EXPECT_TRUE(DecodedJwt::decode(Push::assertionOf(requests[0])).signatureVerifies);
    EXPECT_EQ(requests[1].path, Push::messagePath);
    EXPECT_EQ(requests[1].header("Authorization"), std::string("Bearer ") + Push::accessToken);
    const auto message = nlohmann::json::parse(requests[1].body).at("message");
    EXPECT_EQ(message.at("token"), phoneToken);
    EXPECT_EQ(message.at("data").at("wake"), "1");
    EXPECT_EQ(message.at("android").at("priority"), "high");

    // Waits for the phone to finish the connection before its received bytes and offers are read.
    ASSERT_TRUE(phone.waitForFinishedConnections(1));
    EXPECT_EQ(phone.acceptedConnections(), 1u);
    const auto offers = phone.offers();
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(phone.fileBytes(offers[0].transfer_id), toBytes(content));
    // "waking" comes before "connected", so the failed first connect reports no connection.
    EXPECT_EQ(progress->events(), (std::vector<std::string>{"waking", "connected", "handshake", "complete"}));
}

// With no time left after the wake, the push is still sent once. No connect is tried even though
// the handler has started the phone, and the error says "after wake".
TEST_F(SendWakeTest, NoTimeLeftAfterTheWakeEndsWithoutAnAttempt) {
    SendTimings timings;
    timings.postWakeConnectTimeout = std::chrono::duration<double>(0);
    testing::expectFailure<SendError>(send(timings), SendErrorCase::network, "network: connect timed out after wake");
    EXPECT_EQ(push.server().requestsTo(Push::messagePath).size(), 1u);
    EXPECT_EQ(phone.acceptedConnections(), 0u);
    EXPECT_EQ(progress->events(), std::vector<std::string>{"waking"});
}

// The redirected port never answers, so the first connect ends in a timeout rather than a refusal,
// and that path must also lead to a wake.
TEST_F(SendWakeTest, UnansweredWarmConnectAlsoWakesThePhone) {
    testing::UnansweredPort silent;
    peer.peer_port = silent.port();
    SendTimings timings;
    timings.postWakeConnectTimeout = std::chrono::duration<double>(0);
    testing::expectFailure<SendError>(send(timings), SendErrorCase::network, "network: connect timed out after wake");
    const auto messages = push.server().requestsTo(Push::messagePath);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(messages[0].body).at("message").at("token"), phoneToken);
    EXPECT_EQ(progress->events(), std::vector<std::string>{"waking"});
}

// A phone woken that never comes back holds the send no longer than a cancel: the pause between attempts
// and the attempts themselves end at once.
TEST_F(SendWakeTest, ACancelWhileTheWokenPhoneDoesNotComeBackEndsTheSendAtOnce) {
    // This handler replaces the one from SetUp and never starts the phone, so the woken phone
    // never comes back.
    push.server().handle(Push::messagePath, [](const RecordedRequest&) {
        return HttpAnswer(200, R"({"name":"projects/fern-latch-test/messages/3"})");
    });
    SendTimings timings;
    // Hour-long limits mean only the cancel can end the send within the test's wait.
    timings.postWakeConnectTimeout = std::chrono::hours(1);
    timings.postWakeRetryInterval = std::chrono::hours(1);
    auto cancel = std::make_shared<SendCancel>();
    auto sending = send(timings, cancel);
    // Waiting for "waking" makes the cancel land in the post-wake phase rather than before the
    // wake.
    EXPECT_TRUE(phone.waitUntil([&] { return progress->events() == std::vector<std::string>{"waking"}; }));
    cancel->cancel();
    testing::expectFailure<SendError>(std::move(sending), SendErrorCase::cancelled, "cancelled by user");
    EXPECT_EQ(phone.acceptedConnections(), 0u);
}

// Each example breaks one step of the wake. The wake's own text is wrapped as "network: FCM wake
// failed: ".
TEST_F(SendWakeTest, FailedWakeEndsTheSendWithTheWakeError) {
    struct Example {
        std::string name;
        std::function<void()> arrange;
        std::string wakeError;
    };
    const std::string refusal = R"({"error":"invalid_grant"})";
    const std::string unknownToken = R"({"error":{"code":404,"status":"NOT_FOUND"}})";
    // The examples run in this order on one fixture, and removing the key file is never undone, so
    // that example must come last.
    const std::vector<Example> examples{
        {"token endpoint refuses", [&] { push.server().enqueue(Push::tokenPath, HttpAnswer(400, refusal)); },
         "OAuth2 HTTP 400: " + refusal},
        {"push service does not know the token",
         [&] { push.server().enqueue(Push::messagePath, HttpAnswer(404, unknownToken)); },
         "FCM HTTP 404: " + unknownToken},
        {"no key file", [&] { std::filesystem::remove(push.settings().serviceAccountPath); },
         "service account JSON missing at " + push.settings().serviceAccountPath.string()},
    };
    for (const auto& example : examples) {
        SCOPED_TRACE(example.name);
        example.arrange();
        testing::expectFailure<SendError>(send(), SendErrorCase::network,
                                          "network: FCM wake failed: " + example.wakeError);
    }
    EXPECT_EQ(phone.acceptedConnections(), 0u);
    // The log stays empty, so onWaking is reported only after a wake succeeds, and no connect
    // follows a failed wake.
    EXPECT_TRUE(progress->events().empty());
}

}  // namespace
}  // namespace fernlatch
