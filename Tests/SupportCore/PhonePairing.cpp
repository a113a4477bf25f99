#include "SupportCore/PhonePairing.h"

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <nlohmann/json.hpp>

#include <array>
#include <stdexcept>
#include <system_error>

#include "FernLatchCore/PairCrypto.h"
#include "FernLatchCore/PairWire.h"
#include "FernLatchCore/PairingPayload.h"
#include "Platform/Base64.h"
#include "Platform/CoreRuntime.h"
#include "Platform/Coroutines.h"
#include "Platform/Json.h"
#include "Platform/Net/Tcp.h"
#include "Support/ScriptedPeer.h"
#include "Support/Waiting.h"
#include "SupportCore/QRReader.h"

namespace fernlatch::testing {

using asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

Bytes secretFrom(std::string_view base64) {
    auto secret = platform::base64Decode(base64);
    if (!secret) throw std::runtime_error("pairing secret is not Base64");
    return *secret;
}

std::uint16_t portFrom(std::int64_t port) {
    if (port < 1 || port > 65535) throw std::runtime_error("port " + std::to_string(port) + " out of range");
    return static_cast<std::uint16_t>(port);
}

const std::string& txtValue(const std::map<std::string, std::string>& txt, const std::string& key) {
    const auto found = txt.find(key);
    if (found == txt.end()) throw std::runtime_error("TXT record has no \"" + key + "\"");
    return found->second;
}

// The pairing listener may not be listening yet when the phone first tries.
asio::awaitable<tcp::socket> connectWhileRefused(std::string host, std::uint16_t port) {
    const auto giveUp = std::chrono::steady_clock::now() + waitLimit;
    for (;;) {
        try {
            co_return co_await platform::connectTcp(host, port, 1s);
        } catch (const platform::NetError& error) {
            const bool refused = std::string_view(error.what()).find("refused") != std::string_view::npos;
            if (!refused || std::chrono::steady_clock::now() >= giveUp) throw;
        }
        co_await platform::pause(10ms);
    }
}

asio::awaitable<Bytes> exchangeOnce(std::string host, std::uint16_t port, Bytes bytes, bool endStream) {
    tcp::socket socket = co_await connectWhileRefused(host, port);
    co_await asio::async_write(socket, asio::buffer(bytes), asio::use_awaitable);
    if (endStream) socket.shutdown(tcp::socket::shutdown_send);
    Bytes received;
    std::array<std::uint8_t, 512> chunk{};
    for (;;) {
        auto [error, count] = co_await socket.async_read_some(asio::buffer(chunk), platform::reportingAwaitable);
        append(received, ByteView(chunk).first(count));
        if (error == asio::error::eof) co_return received;
        if (error) throw std::system_error(error, "phone read");
    }
}

}  // namespace

PhonePairing::PhonePairing(PairingTarget target, platform::X25519PrivateKey phoneKey, std::uint16_t phonePort)
    : target_(std::move(target)), key_(std::move(phoneKey)) {
    const nlohmann::json intro = {
        {"peer_pubkey", platform::base64Encode(key_.publicKey().raw())},
        {"peer_hostname", "Pixel 8/Work"},
        {"peer_ip", "127.0.0.1"},
        {"peer_port", phonePort},
        {"peer_subnet", "127.0.0.0/8"},
        {"peer_fcm_token", "fcm:token/abc"},
        {"peer_android", "14"},
    };
    introduction_ = toBytes(platform::jsonCompactEscapedSlashes(intro));
}

void PhonePairing::setHostname(const std::string& name) {
    nlohmann::json intro = nlohmann::json::parse(asText(introduction_));
    intro["peer_hostname"] = name;
    introduction_ = toBytes(platform::jsonCompactEscapedSlashes(intro));
}

PhonePairing PhonePairing::fromQrImage(const RgbaImage& image, platform::X25519PrivateKey phoneKey,
                                       std::uint16_t phonePort) {
    const auto payload = PairingPayload::decode(QRReader::decode(image));
    return PhonePairing(
        {payload.peer_ip, portFrom(payload.peer_port), payload.peer_pubkey, secretFrom(payload.pairing_secret)},
        std::move(phoneKey), phonePort);
}

PhonePairing PhonePairing::fromTxtRecord(const std::map<std::string, std::string>& txt, std::uint16_t port,
                                         std::string_view typedCode, platform::X25519PrivateKey phoneKey) {
    const std::string& pubkey = txtValue(txt, "pk");
    if (PairCode::hash(typedCode, pubkey) != txtValue(txt, "c")) {
        throw std::runtime_error("the typed code does not match this advertisement");
    }
    return PhonePairing({txtValue(txt, "ip"), port, pubkey, secretFrom(txtValue(txt, "sec"))}, std::move(phoneKey));
}

Bytes PhonePairing::frame() const {
    const auto key = PairCrypto::deriveAEADKey(target_.secret);
    return PairWire::encodeFrame(PairCrypto::sealIntroduction(introduction_, key));
}

Bytes PhonePairing::sendIntroduction() const {
    return exchange(target_.host, target_.port, frame(), false);
}

std::string PhonePairing::confirmationCode() const {
    const auto desktopKey = platform::base64Decode(target_.desktopPubkey);
    if (!desktopKey) throw std::runtime_error("desktop key is not Base64");
    return PairCrypto::confirmationCode(target_.secret, *desktopKey, key_.publicKey().raw(), introduction_);
}

Bytes PhonePairing::exchange(const std::string& host, std::uint16_t port, ByteView bytes, bool endStream) {
    auto& runtime = platform::CoreRuntime::shared();
    return getWithin(runtime.spawn(exchangeOnce(host, port, Bytes(bytes.begin(), bytes.end()), endStream)));
}

}  // namespace fernlatch::testing
