// The phone's side of pairing, for tests: it learns the desktop from the QR image (as its camera reads
// it) or from the advertisement's TXT record and the code its user typed, sends its sealed introduction
// to the pairing port and computes the confirmation code its screen would show.
//
//     PhonePairing phone = PhonePairing::fromQrImage(QRRenderer::readPNG(png));
//     auto intro = std::async([&] { return phone.sendIntroduction(); });
//     auto result = co_await listener.awaitIntroduction();      // the desktop's side
//     EXPECT_EQ(intro.get(), Bytes{});                          // the desktop wrote nothing
//     EXPECT_EQ(phone.confirmationCode(), PairCrypto::confirmationCode(...));
//
// The introduction is JSON as the phone writes it, with "/" escaped as "\/" and the phone's own static
// key. Connects are retried while refused (the listener may not be up yet), and every exchange gives up
// after the tests' wait limit and throws, so a desktop that never ends the connection fails the test
// instead of hanging it. Methods are const and may be called from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "FernLatchCore/QRRenderer.h"
#include "Platform/Bytes.h"
#include "Platform/Crypto/X25519.h"

namespace fernlatch::testing {

// What the phone learned about the desktop.
struct PairingTarget {
    std::string host;
    std::uint16_t port = 0;
    std::string desktopPubkey;  // Base64, as advertised
    Bytes secret;               // the raw pairing secret

    bool operator==(const PairingTarget&) const = default;
};

class PhonePairing {
public:
    static constexpr std::uint16_t defaultPhonePort = 47820;

    // Decodes the QR symbol and the pairing payload in it. Throws their errors, and std::runtime_error
    // for a secret that is not Base64 or a port outside 1–65535.
    // `phonePort` is the port of the phone's own transfer service on 127.0.0.1, which its introduction
    // tells the desktop (a SimulatedPhone's port when the desktop is to send to it afterwards).
    static PhonePairing fromQrImage(const RgbaImage& image,
                                    platform::X25519PrivateKey phoneKey = platform::X25519PrivateKey::generate(),
                                    std::uint16_t phonePort = defaultPhonePort);

    // From the advertisement: its TXT values ("c", "pk", "ip", "sec", …) and its port. Throws
    // std::runtime_error when the typed code's hash differs from "c" (another desktop's advertisement),
    // or when a value the phone needs is missing or malformed.
    static PhonePairing fromTxtRecord(const std::map<std::string, std::string>& txt, std::uint16_t port,
                                      std::string_view typedCode,
                                      platform::X25519PrivateKey phoneKey = platform::X25519PrivateKey::generate());

    const PairingTarget& target() const { return target_; }
    const platform::X25519PrivateKey& staticKey() const { return key_; }

    // The introduction plaintext.
    const Bytes& introduction() const { return introduction_; }
    // Makes the introduction carry `name` as the phone's name (any text a phone may send).
    void setHostname(const std::string& name);

    // The introduction sealed under the secret, as one pair frame.
    Bytes frame() const;

    // Sends frame() to the target and returns what the desktop wrote before it ended the connection.
    Bytes sendIntroduction() const;

    // The code the phone shows, from its own copy of the secret, both keys and its introduction.
    std::string confirmationCode() const;

    // Connects to host:port, writes `bytes` (ending its side of the stream when `endStream`), and returns
    // everything the other side wrote before its end of the stream.
    static Bytes exchange(const std::string& host, std::uint16_t port, ByteView bytes, bool endStream);

private:
    PhonePairing(PairingTarget target, platform::X25519PrivateKey phoneKey, std::uint16_t phonePort = defaultPhonePort);

    PairingTarget target_;
    platform::X25519PrivateKey key_;
    Bytes introduction_;
};

}  // namespace fernlatch::testing
