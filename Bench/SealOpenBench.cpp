// Seal and open throughput of 1 MiB file chunks through TransportFramer, beside OpenSSL's own
// ChaCha20-Poly1305 on the same sizes with one reused context: the difference is what framing costs.
// Goal: the in-place forms that file transfers use cost under 5 % over the raw AEAD speed; the copying
// forms (messages, tests) are shown beside them.
//
// Below them, the fixed costs every frame and every connection pay whatever their size: sealing and
// opening a short message, a SHA-256 of one, and a whole Noise XX handshake. Goal: a frame's fixed cost
// well under 1 % of moving a 1 MiB chunk (a few hundred microseconds), a handshake a small share of the
// few milliseconds a transfer's connection takes to set up.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include "FernLatchCore/TransferPipeline.h"
#include "FernLatchCore/TransportFrame.h"
#include "Platform/Crypto/ChaChaPoly.h"
#include "Platform/Crypto/Digest.h"
#include "SupportCore/NoisePair.h"

using namespace fernlatch;

namespace {

constexpr std::size_t kChunk = 1'048'576;

void RawChaChaPoly1305Seal(benchmark::State& state) {
    Bytes in(kChunk, 0x5a), out(kChunk);
    unsigned char key[32] = {1}, nonce[12] = {2}, tag[16];
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_chacha20_poly1305(), nullptr, key, nonce);
    for (auto _ : state) {
        int length = 0;
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce);
        EVP_EncryptUpdate(ctx, out.data(), &length, in.data(), static_cast<int>(in.size()));
        EVP_EncryptFinal_ex(ctx, out.data() + length, &length);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, tag);
        benchmark::DoNotOptimize(tag);
        ++nonce[0];
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}
BENCHMARK(RawChaChaPoly1305Seal);

void FramerSealBinary(benchmark::State& state) {
    auto pair = testing::makeNoisePair();
    TransportFramer framer(pair.initiator);
    Bytes chunk(kChunk, 0x5a);
    for (auto _ : state) {
        Bytes sealed = framer.encodeBinary(chunk);
        benchmark::DoNotOptimize(sealed.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}
BENCHMARK(FramerSealBinary);

void FramerOpenBinary(benchmark::State& state) {
    auto pair = testing::makeNoisePair();
    TransportFramer sender(pair.initiator);
    TransportFramer receiver(pair.responder);
    const Bytes chunk(kChunk, 0x5a);
    for (auto _ : state) {
        state.PauseTiming();
        Bytes sealed = sender.encodeBinary(chunk);
        state.ResumeTiming();
        DecodedFrame frame = receiver.decode(std::move(sealed));
        benchmark::DoNotOptimize(frame);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}
BENCHMARK(FramerOpenBinary);

void FramerSealFileFrameInPlace(benchmark::State& state) {
    auto pair = testing::makeNoisePair();
    TransportFramer framer(pair.initiator);
    StreamPlaces places(framer, PipelineDirection::sending);
    Bytes frame(kChunk + TransportFramer::sealedOverhead, 0x5a);
    for (auto _ : state) {
        places.take().slot.sealInPlace(frame);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}
BENCHMARK(FramerSealFileFrameInPlace);

void FramerOpenInPlace(benchmark::State& state) {
    auto pair = testing::makeNoisePair();
    TransportFramer sender(pair.initiator);
    TransportFramer receiver(pair.responder);
    StreamPlaces places(sender, PipelineDirection::sending);
    Bytes frame(kChunk + TransportFramer::sealedOverhead, 0x5a);
    for (auto _ : state) {
        state.PauseTiming();
        places.take().slot.sealInPlace(frame);
        state.ResumeTiming();
        DecodedFrameView opened = receiver.decodeInPlace(frame);
        benchmark::DoNotOptimize(opened);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}
BENCHMARK(FramerOpenInPlace);

void ShortMessageSealOpen(benchmark::State& state) {
    const platform::ChaChaPoly::Key key{3};
    platform::ChaChaPoly::Nonce nonce{};
    Bytes message(64, 0x5a);
    for (auto _ : state) {
        const auto tag = platform::ChaChaPoly::seal(key, nonce, {}, message, message.data());
        if (!platform::ChaChaPoly::open(key, nonce, {}, message, tag, message.data())) state.SkipWithError("open");
        ++nonce[0];
    }
}
BENCHMARK(ShortMessageSealOpen);

void ShortMessageSha256(benchmark::State& state) {
    const Bytes message(64, 0x5a);
    for (auto _ : state) benchmark::DoNotOptimize(platform::Sha256::hash(message));
}
BENCHMARK(ShortMessageSha256);

void NoiseHandshake(benchmark::State& state) {
    const auto initiator = platform::X25519PrivateKey::generate();
    const auto responder = platform::X25519PrivateKey::generate();
    for (auto _ : state) benchmark::DoNotOptimize(testing::makeNoisePair(initiator, responder));
}
BENCHMARK(NoiseHandshake);

}  // namespace
