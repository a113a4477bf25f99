/*
 * End-to-end pairing tests that tie the desktop's pieces together against a scripted phone. The
 * desktop loads its key from a vault under a temporary home and mints a pairing payload for a
 * loopback device on a free port. The payload reaches the phone either as a QR image rendered and
 * read back through PNG, or as an advertised service plus a typed code. A PairListener then
 * receives the phone's sealed introduction, and the desktop and phone must arrive at the same
 * confirmation code. Fixture members are built in declaration order, so the payload and its secret
 * exist before any listener is made.
 */
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <optional>
#include <string>

#include "FernLatchCore/DeviceInfo.h"
#include "FernLatchCore/KeyVault.h"
#include "FernLatchCore/PairAdvertiser.h"
#include "FernLatchCore/PairCrypto.h"
#include "FernLatchCore/PairListener.h"
#include "FernLatchCore/PairingPayload.h"
#include "FernLatchCore/QRRenderer.h"
#include "Platform/Base64.h"
#include "Platform/CoreRuntime.h"
#include "Platform/Net/Tcp.h"
#include "Support/Ports.h"
#include "Support/ScriptedPeer.h"
#include "Support/TempHome.h"
#include "SupportCore/PhonePairing.h"
#include "SupportCore/QRReader.h"

namespace fernlatch {
namespace {

using fernlatch::testing::freePort;
using testing::getWithin;
using testing::PhonePairing;
using testing::QRReader;
using Seconds = std::chrono::duration<double>;

// The pixel scale used when rendering the payload's QR code.
constexpr int qrScale = 8;

asio::awaitable<PairListener::Result> introductionOf(PairListener* listener) {
    co_return co_await listener->awaitIntroduction();
}

// What the phone's camera sees: the payload's QR code at the program's scale, through a PNG.
RgbaImage qrImageThroughPng(const PairingPayload& payload) {
    // The JSON is rendered to a QR image, encoded as PNG, and decoded back to RGBA, so the reader
    // sees what survives the PNG round trip.
    return QRRenderer::readPNG(QRRenderer::pngData(QRRenderer::makeImage(payload.jsonData(), qrScale)));
}

// This desktop's side of pairing: a key from its vault, a payload for a listener on loopback.
class PairingTest : public ::testing::Test {
protected:
    // The four digits this desktop shows for the introduction the listener returned; throws for one
    // without a usable phone key.
    std::string desktopCode(const PairListener::Result& result) const {
        // The payload's port is the fallback if the introduction carries none.
        const auto intro = PhoneIntroduction::decode(result.phoneIntroductionPlaintext, payload.peer_port);
        // The code is computed from the shared secret, the desktop's public key, the phone key and
        // the raw plaintext, in the desktop-then-phone order that the phone side must match.
        return PairCrypto::confirmationCode(secret, desktopKey.publicKey().raw(), intro.phoneKey,
                                            result.phoneIntroductionPlaintext);
    }

    // A listener waits for the payload's phone while `phone` sends its introduction (into phoneRead).
    std::future<PairListener::Result> startPairing(const PhonePairing& phone) {
        // emplace builds a fresh listener on the payload's port with a 10-second timeout, so each
        // pairing starts from a new listener.
        listener.emplace(platform::CoreRuntime::shared().context().get_executor(), secret,
                         static_cast<std::uint16_t>(payload.peer_port), Seconds(10));
        auto wait = platform::CoreRuntime::shared().spawn(introductionOf(&*listener));
        // The phone is captured by reference, so it must outlive this future; callers collect the
        // future before the phone goes out of scope.
        phoneRead = std::async(std::launch::async, [&phone] { return phone.sendIntroduction(); });
        return wait;
    }

    PairListener::Result pairWith(const PhonePairing& phone) {
        auto result = getWithin(startPairing(phone));
        EXPECT_EQ(getWithin(std::move(phoneRead)), Bytes{}) << "the listener never writes";
        return result;
    }

