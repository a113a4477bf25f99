/*
 * Checks the transport layer: the JSON form of each message, and the framer that seals and opens
 * frames over a Noise pair, both copying and in place. Channel and the tests built on
 * makeNoisePair seal on the initiator side and open on the responder side. Each side counts
 * nonces, so frames must be opened in the order they were sealed. StreamPlaces hands out
 * FileFrameSlots that each hold one place in that count, so frames can be sealed or opened later,
 * on other threads, in any order. The error tests also check which failures leave the counters in
 * step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

#include "FernLatchCore/TransferPipeline.h"
#include "FernLatchCore/TransportFrame.h"
#include "Support/Throws.h"
#include "SupportCore/NoisePair.h"

namespace fernlatch {
namespace {

using namespace transport;

// Pairs one sealing framer with one opening framer. Each Channel gets a fresh Noise pair from the
// default argument, so both start at the same nonce.
struct Channel {
    explicit Channel(testing::NoisePair pair = testing::makeNoisePair())
        : sender(std::move(pair.initiator)), receiver(std::move(pair.responder)) {}
    TransportFramer sender;
    TransportFramer receiver;
};

// Seals a raw plaintext (type byte included) so that tests can hand the receiver frames the framer
// itself would never write.
Bytes sealPlaintext(NoiseTransport& transport, Bytes plaintext) {
    // Encrypts through the Noise transport itself, which uses the sender's next nonce just as the
    // framer does. The receiving framer stays in step with frames made here, as the final decode
    // in BadFramesGetTheDesignedErrors relies on.
    return transport.encrypt(std::move(plaintext), {});
}

// Each row must encode to exactly the given text, with keys in sorted order and slashes not
// escaped, and decode back to an equal message.
TEST(TransportMessage, EncodesEveryMessageCompactWithSortedKeysAndBareSlashes) {
    const std::pair<TransportMessage, std::string> cases[] = {
        {FileOffer{"a/b.txt", 12, "text/plain", "ID-1"},
         R"({"mime":"text/plain","name":"a/b.txt","size":12,"transfer_id":"ID-1","type":"FileOffer"})"},
        {Resume{"ID-1", 1048576}, R"({"accepted_offset":1048576,"transfer_id":"ID-1","type":"Resume"})"},
        {TokenUpdate{"tok:en/1"}, R"({"peer_fcm_token":"tok:en/1","type":"TokenUpdate"})"},
        {Clipboard{"see https://x/y \"q\"\n", "text/plain"},
         R"({"mime":"text/plain","text":"see https://x/y \"q\"\n","type":"Clipboard"})"},
        {SetName{"Pixel"}, R"({"name":"Pixel","type":"SetName"})"},
        {NameUpdate{"Mäx"}, R"({"name":"Mäx","type":"NameUpdate"})"},
        {Done{}, R"({"type":"Done"})"},
        {Unpair{}, R"({"type":"Unpair"})"},
        {Decline{}, R"({"type":"Decline"})"},
    };
    for (const auto& [message, json] : cases) {
        EXPECT_EQ(encodeTransportMessage(message), json);
        EXPECT_EQ(decodeTransportMessage(json), message) << json;
    }
    // {"type":"Done"} is 15 characters: the shortest message, and the base of the 32-byte frame
    // checked below.
    EXPECT_EQ(encodeTransportMessage(Done{}).size(), 15u);
}

// Decoding tolerates extra keys, whitespace, a null or missing mime (read as text/plain), an
// integral float such as 2.0, and an escaped slash.
TEST(TransportMessage, DecodingAcceptsWhatTheDesignAllowsAndRefusesTheRest) {
    EXPECT_EQ(decodeTransportMessage(R"({"type":"Clipboard","text":"x"})"), TransportMessage(Clipboard{"x"}));
    EXPECT_EQ(decodeTransportMessage(R"({"type":"Clipboard","text":"x","mime":null})"),
              TransportMessage(Clipboard{"x", "text/plain"}));
    EXPECT_EQ(decodeTransportMessage(R"( { "extra" : [1,2], "type" : "Done" } )"), TransportMessage(Done{}));
    EXPECT_EQ(decodeTransportMessage(R"({"type":"Resume","transfer_id":"t","accepted_offset":2.0})"),
              TransportMessage(Resume{"t", 2}));
    EXPECT_EQ(decodeTransportMessage(R"({"type":"Clipboard","text":"a\/b"})"), TransportMessage(Clipboard{"a/b"}));

    // Refused rows include a missing field, the wrong case in the type, an unknown type, a
    // non-string type, a size given as a string or as 1.5, an offset of 2^63 that overflows int64,
    // a number beyond double range, a top-level array, truncated JSON and empty input.
    const char* refused[] = {
        R"({"type":"FileOffer","name":"n","size":1,"transfer_id":"t"})",             // mime missing
        R"({"type":"fileoffer","name":"n","size":1,"mime":"m","transfer_id":"t"})",  // case matters
        R"({"type":"Hello"})",
        R"({"name":"n"})",
        R"({"type":7})",
        R"({"type":"FileOffer","name":"n","size":"1","mime":"m","transfer_id":"t"})",
        R"({"type":"FileOffer","name":"n","size":1.5,"mime":"m","transfer_id":"t"})",
        R"({"type":"Resume","transfer_id":"t","accepted_offset":9223372036854775808})",
        R"({"type":"SetName","name":null})",
        R"({"type":"Resume","transfer_id":"t","accepted_offset":5e333})",
        R"(["type","Done"])",
        R"({"type":"Done")",
        "",
    };
    // Every refusal must surface as std::invalid_argument, not as another exception type.
    for (const char* json : refused) {
        EXPECT_THROW(decodeTransportMessage(json), std::invalid_argument) << json;
    }
}

TEST(TransportFramer, RoundTripsMessagesAndBinaryOfEverySize) {
    Channel channel;
    Bytes done = channel.sender.encodeJSON(Done{});
    // 32 bytes = 1 type byte + 15 JSON bytes + a 16-byte tag.
    EXPECT_EQ(done.size(), 32u);
    EXPECT_EQ(channel.receiver.decode(done), DecodedFrame(TransportMessage(Done{})));
    const TransportMessage offer = FileOffer{"photo.jpg", 3, "image/jpeg", "ABC"};
    EXPECT_EQ(channel.receiver.decode(channel.sender.encodeJSON(offer)), DecodedFrame(offer));

    // The sizes run from an empty chunk up to the largest that fits: maxPlaintextBytes - 1 file
    // bytes plus the type byte.
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{1} << 20, TransportFramer::maxPlaintextBytes - 1}) {
        Bytes data(size);
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 31 + 7);
        Bytes sealed = channel.sender.encodeBinary(data);
        // A binary frame adds exactly the type byte and the 16-byte tag to the file bytes.
        EXPECT_EQ(sealed.size(), size + 1 + 16);
        EXPECT_EQ(channel.receiver.decode(std::move(sealed)), DecodedFrame(data)) << size;
    }
}

// The in-place forms put the same bytes on the wire as the copying ones and open what they seal.
TEST(TransportFramer, InPlaceSealingAndOpeningSpeakTheSameFrames) {
    testing::NoisePair pair = testing::makeNoisePair();
    // Both framers start from the same initiator. The loop expects them to produce equal frames,
    // so each must advance one nonce per frame, in step with the other.
    TransportFramer copying(pair.initiator);
    TransportFramer inPlace(pair.initiator);
    StreamPlaces places(inPlace, PipelineDirection::sending);
    TransportFramer receiver(pair.responder);
    for (std::size_t size : {std::size_t{1}, std::size_t{1} << 20}) {
        Bytes data(size);
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 29 + 3);
        // The buffer leaves room for the framing around the file bytes, which sit at
        // fileBytesOffset, so sealing needs no copy.
        Bytes frame(size + TransportFramer::sealedOverhead);
        std::copy(data.begin(), data.end(), frame.begin() + TransportFramer::fileBytesOffset);
        places.take().slot.sealInPlace(frame);
        EXPECT_EQ(frame, copying.encodeBinary(data)) << size;

        const DecodedFrameView opened = receiver.decodeInPlace(frame);
        ASSERT_TRUE(std::holds_alternative<ByteView>(opened));
        const ByteView bytes = std::get<ByteView>(opened);
        // The opened view points into the frame buffer itself, so the plaintext was decrypted
        // where it lay.
        EXPECT_EQ(bytes.data(), frame.data() + TransportFramer::fileBytesOffset);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), data.begin(), data.end()));
    }
    Bytes done = inPlace.encodeJSON(Done{});
    const DecodedFrameView message = receiver.decodeInPlace(done);
    ASSERT_TRUE(std::holds_alternative<TransportMessage>(message));
    EXPECT_EQ(std::get<TransportMessage>(message), TransportMessage(Done{}));
    Bytes tooLarge(TransportFramer::maxPlaintextBytes + TransportFramer::sealedOverhead);
    // The frame holds maxPlaintextBytes file bytes, so its plaintext, counting the type byte, is
    // one over the limit; the error reports that total.
    EXPECT_STREQ(testing::thrownBy<TransportFramerError>([&] { places.take().slot.sealInPlace(tooLarge); }).what(),
                 "plaintext frame too large: 16777217 bytes");
}

// Frames sealed and opened through slots, each on a thread of its own and in any order, are the frames
// the framer seals and opens in turn: a slot holds its frame's place in the stream.
TEST(TransportFramer, SlotsSealAndOpenFramesInAnyOrderAsInTurn) {
    testing::NoisePair pair = testing::makeNoisePair();
    TransportFramer inTurn(pair.initiator);
    TransportFramer slotted(pair.initiator);
    StreamPlaces sendingPlaces(slotted, PipelineDirection::sending);
    TransportFramer receiver(pair.responder);
    StreamPlaces receivingPlaces(receiver, PipelineDirection::receiving);
    // Slots are taken in order 0..5, so slot i owns nonce i whatever order they are used in.
    constexpr std::size_t count = 6;
    std::vector<Bytes> frames(count);
    std::vector<Bytes> expected(count);
    std::vector<FileFrameSlot> slots;
    for (std::size_t i = 0; i < count; ++i) {
        const Bytes data(1000 + i, static_cast<std::uint8_t>(i));
        frames[i].resize(data.size() + TransportFramer::sealedOverhead);
        std::copy(data.begin(), data.end(), frames[i].begin() + TransportFramer::fileBytesOffset);
        expected[i] = inTurn.encodeBinary(data);
        slots.push_back(sendingPlaces.take().slot);
    }
    std::vector<std::thread> sealers;
    // Sealing runs in reverse order, each frame on its own thread. The result must still equal the
    // frames inTurn sealed one after another.
    for (std::size_t i = count; i-- > 0;) sealers.emplace_back([&, i] { slots[i].sealInPlace(frames[i]); });
    for (auto& sealer : sealers) sealer.join();
    EXPECT_EQ(frames, expected);

    // The receiver takes slots in turn, here for the odd frames, and opens the even ones itself.
    std::vector<std::optional<FileFrameSlot>> opening(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The first-byte check is made before each frame is opened and calls every one of these
        // frames file bytes.
        EXPECT_TRUE(receiver.nextHoldsFileBytes(frames[i]));
        // Odd frames claim a slot, even frames are opened at once. Because both happen in frame
        // order, each claims its own nonce.
        if (i % 2 == 1) {
            opening[i] = receivingPlaces.take().slot;
        } else {
            EXPECT_EQ(std::get<ByteView>(receiver.decodeInPlace(frames[i])).size(), 1000 + i);
        }
    }
    // The odd frames open last and in reverse, after every even frame is already open.
    for (std::size_t i = count; i-- > 0;) {
        if (!opening[i]) continue;
        const ByteView bytes = opening[i]->openInPlace(frames[i]);
        EXPECT_EQ(bytes.size(), 1000 + i);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [i](std::uint8_t b) { return b == i; }));
    }
    // Six frames used six places, so the receiver now expects the seventh nonce, which is the one
    // inTurn's Done carries.
    EXPECT_EQ(receiver.decode(inTurn.encodeJSON(Done{})), DecodedFrame(TransportMessage(Done{})));
}

// The look at a frame's first byte only decides where it is opened: a message, an empty frame or a forged
// one never passes as file bytes once opened, whichever way it was judged.
TEST(TransportFramer, AFrameJudgedByItsFirstByteIsStillCheckedWhenOpened) {
    Channel channel;
    StreamPlaces places(channel.receiver, PipelineDirection::receiving);
    Bytes done = channel.sender.encodeJSON(Done{});
    // Neither a message nor an empty buffer is judged to hold file bytes.
    EXPECT_FALSE(channel.receiver.nextHoldsFileBytes(done));
    EXPECT_FALSE(channel.receiver.nextHoldsFileBytes({}));
    // Even a genuine Done refuses to open through a slot, because a slot accepts only file-byte
    // frames.
    auto error = testing::thrownBy<TransportFramerError>([&] { places.take().slot.openInPlace(done); });
    EXPECT_EQ(error.errorCase(), TransportFramerErrorCase::malformed);
    EXPECT_STREQ(error.what(), "malformed frame: not file bytes");

    Bytes chunk = channel.sender.encodeBinary(Bytes(64, 7));
    EXPECT_TRUE(channel.receiver.nextHoldsFileBytes(chunk));
    // A flipped first byte turns the judgement; flipping the tag keeps it. Neither frame opens.
    Bytes retyped = chunk;
    // XOR with both type values turns one into the other. The first-byte check flips, but the
    // altered frame then fails authentication.
    retyped[0] ^= TransportFramer::typeByteBinary ^ TransportFramer::typeByteJSON;
    EXPECT_FALSE(channel.receiver.nextHoldsFileBytes(retyped));
    Bytes forged = chunk;
    // Changing the last byte alters the tag, not the first byte, so the frame still looks like
    // file bytes until it is opened.
    forged.back() ^= 0x01;
    EXPECT_TRUE(channel.receiver.nextHoldsFileBytes(forged));
    EXPECT_EQ(testing::thrownBy<TransportFramerError>([&] { channel.receiver.decodeInPlace(retyped); }).errorCase(),
              TransportFramerErrorCase::decrypt);
    error = testing::thrownBy<TransportFramerError>([&] { places.take().slot.openInPlace(forged); });
    EXPECT_EQ(error.errorCase(), TransportFramerErrorCase::decrypt);
}

// The size check comes before encryption, so a refused frame costs no nonce.
TEST(TransportFramer, OversizedPlaintextIsRefusedBeforeItUsesANonce) {
    Channel channel;
    auto error = testing::thrownBy<TransportFramerError>(
        [&] { channel.sender.encodeBinary(Bytes(TransportFramer::maxPlaintextBytes)); });
    EXPECT_EQ(error.errorCase(), TransportFramerErrorCase::plaintextTooLarge);
    EXPECT_STREQ(error.what(), "plaintext frame too large: 16777217 bytes");
    // Nonce 0 is still unused, so the receiver (expecting nonce 0) opens the next frame.
    EXPECT_EQ(channel.receiver.decode(channel.sender.encodeJSON(Done{})), DecodedFrame(TransportMessage(Done{})));
}

TEST(TransportFramer, BadFramesGetTheDesignedErrors) {
    struct Case {
        const char* name;
        Bytes plaintext;
        TransportFramerErrorCase expected;
        std::string text;
    };
    const Case cases[] = {
        {"empty plaintext", {}, TransportFramerErrorCase::malformed, "malformed frame: empty plaintext"},
        {"JSON type with no text", {1}, TransportFramerErrorCase::malformed, ""},
        {"type 3", {3, 'x'}, TransportFramerErrorCase::unknownType, "unknown type byte 0x3"},
        {"type 255", {255}, TransportFramerErrorCase::unknownType, "unknown type byte 0xff"},
        {"offer without mime", toBytes("\x01{\"type\":\"FileOffer\",\"name\":\"n\",\"size\":1,\"transfer_id\":\"t\"}"),
         TransportFramerErrorCase::malformed, ""},
        // The parser quotes what it stopped at, here the clipboard text; the error leaves it out.
        {"clipboard text cut short", toBytes("\x01{\"type\":\"Clipboard\",\"text\":\"hunter2 is my password"),
         TransportFramerErrorCase::malformed,
         "malformed frame: JSON decode: [json.exception.parse_error.101] parse error at line 1, column 51: syntax "
         "error while parsing value - invalid string: missing closing quote"},
    };
    auto pair = testing::makeNoisePair();
    TransportFramer receiver(pair.responder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each plaintext is sealed raw, so the receiver sees frames the framer would never write
        // itself.
        Bytes frame = sealPlaintext(pair.initiator, c.plaintext);
        auto error = testing::thrownBy<TransportFramerError>([&] { receiver.decode(frame); });
        EXPECT_EQ(error.errorCase(), c.expected);
        // An empty expected text means the parser's own wording varies, so only the JSON decode
        // prefix is checked.
        if (!c.text.empty())
            EXPECT_EQ(error.what(), c.text);
        else
            EXPECT_EQ(std::string(error.what()).rfind("malformed frame: JSON decode: ", 0), 0u) << error.what();
    }
    // A frame of the single byte 2 is an empty binary chunk; the counters stayed in step throughout.
    EXPECT_EQ(receiver.decode(sealPlaintext(pair.initiator, {2})), DecodedFrame(Bytes{}));
}

// Flipping the top bit of the last byte corrupts the tag while leaving the frame's length
// unchanged.
TEST(TransportFramer, CorruptedTagFailsAndTheNextFrameStillOpens) {
    Channel channel;
    Bytes good = channel.sender.encodeJSON(Unpair{});
    Bytes bad = good;
    bad[bad.size() - 1] ^= 0x80;
    auto error = testing::thrownBy<TransportFramerError>([&] { channel.receiver.decode(bad); });
    EXPECT_EQ(error.errorCase(), TransportFramerErrorCase::decrypt);
    EXPECT_STREQ(error.what(), "frame decrypt failed: noise decrypt failed: authentication failure");
    // The original frame opens after the failure, so a failed decrypt left the receiver's nonce
    // where it was.
    EXPECT_EQ(channel.receiver.decode(good), DecodedFrame(TransportMessage(Unpair{})));
}

}  // namespace
}  // namespace fernlatch
