// The bytes a phone sends on the pairing port: the length prefix, the sealed introduction and, once
// opened, the introduction itself. Every refusal must be the component's own error; a body that opens
// must give back what sealing it took, and a decoded introduction must carry its 32-byte key.
//
// The key is derived from 32 zero bytes; the seed "valid-frame" is an introduction sealed under it.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "FernLatchCore/PairCrypto.h"
#include "FernLatchCore/PairWire.h"
#include "Platform/Base64.h"

using namespace fernlatch;

namespace {

void checkIntroduction(ByteView plaintext) {
    try {
        const auto intro = PhoneIntroduction::decode(plaintext, 47819);
        const auto key = platform::base64Decode(intro.peer_pubkey);
        if (!key || !std::equal(key->begin(), key->end(), intro.phoneKey.begin(), intro.phoneKey.end())) {
            __builtin_trap();
        }
    } catch (const PairCryptoError& error) {
        if (error.errorCase() != PairCryptoErrorCase::introDecode) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const PairCrypto::Key key = PairCrypto::deriveAEADKey(Bytes(32, 0));
    const ByteView input(data, size);
    checkIntroduction(input);

    std::size_t length = 0;
    try {
        length = PairWire::parseLengthPrefix(input);
    } catch (const PairWireError&) {
        return 0;
    }
    if (length > PairWire::maxFrameBytes) __builtin_trap();

    const ByteView body = input.subspan(PairWire::lengthPrefixBytes);
    try {
        const Bytes plaintext = PairCrypto::openIntroduction(body, key);
        if (plaintext.size() + 28 != body.size()) __builtin_trap();
        checkIntroduction(plaintext);
    } catch (const PairCryptoError& error) {
        if (error.errorCase() == PairCryptoErrorCase::introDecode) __builtin_trap();
    }
    const Bytes resealed = PairCrypto::sealIntroduction(body, key);
    if (PairCrypto::openIntroduction(resealed, key) != Bytes(body.begin(), body.end())) __builtin_trap();
    return 0;
}