    testing::TempHome home;
    const platform::X25519PrivateKey desktopKey = KeyVault().loadOrCreate();
    // The interface name, loopback address, subnet, zero MAC and hostname the payload is minted
    // for.
    const DeviceInfo loopback{"lo", "127.0.0.1", "127.0.0.0/8", "00:00:00:00:00:00", "desk"};
    const PairingPayload payload = PairingPayload::mint(desktopKey.publicKey(), loopback, freePort());
    const Bytes secret = platform::base64Decode(payload.pairing_secret).value();
    std::optional<PairListener> listener;
    std::future<Bytes> phoneRead;  // what the phone read back from the desktop
};

TEST_F(PairingTest, PayloadOfThisMachineRoundTripsThroughJsonAndTheQrImage) {
    DeviceInfo device;
    try {
        device = DeviceInfo::current();
    } catch (const DeviceInfoError& error) {
        // Fails instead of skipping when the machine has no usable non-loopback IPv4 interface.
        FAIL() << "this test needs an active non-loopback IPv4 interface: " << error.what();
    }
    const auto minted = PairingPayload::mint(desktopKey.publicKey(), device, 47819);
    // Loading the vault again must give the same key that the payload advertises.
    EXPECT_EQ(minted.peer_pubkey, platform::base64Encode(KeyVault().loadOrCreate().publicKey().raw()));
    EXPECT_EQ(PairingPayload::decode(minted.jsonData()), minted);
    // The QR code read through PNG must return the payload's JSON byte for byte.
    EXPECT_EQ(QRReader::decode(qrImageThroughPng(minted)), minted.jsonData());
}

TEST_F(PairingTest, PhonePairsFromTheQrImageAndBothSidesShowTheSameCode) {
    const auto phone = PhonePairing::fromQrImage(qrImageThroughPng(payload));
    // Everything the phone takes from the QR code must match the payload: address, port, desktop
    // key and decoded secret.
    EXPECT_EQ(phone.target(), (testing::PairingTarget{"127.0.0.1", static_cast<std::uint16_t>(payload.peer_port),
                                                      payload.peer_pubkey, secret}));

    const auto result = pairWith(phone);
    EXPECT_EQ(result.phoneIntroductionPlaintext, phone.introduction());
    const auto intro = PhoneIntroduction::decode(result.phoneIntroductionPlaintext, payload.peer_port);
    EXPECT_EQ(intro.phoneKey, phone.staticKey().publicKey().raw());
    EXPECT_EQ(intro.peer_hostname, "Pixel 8/Work");

    const std::string code = desktopCode(result);
    EXPECT_EQ(code.size(), 4u);
    // Both sides must compute the same four digits from the same introduction.
    EXPECT_EQ(code, phone.confirmationCode());
}

TEST_F(PairingTest, PhonePairsFromTheAdvertisementWithTheTypedCodeOnly) {
    const std::string code = PairCode::generate();
    // What a phone browsing for the pairing service resolves.
    const auto service = PairAdvertiser::describe(payload, code);
    const std::map<std::string, std::string> txt(service.txt.begin(), service.txt.end());
    const auto port = static_cast<std::uint16_t>(service.port);
    // Picks a code guaranteed to differ from the generated one.
    const std::string otherCode = code == "0000" ? "0001" : "0000";
    // Resolving the advertisement with the wrong typed code throws before any connection is made.
    EXPECT_THROW(PhonePairing::fromTxtRecord(txt, port, otherCode), std::runtime_error);

    const auto phone = PhonePairing::fromTxtRecord(txt, port, code);
    const auto result = pairWith(phone);
    EXPECT_EQ(desktopCode(result), phone.confirmationCode());
}

TEST_F(PairingTest, APhoneThatReadAnotherPayloadIsTurnedAwayAndTheRightOneStillPairs) {
    auto stale = payload;
    // A payload with a different secret stands for a phone that read an earlier code, so its
    // introduction cannot open.
    stale.pairing_secret = platform::base64Encode(Bytes(32, 0x01));
    const auto stalePhone = PhonePairing::fromQrImage(qrImageThroughPng(stale));

    auto wait = startPairing(stalePhone);
    EXPECT_EQ(getWithin(std::move(phoneRead)), Bytes{}) << "the stale phone's connection is closed";
    constexpr auto afterTheStalePhone = std::chrono::milliseconds(100);
    // 100 ms after the stale phone was closed, the wait must still be pending.
    EXPECT_EQ(wait.wait_for(afterTheStalePhone), std::future_status::timeout);

    const auto phone = PhonePairing::fromQrImage(qrImageThroughPng(payload));
    // The right phone connects to the same listener and wait, and its code must match the
    // desktop's.
    auto read = std::async(std::launch::async, [&phone] { return phone.sendIntroduction(); });
    EXPECT_EQ(desktopCode(getWithin(std::move(wait))), phone.confirmationCode());
    EXPECT_EQ(getWithin(std::move(read)), Bytes{});
}

}  // namespace
}  // namespace fernlatch
