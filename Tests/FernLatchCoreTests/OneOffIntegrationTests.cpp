// One-off messages against a simulated phone over loopback: what the phone receives, the reply window,
// Unpair as the phone's removal notice, the key check, and a message that could not be written.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "FernLatchCore/OneOff.h"
#include "FernLatchCore/PhoneConnections.h"
#include "FernLatchCore/SendBatch.h"
#include "FernLatchCore/SendTransfer.h"
#include "Platform/Base64.h"
#include "Platform/CoreRuntime.h"
#include "Platform/Log.h"
#include "Support/ScriptedPeer.h"
#include "Support/TempHome.h"
#include "SupportCore/SimulatedPhone.h"

namespace fernlatch {
namespace {

using namespace std::chrono_literals;
using testing::SimulatedPhone;
using Reply = SimulatedPhone::MessageReply;
using Clock = std::chrono::steady_clock;

// A send that the phone's reply or end finishes ends this much sooner than a reply window would.
constexpr auto beforeTheReplyWindow = OneOffTimings{}.replyWindow - 100ms;

class SendOneOffTest : public ::testing::Test {
protected:
    testing::TempHome home;
    SimulatedPhone phone;
    platform::X25519PrivateKey desktopKey = platform::X25519PrivateKey::generate();

    std::future<void> send(TransportMessage message, PeerRecord peer) {
        return platform::CoreRuntime::shared().spawn(
            sendOneOff(std::move(message), std::move(peer), desktopKey,
                       Bytes(kFernLatchPrologue.begin(), kFernLatchPrologue.end())));
    }
    std::future<void> send(TransportMessage message) { return send(std::move(message), phone.peerRecord()); }
};

TEST_F(SendOneOffTest, ThePhoneReceivesTheClipboardMessageAndItsEndOfTheConnectionEndsTheWait) {
    const std::string text = "Grüße — line one\nline \"two\" / three";
    const auto start = Clock::now();
    testing::getWithin(send(transport::Clipboard{text, "text/plain"}));
    const auto waited = Clock::now() - start;

    ASSERT_TRUE(phone.waitForFinishedConnections(1));
    const auto messages = phone.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(encodeTransportMessage(messages[0]),
              R"({"mime":"text/plain","text":"Grüße — line one\nline \"two\" / three","type":"Clipboard"})");
    EXPECT_EQ(phone.desktopKeys(), std::vector<platform::X25519PublicKey>{desktopKey.publicKey()});
    // The phone answers nothing, and closes once the desktop has ended its writing.
    EXPECT_LT(waited, beforeTheReplyWindow);
}

// Unpair is the one reply that counts; an orderly end is a delivery, a reset one the phone did not take.
TEST_F(SendOneOffTest, OnlyAnUnpairReplyCountsAndAResetIsNoDelivery) {
    enum class Result { delivered, removed, notTaken };
    struct Case {
        const char* name;
        Reply reply;
        Result result;
    };
    const Case cases[] = {
        {"closes", Reply::close, Result::delivered},
        {"answers-done", Reply::done, Result::delivered},
        {"answers-unpair", Reply::unpair, Result::removed},
        {"resets", Reply::reset, Result::notTaken},
    };
    std::size_t connections = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        phone.script({SimulatedPhone::Behaviour::replying(c.reply)});
        const auto start = Clock::now();
        auto sending = send(transport::Unpair{});
        switch (c.result) {
        case Result::delivered:
            testing::getWithin(std::move(sending));
            break;
        case Result::removed:
            testing::expectFailure<SendError>(std::move(sending), SendErrorCase::peerRemoved,
                                              "the phone removed this Mac. Pair again to send to it.");
            break;
        case Result::notTaken:
            EXPECT_EQ(testing::thrownBy<SendError>([&] { testing::getWithin(std::move(sending)); }).errorCase(),
                      SendErrorCase::channel);
            break;
        }
        // A reply or an end of the connection ends the wait at once.
        EXPECT_LT(Clock::now() - start, beforeTheReplyWindow);
        ASSERT_TRUE(phone.waitForFinishedConnections(++connections));
        EXPECT_TRUE(std::holds_alternative<transport::Unpair>(phone.messages().back()));
    }
}

