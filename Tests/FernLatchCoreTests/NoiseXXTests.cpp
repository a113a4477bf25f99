/*
 * Checks the Noise XX handshake and the transport it yields. Known-answer vectors, loaded from a
 * text file, drive both sides with fixed static and ephemeral keys and compare every message byte
 * for byte. The other tests pair two freshly generated sides to check message sizes, a prologue
 * mismatch, truncated and tampered messages, out-of-order calls and a finalize that works only
 * once. Each test follows the same call order: the initiator writes and the responder reads, then
 * the reverse, then the initiator writes and the responder reads again. After that, both sides are
 * moved into finalize() to get NoiseTransport objects, which encrypt and decrypt with empty
 * associated data. Failures are checked through NoiseError's errorCase() and its exact or prefixed
 * what() text.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "FernLatchCore/NoiseXX.h"
#include "Support/Throws.h"

namespace fernlatch {
namespace {

using platform::X25519PrivateKey;

using VectorCase = std::map<std::string, std::string>;

// Parses the vector file into one key/value map per case. Each non-empty line splits at its first
// '=' into key and value. A blank line starts a new map only when the current one has entries, so
// runs of blank lines never produce empty cases.
std::vector<VectorCase> loadVectors() {
    const std::string path = std::string(FERNLATCH_TESTDATA_DIR) + "/noise/xx-vectors.txt";
    std::ifstream file(path);
    // Throws rather than returning nothing, so a missing data directory fails the test and names
    // the path it tried.
    if (!file) throw std::runtime_error("cannot open test vectors at " + path);
    std::vector<VectorCase> cases(1);
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty()) {
            if (!cases.back().empty()) cases.emplace_back();
            continue;
        }
        // A line with no '=' gives npos here: substr(0, npos) keys the whole line, and npos + 1
        // wraps to 0, so the value is the whole line as well.
        auto equals = line.find('=');
        cases.back()[line.substr(0, equals)] = line.substr(equals + 1);
    }
    // Drops the trailing map left by a final blank line or by an empty file, so only filled cases
    // are returned.
    if (cases.back().empty()) cases.pop_back();
    return cases;
}

// Builds a private key from the hex of its raw bytes, the form the vector file uses.
X25519PrivateKey keyFromHex(const std::string& hex) {
    return X25519PrivateKey::fromRaw(fromHex(hex));
}

// The returned source yields the same given key on every call, so the handshake's "generated"
// ephemeral key matches the vector and its output can be reproduced.
NoiseHandshake::EphemeralKeySource fixedEphemeral(const std::string& hex) {
    return [hex] { return keyFromHex(hex); };
}

// The tests name the two sides by reference, not by a structured binding: clang 14 lets no lambda capture
// a binding.
struct Pair {
    NoiseHandshake initiator;
    NoiseHandshake responder;
};

// Both sides get fresh random static keys. The prologues default to the shared one and can be set
// apart to test a mismatch.
Pair makePair(ByteView initiatorPrologue = kFernLatchPrologue, ByteView responderPrologue = kFernLatchPrologue) {
    return {NoiseHandshake(NoiseRole::initiator, X25519PrivateKey::generate(), initiatorPrologue),
            NoiseHandshake(NoiseRole::responder, X25519PrivateKey::generate(), responderPrologue)};
}

TEST(NoiseXX, ReproducesPublishedVectorsByteForByte) {
    const auto cases = loadVectors();
    // The file must hold exactly four cases; any other count fails before a single case runs.
    ASSERT_EQ(cases.size(), 4u);
    for (const auto& v : cases) {
        // Labels failures with the case's first payload and its prologue, or '-' when the case has
        // no prologue key.
        SCOPED_TRACE(v.at("msg_0_payload") + " / prologue " + (v.count("prologue") ? v.at("prologue") : "-"));
        ASSERT_EQ(v.at("handshake"), NoiseHandshake::protocolName);
        // A case without a prologue key runs with an empty prologue.
        const Bytes prologue = v.count("prologue") ? fromHex(v.at("prologue")) : Bytes{};
        NoiseHandshake initiator(NoiseRole::initiator, keyFromHex(v.at("init_static")), prologue,
                                 fixedEphemeral(v.at("gen_init_ephemeral")));
        NoiseHandshake responder(NoiseRole::responder, keyFromHex(v.at("resp_static")), prologue,
                                 fixedEphemeral(v.at("gen_resp_ephemeral")));

        // The three XX messages alternate direction: initiator to responder, back, then initiator
        // again. Index i pairs each writer with its reader and with the msg_i keys.
        NoiseHandshake* writers[] = {&initiator, &responder, &initiator};
        NoiseHandshake* readers[] = {&responder, &initiator, &responder};
        for (int i = 0; i < 3; ++i) {
            const std::string n = std::to_string(i);
            Bytes message = writers[i]->writeMessage(fromHex(v.at("msg_" + n + "_payload")));
            EXPECT_EQ(toHex(message), v.at("msg_" + n + "_ciphertext")) << "handshake message " << i;
            EXPECT_EQ(toHex(readers[i]->readMessage(message)), v.at("msg_" + n + "_payload"));
        }
        // finalize() can only be called on an rvalue, hence std::move; the handshake objects are
        // not touched afterwards.
        NoiseTransport initiatorTransport = std::move(initiator).finalize();
        NoiseTransport responderTransport = std::move(responder).finalize();
        // Both sides must derive the same handshake hash, and each must learn the other's static
        // public key during the handshake.
        EXPECT_EQ(initiatorTransport.handshakeHash(), responderTransport.handshakeHash());
        EXPECT_EQ(initiatorTransport.remoteStaticPublicKey(), keyFromHex(v.at("resp_static")).publicKey());
        EXPECT_EQ(responderTransport.remoteStaticPublicKey(), keyFromHex(v.at("init_static")).publicKey());

        // msg_3 and msg_4 are the first transport messages in each direction; the empty second
        // argument is the associated data.
        Bytes msg3 = initiatorTransport.encrypt(fromHex(v.at("msg_3_payload")), {});
        EXPECT_EQ(toHex(msg3), v.at("msg_3_ciphertext"));
        EXPECT_EQ(toHex(responderTransport.decrypt(msg3, {})), v.at("msg_3_payload"));
        Bytes msg4 = responderTransport.encrypt(fromHex(v.at("msg_4_payload")), {});
        EXPECT_EQ(toHex(msg4), v.at("msg_4_ciphertext"));
        EXPECT_EQ(toHex(initiatorTransport.decrypt(msg4, {})), v.at("msg_4_payload"));
    }
}

TEST(NoiseXX, EmptyPayloadMessagesHaveTheDesignedSizes) {
    Pair pair = makePair();
    NoiseHandshake& initiator = pair.initiator;
    NoiseHandshake& responder = pair.responder;
    Bytes m1 = initiator.writeMessage({});
    // 32 bytes: message 1 carries only the initiator's ephemeral public key, and the empty payload
    // adds nothing.
    EXPECT_EQ(m1.size(), 32u);
    EXPECT_TRUE(responder.readMessage(m1).empty());
    Bytes m2 = responder.writeMessage({});
    // 96 = 32-byte ephemeral key + 48-byte encrypted static key (32 bytes plus a 16-byte tag) +
    // 16-byte tag on the empty payload.
    EXPECT_EQ(m2.size(), 96u);
    initiator.readMessage(m2);
    Bytes m3 = initiator.writeMessage({});
    // 64 = 48-byte encrypted static key + 16-byte tag on the empty payload.
    EXPECT_EQ(m3.size(), 64u);
    responder.readMessage(m3);
    EXPECT_TRUE(initiator.isComplete());
    EXPECT_TRUE(responder.isComplete());

    // Each direction counts on its own from nonce 0.
    NoiseTransport a = std::move(initiator).finalize();
    NoiseTransport b = std::move(responder).finalize();
    // Both sides encrypt before either decrypts, so each decrypt must open the other side's first
    // message.
    Bytes fromA = a.encrypt(toBytes("first"), {});
    Bytes fromB = b.encrypt(toBytes("second"), {});
    EXPECT_EQ(b.decrypt(fromA, {}), toBytes("first"));
    EXPECT_EQ(a.decrypt(fromB, {}), toBytes("second"));
}

TEST(NoiseXX, DifferentPrologueFailsAtMessageTwoOnTheInitiator) {
    const Bytes other = toBytes("FernLatch_v2");
    // Message 1 has no encrypted part, so the responder reads it despite the other prologue. The
    // mismatch in the mixed-in hash first shows when the initiator decrypts message 2.
    Pair pair = makePair(kFernLatchPrologue, other);
    NoiseHandshake& initiator = pair.initiator;
    NoiseHandshake& responder = pair.responder;
    responder.readMessage(initiator.writeMessage({}));
    Bytes m2 = responder.writeMessage({});
    auto error = testing::thrownBy<NoiseError>([&] { initiator.readMessage(m2); });
    EXPECT_EQ(error.errorCase(), NoiseErrorCase::decrypt);
    // rfind(prefix, 0) returns 0 only when what() begins with the prefix; the detail after it is
    // not fixed.
    EXPECT_EQ(std::string(error.what()).rfind("noise decrypt failed: ", 0), 0u);
}

TEST(NoiseXX, ShortAndTamperedMessagesAreRefused) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> mangleMessage2;  // empty: test message 1 instead
        std::size_t message1Size;
        NoiseErrorCase expected;
        const char* text;
    };
    // Worked sizes: message 1 needs 32 bytes, so 31 fails. Message 2 cut to 60 leaves 28 after the
    // 32-byte ephemeral key, short of the 48-byte encrypted static key. Cut to 90, it leaves 90 −
    // 32 − 48 = 10, short of the payload's 16-byte tag. Byte 40 lies inside the encrypted static
    // key (bytes 32 to 79), so flipping it fails authentication.
    const Case cases[] = {
        {"message 1 of 31 bytes", nullptr, 31, NoiseErrorCase::messageTooShort,
         "noise message too short (expected ≥ 32, got 31)"},
        {"message 2 of 60 bytes", [](Bytes& m) { m.resize(60); }, 32, NoiseErrorCase::messageTooShort,
         "noise message too short (expected ≥ 48, got 28)"},
        {"message 2 cut to 90 bytes", [](Bytes& m) { m.resize(90); }, 32, NoiseErrorCase::messageTooShort,
         "noise message too short (expected ≥ 16, got 10)"},
        {"flipped bit in the static key", [](Bytes& m) { m[40] ^= 0x04; }, 32, NoiseErrorCase::decrypt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair = makePair();
        NoiseHandshake& initiator = pair.initiator;
        NoiseHandshake& responder = pair.responder;
        Bytes m1 = initiator.writeMessage({});
        // A case without a mangler truncates message 1 and checks the responder's refusal; the
        // rest of the loop body serves only the message 2 cases.
        if (!c.mangleMessage2) {
            m1.resize(c.message1Size);
            auto error = testing::thrownBy<NoiseError>([&] { responder.readMessage(m1); });
            EXPECT_EQ(error.errorCase(), c.expected);
            EXPECT_STREQ(error.what(), c.text);
            continue;
        }
        responder.readMessage(m1);
        Bytes m2 = responder.writeMessage({});
        c.mangleMessage2(m2);
        auto error = testing::thrownBy<NoiseError>([&] { initiator.readMessage(m2); });
        EXPECT_EQ(error.errorCase(), c.expected);
        // Decrypt failures carry variable detail after their prefix, so only the prefix is checked
        // when a case gives no full text.
        if (c.text)
            EXPECT_STREQ(error.what(), c.text);
        else
            EXPECT_EQ(std::string(error.what()).rfind("noise decrypt failed: ", 0), 0u);
    }
}

TEST(NoiseXX, LongerFirstMessageCarriesItsPayloadInTheClear) {
    Pair pair = makePair();
    NoiseHandshake& initiator = pair.initiator;
    NoiseHandshake& responder = pair.responder;
    Bytes m1 = initiator.writeMessage(toBytes("hello"));
    // 37 = 32-byte ephemeral key + the 5 bytes of "hello". No key is agreed yet, so the payload
    // travels unencrypted.
    EXPECT_EQ(m1.size(), 37u);
    EXPECT_EQ(responder.readMessage(m1), toBytes("hello"));
    // The payload was mixed into both hashes, so the rest of the handshake still agrees.
    initiator.readMessage(responder.writeMessage({}));
    responder.readMessage(initiator.writeMessage({}));
    EXPECT_EQ(initiator.handshakeHash(), responder.handshakeHash());
}

TEST(NoiseXX, CallsOutOfOrderAreRefusedWithoutChangingTheStep) {
    Pair pair = makePair();
    NoiseHandshake& initiator = pair.initiator;
    NoiseHandshake& responder = pair.responder;
    // The responder may not write first; the step counter starts at 0.
    EXPECT_STREQ(testing::thrownBy<NoiseError>([&] { responder.writeMessage({}); }).what(),
                 "noise responder cannot writeMessage at step 0");
    Bytes m1 = initiator.writeMessage({});
    // After writing message 1, the initiator sits at step 1 and must read next, so a second write
    // is refused with wrongStep.
    auto second = testing::thrownBy<NoiseError>([&] { initiator.writeMessage({}); });
    EXPECT_EQ(second.errorCase(), NoiseErrorCase::wrongStep);
    EXPECT_STREQ(second.what(), "noise initiator cannot writeMessage at step 1");

    responder.readMessage(m1);
    initiator.readMessage(responder.writeMessage({}));
    // After message 2 the initiator still owes message 3, so finalize() refuses. The handshake
    // stays usable, as the write that follows shows.
    EXPECT_STREQ(testing::thrownBy<NoiseError>([&] { (void)std::move(initiator).finalize(); }).what(),
                 "handshake not complete");
    Bytes m3 = initiator.writeMessage({});
    responder.readMessage(m3);

    // Once the handshake is complete, reading message 3 again is refused with alreadyComplete
    // rather than attempted.
    auto again = testing::thrownBy<NoiseError>([&] { responder.readMessage(m3); });
    EXPECT_EQ(again.errorCase(), NoiseErrorCase::alreadyComplete);
    EXPECT_STREQ(again.what(), "handshake already complete");
    EXPECT_EQ(testing::thrownBy<NoiseError>([&] { initiator.writeMessage({}); }).errorCase(),
              NoiseErrorCase::alreadyComplete);
}

// This concept holds only if finalize() can be called on an lvalue. The static_assert below
// requires that it cannot, which pins finalize() as rvalue-qualified.
template <class Handshake>
concept FinalizableInPlace = requires(Handshake& handshake) {
    handshake.finalize();
};
static_assert(!FinalizableInPlace<NoiseHandshake>, "finalize() consumes the handshake: only an rvalue may call it");

TEST(NoiseXX, AFinishedHandshakeYieldsItsTransportOnce) {
    Pair pair = makePair();
    NoiseHandshake& initiator = pair.initiator;
    NoiseHandshake& responder = pair.responder;
    responder.readMessage(initiator.writeMessage({}));
    initiator.readMessage(responder.writeMessage({}));
    responder.readMessage(initiator.writeMessage({}));

    NoiseTransport transport = std::move(initiator).finalize();
    // A second finalize() on the moved-from handshake is refused with alreadyComplete, so one
    // handshake yields exactly one transport.
    const auto again = testing::thrownBy<NoiseError>([&] { (void)std::move(initiator).finalize(); });
    EXPECT_EQ(again.errorCase(), NoiseErrorCase::alreadyComplete);
    EXPECT_STREQ(again.what(), "handshake already complete");
    NoiseTransport receiver = std::move(responder).finalize();
    EXPECT_EQ(receiver.decrypt(transport.encrypt(toBytes("once"), {}), {}), toBytes("once"));
}

TEST(NoiseXX, TransportRefusesShortAndForgedCiphertextWithoutAdvancing) {
    Pair pair = makePair();
    NoiseHandshake& initiator = pair.initiator;
    NoiseHandshake& responder = pair.responder;
    responder.readMessage(initiator.writeMessage({}));
    initiator.readMessage(responder.writeMessage({}));
    responder.readMessage(initiator.writeMessage({}));
    NoiseTransport sender = std::move(initiator).finalize();
    NoiseTransport receiver = std::move(responder).finalize();

    // 15 bytes is one short of the 16-byte authentication tag, so decrypt refuses before trying to
    // open it.
    auto tooShort = testing::thrownBy<NoiseError>([&] { receiver.decrypt(Bytes(15), {}); });
    EXPECT_STREQ(tooShort.what(), "noise message too short (expected ≥ 16, got 15)");

    const Bytes sealed = sender.encrypt(toBytes("payload"), {});
    Bytes forged = sealed;
    // Flipping the last byte alters the tag, so authentication fails.
    forged.back() ^= 1;
    EXPECT_EQ(testing::thrownBy<NoiseError>([&] { receiver.decrypt(forged, {}); }).errorCase(),
              NoiseErrorCase::decrypt);
    // The refused forgery did not advance the receiver: the genuine message still opens, and so
    // does the next one in order.
    EXPECT_EQ(receiver.decrypt(sealed, {}), toBytes("payload"));
    EXPECT_EQ(receiver.decrypt(sender.encrypt(toBytes("next"), {}), {}), toBytes("next"));
}

}  // namespace
}  // namespace fernlatch