TEST_F(SendOneOffTest, KeyProblemsStopTheMessage) {
    PeerRecord impostor = phone.peerRecord();
    impostor.peer_pubkey = platform::base64Encode(platform::X25519PrivateKey::generate().publicKey().raw());
    testing::expectFailure<SendError>(send(transport::Clipboard{"private", "text/plain"}, impostor),
                                      SendErrorCase::unauthorizedPeer, "remote pubkey \u2260 paired peer");
    ASSERT_TRUE(phone.waitForFinishedConnections(1));
    EXPECT_TRUE(phone.messages().empty());

    for (const char* key : {"not base64", "AAAA=", "QUJD\n"}) {
        PeerRecord broken = phone.peerRecord("a-push-token");
        broken.peer_pubkey = key;
        testing::expectFailure<SendError>(send(transport::Clipboard{"private", "text/plain"}, broken),
                                          SendErrorCase::unauthorizedPeer, "remote pubkey \u2260 paired peer");
    }
    EXPECT_EQ(phone.acceptedConnections(), 1u) << "an undecodable key fails before any traffic";
}

// A message too large to seal cannot be written; the write error is reported unless the phone says Unpair.
TEST_F(SendOneOffTest, AMessageThatCouldNotBeWrittenIsNotTakenAsDelivered) {
    const TransportMessage oversize =
        transport::Clipboard{std::string(TransportFramer::maxPlaintextBytes, 'x'), "text/plain"};
    std::vector<std::string> logged;
    std::mutex loggedLock;
    platform::setLogSink([&](platform::LogLevel, std::string_view category, std::string_view message) {
        std::lock_guard guard(loggedLock);
        if (category == "clipboard-send") logged.emplace_back(message);
    });

    // Encoding 16 MiB of JSON is slow in a debug build; the tests' wait limit leaves room for it.
    const auto error = testing::thrownBy<TransportFramerError>([&] { testing::getWithin(send(oversize)); });
    EXPECT_EQ(error.errorCase(), TransportFramerErrorCase::plaintextTooLarge);

    phone.script({SimulatedPhone::Behaviour::replying(Reply::unpairFirst)});
    testing::expectError<SendError>([&] { testing::getWithin(send(oversize)); }, SendErrorCase::peerRemoved,
                                    "the phone removed this Mac. Pair again to send to it.");
    platform::setLogSink({});

    ASSERT_TRUE(phone.waitForFinishedConnections(2));
    EXPECT_TRUE(phone.messages().empty());
    const std::string line = "write failed, checking for Unpair: " + std::string(error.what());
    EXPECT_EQ(logged, (std::vector<std::string>{line, line}));
}

TEST_F(SendOneOffTest, ARefusedPhoneWithoutPushTokenIsNotWoken) {
    SimulatedPhone asleep(SimulatedPhone::Start::later);
    std::vector<std::string> logged;
    std::mutex loggedLock;
    platform::setLogSink([&](platform::LogLevel, std::string_view category, std::string_view message) {
        std::lock_guard guard(loggedLock);
        if (category == "clipboard-send") logged.emplace_back(message);
    });
    testing::expectFailure<SendError>(send(transport::Clipboard{"hello", "text/plain"}, asleep.peerRecord()),
                                      SendErrorCase::network, "network: Connection refused");
    platform::setLogSink({});
    EXPECT_EQ(logged, (std::vector<std::string>{"warm connect failed: network: Connection refused",
                                                "needsWake=true hasFcm=false"}));
    EXPECT_EQ(asleep.acceptedConnections(), 0u);
}

// The reply window bounds the whole reply: an Unpair whose header and body each come within it, but whose
// last byte comes after it, is no reply.
TEST_F(SendOneOffTest, TheReplyWindowBoundsTheWholeReplyNotEachRead) {
    const auto phoneKey = platform::X25519PrivateKey::generate();
    const Bytes prologue(kFernLatchPrologue.begin(), kFernLatchPrologue.end());
    testing::ScriptedPeer slowPhone;
    PeerRecord record = phone.peerRecord();
    record.peer_pubkey = platform::base64Encode(phoneKey.publicKey().raw());
    record.peer_port = slowPhone.port();
    constexpr auto replyWindow = 500ms;
    auto sending = platform::CoreRuntime::shared().spawn(sendOneOff(
        transport::Clipboard{"hi", "text/plain"}, record, desktopKey, prologue, {.replyWindow = replyWindow}));

    slowPhone.accept();
    const auto readFrame = [&] { return slowPhone.receive(readBigEndian32(slowPhone.receive(4))); };
    const auto writeFrame = [&](ByteView body) {
        slowPhone.send(bigEndian32(static_cast<std::uint32_t>(body.size())));
        slowPhone.send(body);
    };
    NoiseHandshake handshake(NoiseRole::responder, phoneKey, prologue);
    handshake.readMessage(readFrame());
    writeFrame(handshake.writeMessage({}));
    handshake.readMessage(readFrame());
    TransportFramer framer(std::move(handshake).finalize());
    EXPECT_EQ(framer.decode(readFrame()), DecodedFrame(TransportMessage(transport::Clipboard{"hi", "text/plain"})));

    // Each part of the reply comes within the window, the whole of it after. The window opens before the
    // desktop ends its writing, so counting from that end keeps the whole reply past it however late the
    // desktop's thread runs.
    ASSERT_TRUE(slowPhone.seesEndOfStream());
    constexpr auto perPart = 300ms;
    const Bytes unpair = framer.encodeJSON(transport::Unpair{});
    std::this_thread::sleep_for(perPart);
    try {
        slowPhone.send(bigEndian32(static_cast<std::uint32_t>(unpair.size())));
        std::this_thread::sleep_for(perPart);
        slowPhone.send(unpair);
    } catch (const std::exception&) {
        // the desktop has closed the connection already
    }
    testing::getWithin(std::move(sending));
}

// A phone that takes the connection and then stays silent, wholly or in the middle of its handshake
// message, ends the send once the exchange's limit has passed.
TEST_F(SendOneOffTest, ASilentPhoneEndsTheSendWithinTheExchangeLimit) {
    struct Case {
        const char* name;
        Bytes sentByPhone;
    };
    const Case cases[] = {
        {"silent", {}},
        {"half-a-handshake-message", fromHex("00000060aabbccdd")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScriptedPeer silentPhone;
        PeerRecord record = phone.peerRecord();
        record.peer_port = silentPhone.port();
        constexpr auto exchangeLimit = 300ms;
        const auto start = Clock::now();
        auto sending = platform::CoreRuntime::shared().spawn(
            sendOneOff(transport::Clipboard{"hi", "text/plain"}, record, desktopKey,
                       Bytes(kFernLatchPrologue.begin(), kFernLatchPrologue.end()), {.exchangeLimit = exchangeLimit}));
        silentPhone.accept();
        if (!c.sentByPhone.empty()) silentPhone.send(c.sentByPhone);
        testing::expectFailure<SendError>(std::move(sending), SendErrorCase::noiseHandshakeFailed,
                                          "noise handshake: wire connection took too long");
        EXPECT_GE(Clock::now() - start, exchangeLimit);
        silentPhone.receive(4 + 32);  // the desktop's first handshake message
        EXPECT_TRUE(silentPhone.seesEndOfStream());
    }
}

// A phone admits only so many connections from this computer at once, and a batch may hold them all while the
// phone lands its files on a disk: texts sent meanwhile, thirty at once, are turned away, each waits for a
// connection and lands, none is taken for a phone out of reach, and the batch goes on.
TEST_F(SendOneOffTest, EveryTextSentDuringABatchLands) {
    SimulatedPhone busy(SimulatedPhone::Start::later);
    busy.admitAtOnce(kPhoneConnections);
    busy.setBehaviour(SimulatedPhone::Behaviour::landingFor(300ms));
    busy.start();
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 200; ++i) {
        files.push_back(home.root() / ("photo-" + std::to_string(i) + ".jpg"));
        std::ofstream(files.back(), std::ios::binary) << std::string(64 * 1024, static_cast<char>('a' + i % 26));
    }
    class Count : public BatchObserver {
    public:
        std::atomic<int> sent{0};
        bool ended(std::size_t, const std::optional<SentFile>& taken, std::exception_ptr) override {
            if (taken) ++sent;
            return true;
        }
    } count;
    auto batch = platform::CoreRuntime::shared().spawn(
        sendBatch(files, busy.peerRecord(), desktopKey, Bytes(kFernLatchPrologue.begin(), kFernLatchPrologue.end()),
                  InFlightJournal(home.root() / "inflight.json"), count));
    ASSERT_TRUE(busy.waitUntil([&] { return PhoneConnections::shared().taking(busy.publicKeyBase64()); }));

    constexpr int texts = 30;
    std::vector<std::future<void>> sending;
    std::set<std::string> sent;
    for (int i = 0; i < texts; ++i) {
        const std::string text = "text " + std::to_string(i);
        sending.push_back(send(transport::Clipboard{text, "text/plain"}, busy.peerRecord()));
        sent.insert(text);
    }
    for (auto& text : sending) testing::getWithin(std::move(text));
    EXPECT_EQ(batch.wait_for(0s), std::future_status::timeout) << "every text went while the batch went";
    EXPECT_GT(busy.turnedAway(), 0u) << "the phone met more connections than it admits";
    testing::getWithin(std::move(batch));

    EXPECT_EQ(count.sent, static_cast<int>(files.size()));
    std::set<std::string> received;
    for (const TransportMessage& message : busy.messages()) {
        if (const auto* clip = std::get_if<transport::Clipboard>(&message)) received.insert(clip->text);
    }
    EXPECT_EQ(received, sent);
}

}  // namespace
}  // namespace fernlatch
