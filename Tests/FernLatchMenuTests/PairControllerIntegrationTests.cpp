// The pairing controller against a simulated phone on loopback: pairing from the QR image and, in an mDNS
// namespace of the test's own, from the advertisement; the receive service left listening on its own port
// throughout and restarted once a phone is stored; the pairing port given back on every way out. The
// namespace tests need root, dbus-daemon and avahi-daemon (Support/AvahiNamespace.h) and fail without them.
#include <QImage>
#include <QTimer>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "FernLatchCore/PairWire.h"
#include "FernLatchCore/QRRenderer.h"
#include "FernLatchMenu/Services/PairController.h"
#include "FernLatchMenu/Services/ReceiveControl.h"
#include "FernLatchMenuTests/MenuTesting.h"
#include "FernLatchMenuTests/ServiceTesting.h"
#include "Platform/Base64.h"
#include "Support/AvahiNamespace.h"
#include "Support/Ports.h"
#include "SupportCore/PhonePairing.h"

namespace fernlatch::menu {

namespace {

namespace fs = std::filesystem;
using fernlatch::testing::freePort;
using namespace std::chrono_literals;
using fernlatch::testing::AvahiNamespace;
using fernlatch::testing::PhonePairing;
using testing::RecordingBreadcrumbs;
using testing::waitUntil;

// A listening TCP socket on a port, or none.
class PortHolder {
public:
    // Holds no socket, so listening() is false until listen() succeeds.
    PortHolder() = default;
    // Tries to listen at once; callers check listening() to learn whether the port was free.
    explicit PortHolder(std::uint16_t port) { listen(port); }
    ~PortHolder() { close(); }
    // Copies are deleted because the destructor closes the descriptor, and two holders of one
    // descriptor would close it twice.
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    // Binds 0.0.0.0:port with SO_REUSEADDR and listens; false when the port is taken.
    bool listen(std::uint16_t port) {
        // Drops any earlier socket first, so a second listen() on the same holder does not leak a
        // descriptor.
        close();
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // SO_REUSEADDR lets the tests bind a port again right after it was let go, while old
        // connections may still linger on it.
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        // Bound on all addresses, so it clashes with a listener on the same port whatever address
        // that one uses; the port-held test relies on this.
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0) {
            // On a failed bind or listen the descriptor is closed, so listening() reports false
            // afterwards.
            close();
            return false;
        }
        return true;
    }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    bool listening() const { return fd_ >= 0; }

    // Asks the kernel for the bound address, so the result is only meaningful while listening.
    std::uint16_t port() const {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }

private:
    int fd_ = -1;
};

// The receive service as the pairing sees it: a listener on the transfer port that stops (closing its
// socket at once, as the real one does) and starts when asked.
class StandInReceiver : public ReceiveControl {
public:
    // Listens from construction, like a running receive service, so tests can check it stays
    // listening throughout the pairing.
    explicit StandInReceiver(std::uint16_t port) : port_(port) { start(); }

    void start() override {
        // Every call is recorded, so tests can assert that the pairing made no calls, or exactly a
        // stop followed by a start.
        events.push_back("start");
        // A start while already listening is recorded but opens no second socket.
        if (!socket_.listening()) socket_.listen(port_);
    }
    void stop() override {
        events.push_back("stop");
        // The port is let go at once, so a start right after it can bind again.
        socket_.close();
    }
    // Recorded as "stop", "start", which is the sequence a confirmed pairing must produce.
    void restart() override {
        stop();
        start();
    }
    bool hasTransfers() const override { return false; }
    // True only while a socket is held on the receiver's own port, not on some other port.
    bool listening() const { return socket_.listening() && socket_.port() == port_; }

    std::vector<std::string> events;

private:
    std::uint16_t port_;
    PortHolder socket_;
};

// Converts to RGBA8888 so each pixel is 4 bytes and rows need no padding. The byte count is width
// × height × 4, e.g. 100 × 100 gives 40000 bytes.
RgbaImage rgba(const QImage& image) {
    const QImage pixels = image.convertToFormat(QImage::Format_RGBA8888);
    const auto size = static_cast<std::size_t>(pixels.width()) * static_cast<std::size_t>(pixels.height()) * 4;
    return {static_cast<std::size_t>(pixels.width()), static_cast<std::size_t>(pixels.height()),
            Bytes(pixels.constBits(), pixels.constBits() + size)};
}

// Public, so that a table of test steps can reach it.
class PairControllerIntegrationTests : public ::testing::Test {
public:
    using Phase = PairController::Phase;
    using Case = Phase::Case;

    // The receiver's constructor already logged a "start", so clearing it lets each test begin
    // with an empty event list.
    PairControllerIntegrationTests() {
        preferences.deviceName = "Study Desk";
        appState.setReceiver(&receiver);
        receiver.events.clear();
    }

    // Retries a failed bind 40 times, 5 ms apart, which is the count in the port-held failure
    // message. The fixed loopback device info makes the QR code and network info point at
    // 127.0.0.1.
    PairController::Settings settings() {
        return {.port = port, .listenTimeout = 120s, .bindRetry = {40, 5ms}, .deviceInfo = [] {
                    return DeviceInfo{"lo", "127.0.0.1", "127.0.0.0/8", "00:00:00:00:00:00", "host"};
                }};
    }

    // The key the tests expect in the QR code, the advertisement and the stored records.
    platform::X25519PublicKey desktopKey() const { return appState.keyVault().loadOrCreate().publicKey(); }

    // The phone's side of an introduction, sent while the main thread runs; returns once the pairing
    // reached confirm (or anything but awaiting).
    void introduce(const PhonePairing& phone) {
        // The phone's side runs on another thread, so this thread stays free to wait on the phase
        // while the phone blocks in its exchange.
        auto sent = std::async(std::launch::async, [&] { return phone.sendIntroduction(); });
        ASSERT_TRUE(waitUntil([&] { return pairing->phase.value().kind != Case::awaiting; }));
        // get() also joins the phone's thread. An empty reply means the desktop sent nothing back
        // during the introduction.
        EXPECT_EQ(sent.get(), Bytes{}) << "the desktop wrote to the phone";
    }

    // Decodes the current QR image the way a scanning phone would, so a pairing must have been
    // started first.
    PhonePairing phoneFromQr() const { return PhonePairing::fromQrImage(rgba(pairing->phase.value().qr)); }

    // Advertisers made outside a namespace look for the daemon where a later namespace's will be.
    fernlatch::testing::SystemBusScope systemBus{AvahiNamespace::processBusAddress()};
    testing::MenuHome home;
    // Members are initialised in declaration order, so this port exists before settings() reads it
    // when the controller is built.
    const std::uint16_t port = freePort();  // the pairing listener's
    // Gets its own free port, separate from the pairing port, so the two listeners never compete.
    StandInReceiver receiver{freePort()};
    Preferences& preferences = *home.preferences;
    std::unique_ptr<AppState> state = home.makeState();
    AppState& appState = *state;
    RecordingBreadcrumbs diary;
    // Built last because it needs the app state, the breadcrumbs and the settings declared above
    // it.
    std::unique_ptr<PairController> pairing = std::make_unique<PairController>(appState, diary, settings());
};

TEST_F(PairControllerIntegrationTests, APhoneThatScansTheQrCodeShowsTheSameFourDigitsAndIsStoredOnConfirmation) {
    pairing->startPairing();
    const Phase awaiting = pairing->phase.value();
    ASSERT_EQ(awaiting.kind, Case::awaiting) << awaiting.message;
    // Interface, address and subnet come from the settings' device info. The hostname comes from
    // the preferences instead.
    EXPECT_EQ(awaiting.info,
              (PairController::NetworkInfo{"lo", "127.0.0.1", "127.0.0.0/8", "Study Desk", "00:00:00:00:00:00"}));
    EXPECT_EQ(pairing->shortCode.value().size(), 4u);
    // Opening a pairing must leave the receive service untouched: no stop, start or restart.
    EXPECT_TRUE(receiver.events.empty()) << "the pairing touched the receive service";
    EXPECT_TRUE(receiver.listening());

    const PhonePairing phone = phoneFromQr();
    // The QR code carries the loopback host, the pairing port and the desktop's public key in
    // base64.
    EXPECT_EQ(phone.target().host, "127.0.0.1");
    EXPECT_EQ(phone.target().port, port);
    EXPECT_EQ(phone.target().desktopPubkey, platform::base64Encode(desktopKey().raw()));
    introduce(phone);

    const Phase confirm = pairing->phase.value();
    ASSERT_EQ(confirm.kind, Case::confirm) << confirm.message;
    // Both sides work out the four digits on their own; they agree only if the exchange matched.
    EXPECT_EQ(confirm.code, phone.confirmationCode());
    EXPECT_EQ(confirm.phoneName, "Pixel 8/Work");
    // The QR image stays the same once the phone has answered.
    EXPECT_EQ(confirm.qr, awaiting.qr);
    EXPECT_TRUE(receiver.events.empty()) << "the receive service restarted before the user answered";
    EXPECT_TRUE(appState.peers().value().empty()) << "stored before the user confirmed";

    pairing->confirmMatches();
    EXPECT_EQ(pairing->phase.value(), Phase::saved("Pixel 8/Work"));
    // Restarted, so that it accepts the new phone.
    EXPECT_EQ(receiver.events, (std::vector<std::string>{"stop", "start"}));
    EXPECT_TRUE(receiver.listening());
    ASSERT_EQ(appState.peers().value().size(), 1u);
    const PeerRecord& stored = appState.peers().value().front();
    EXPECT_EQ(stored.peer_pubkey, platform::base64Encode(phone.staticKey().publicKey().raw()));
    EXPECT_EQ(stored.peer_hostname, "Pixel 8/Work");
    // The port, FCM token and Android version come from the simulated phone's introduction.
    EXPECT_EQ(stored.peer_port, 47820);
    EXPECT_EQ(stored.peer_fcm_token, "fcm:token/abc");
    EXPECT_EQ(stored.peer_android, "14");
    EXPECT_EQ(stored.self_pubkey, platform::base64Encode(desktopKey().raw()));
    // Exactly three notes, in this order, and no error line.
    EXPECT_EQ(diary.lines, (std::vector<std::string>{"note: Started pairing", "note: A phone answered the pairing code",
                                                     "note: Paired a phone"}));

    // The QR image never touched a file.
    EXPECT_TRUE(fs::is_empty(home.home.runtimeDir()));
    EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "fernlatch-menu-pair-qr.png"));
}

TEST_F(PairControllerIntegrationTests, NamesCrossCleanedAndBoundedBothWays) {
    // As an earlier version, or a hand-edited settings file, may have kept it.
    preferences.deviceName = "Study\u202E\tDesk\n";
    pairing->startPairing();
    ASSERT_EQ(pairing->phase.value().kind, Case::awaiting);
    // The bidi override, tab and trailing newline do not survive; what was between the two words
    // becomes one space.
    EXPECT_EQ(pairing->phase.value().info.hostname, "Study Desk") << "the name in the QR code and advertisement";

    PhonePairing phone = phoneFromQr();
    std::string sent = "Pixel\u202E\n";
    // Builds "Pixel", an override, a newline, then 3000 letters cycling a to z.
    for (int i = 0; i < 3000; ++i) sent += static_cast<char>('a' + i % 26);
    phone.setHostname(sent);
    introduce(phone);
    // Cleaning gives 5 letters, 1 space and 34 letters, which is 40 characters; the rest of the
    // 3000 letters are cut.
    const std::string cleaned = "Pixel " + std::string("abcdefghijklmnopqrstuvwxyzabcdefgh");  // 40 characters
    ASSERT_EQ(pairing->phase.value().kind, Case::confirm);
    EXPECT_EQ(pairing->phase.value().phoneName, cleaned);
    pairing->confirmMatches();
    EXPECT_EQ(pairing->phase.value(), Phase::saved(cleaned));
    ASSERT_EQ(appState.peers().value().size(), 1u);
    EXPECT_EQ(appState.peers().value().front().peer_hostname, cleaned);
    // The cleaned name also reaches the stored book, not only the in-memory peer list.
    EXPECT_EQ(appState.store().loadBook().peers.front().peer_hostname, cleaned);
}

TEST_F(PairControllerIntegrationTests, ConfirmingReplacesTheSamePhonesOlderRecordsAndDropsTheNamesOfItsOldKeys) {
    pairing->startPairing();
    const PhonePairing phone = phoneFromQr();
    const std::string phoneKey = platform::base64Encode(phone.staticKey().publicKey().raw());
    PeerRecord oldKey;
    oldKey.peer_pubkey = "b2xkIGtleSBvZiB0aGUgc2FtZSBwaG9uZSAzMiBieXRlcw==";
    oldKey.peer_ip = "127.0.0.1";
    oldKey.peer_hostname = "Pixel 8/Work";
    // Same hostname as the old record, but the key the simulated phone will present.
    PeerRecord sameKey = oldKey;
    sameKey.peer_pubkey = phoneKey;
    // A different phone under a different name, which must survive the replacement.
    PeerRecord other = oldKey;
    other.peer_pubkey = "YW5vdGhlciBwaG9uZSwga2VwdCBhcyBpdCBpcyAzMiBi";
    other.peer_hostname = "Tablet";
    appState.store().writeBook(PeerBook{{oldKey, sameKey, other}});
    preferences.setDisplayName("Old Pixel", oldKey.peer_pubkey);
    preferences.setDisplayName("My Pixel", phoneKey);
    preferences.setDisplayName("Tab", other.peer_pubkey);

    introduce(phone);
    pairing->confirmMatches();
    ASSERT_EQ(pairing->phase.value().kind, Case::saved);
    std::vector<std::string> keys;
    for (const PeerRecord& record : appState.store().loadBook().peers) keys.push_back(record.peer_pubkey);
    // Both records under the phone's name go, and the other phone's record keeps its place. The
    // new record is added after it.
    EXPECT_EQ(keys, (std::vector<std::string>{other.peer_pubkey, phoneKey}));
    // Only the display name of the dropped old key goes; the name under the phone's current key
    // and the other phone's name remain.
    EXPECT_EQ(preferences.displayNames().value(),
              (Preferences::StringMap{{phoneKey, "My Pixel"}, {other.peer_pubkey, "Tab"}}));
}

TEST_F(PairControllerIntegrationTests, EveryOtherWayOutEndsWithItsTextStoresNothingAndGivesThePortBack) {
    struct Way {
        std::string name;
        std::function<void(PairControllerIntegrationTests&)> act;
        Phase expected;
    };
    // Cancel is tried before and after a phone answers, because the second case has a live
    // connection and a shown code.
    const std::vector<Way> ways{
        {"codes differ",
         [](auto& t) {
             t.introduce(t.phoneFromQr());
             t.pairing->confirmMismatch();
         },
         Phase::failed("pairing aborted \u2014 codes did not match")},
        {"cancel while waiting", [](auto& t) { t.pairing->cancel(); }, Phase::idle()},
        {"cancel while comparing",
         [](auto& t) {
             t.introduce(t.phoneFromQr());
             t.pairing->cancel();
         },
         Phase::idle()},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Each way starts from a fresh pairing, made possible by the reset at the end of the loop.
        pairing->startPairing();
        ASSERT_EQ(pairing->phase.value().kind, Case::awaiting);
        // Clearing the breadcrumbs and receiver events keeps the earlier ways from affecting the
        // checks.
        diary.lines.clear();
        receiver.events.clear();
        way.act(*this);
        EXPECT_EQ(pairing->phase.value(), way.expected);
        EXPECT_TRUE(receiver.listening());
        EXPECT_TRUE(receiver.events.empty()) << "the receive service restarted though no phone was stored";
        // A temporary holder binds the port and closes it at once. Waiting allows the pairing to
        // give the port back after the phase has already changed.
        EXPECT_TRUE(waitUntil([&] { return PortHolder(port).listening(); })) << "the pairing port is still held";
        EXPECT_TRUE(appState.store().loadBook().peers.empty());
        // Lets pending work of the ended pairing run, then checks again that the phase did not
        // move.
        testing::settle();
        EXPECT_EQ(pairing->phase.value(), way.expected) << "a late result of the ended pairing changed the phase";
        // Only the failing way logs an error line, and it carries the phase's message.
        if (way.expected.kind == Case::failed) {
            EXPECT_EQ(diary.lines.back(), "error: Pairing failed: " + way.expected.message);
        }
        // Returns the controller to idle, so the next startPairing begins a fresh pairing.
        pairing->reset();
    }
}

// A connection that brings no introduction (one that does not open, a paired phone starting a transfer)
// is turned away and the pairing stays open for the phone that does.
TEST_F(PairControllerIntegrationTests, ConnectionsWithoutAnIntroductionLeaveThePairingOpen) {
    pairing->startPairing();
    const PhonePairing phone = phoneFromQr();
    // Flipping one bit in the last byte of a valid frame keeps its shape, but it can no longer be
    // opened.
    Bytes garbled = phone.frame();
    garbled.back() ^= 1;
    const Bytes transferHandshake = fromHex("00000020" + std::string(64, '7'));
    // Each stray connection is tried against the same open pairing, one after the other.
    for (const Bytes& frame : {garbled, transferHandshake}) {
        auto sent =
            std::async(std::launch::async, [&] { return PhonePairing::exchange("127.0.0.1", port, frame, true); });
        // The exchange finishing shows the desktop ended the connection.
        ASSERT_TRUE(waitUntil([&] { return sent.wait_for(0s) == std::future_status::ready; }));
        // An empty reply means the desktop answered nothing.
        EXPECT_EQ(sent.get(), Bytes{});
        testing::settle();
        // After each stray connection the pairing still waits, and the message says why if it does
        // not.
        EXPECT_EQ(pairing->phase.value().kind, Case::awaiting) << pairing->phase.value().message;
    }
    // The real phone can still pair after both stray connections.
    introduce(phone);
    EXPECT_EQ(pairing->phase.value().kind, Case::confirm);
    EXPECT_EQ(pairing->phase.value().code, phone.confirmationCode());
}

TEST_F(PairControllerIntegrationTests, AnIntroductionWithoutAUsableKeyFailsBeforeAnyCodeIsShown) {
    pairing->startPairing();
    const PhonePairing phone = phoneFromQr();
    nlohmann::json intro = {{"peer_pubkey", "c2hvcnQ="}, {"peer_hostname", "Pixel"}};
    // Sealed with the QR's secret, so the frame opens correctly and the failure comes from the
    // content: a key that is not usable.
    const Bytes sealed =
        PairCrypto::sealIntroduction(toBytes(intro.dump()), PairCrypto::deriveAEADKey(phone.target().secret));
    PhonePairing::exchange("127.0.0.1", port, PairWire::encodeFrame(sealed), true);
    ASSERT_TRUE(waitUntil([&] { return pairing->phase.value().kind != Case::awaiting; }));
    const Phase failed = pairing->phase.value();
    EXPECT_EQ(failed.kind, Case::failed);
    EXPECT_TRUE(failed.message.starts_with("intro decode: ")) << failed.message;
    // Failing before the confirm phase means no code was ever set.
    EXPECT_EQ(failed.code, "");
    EXPECT_TRUE(receiver.listening());
    EXPECT_TRUE(appState.store().loadBook().peers.empty());
}

TEST_F(PairControllerIntegrationTests, APhoneThatNeverAnswersEndsInTheTimeout) {
    auto quick = settings();
    quick.listenTimeout = 200ms;
    // Replacing the controller destroys the first one, which was never started, and uses the 200
    // ms timeout.
    pairing = std::make_unique<PairController>(appState, diary, quick);
    pairing->startPairing();
    ASSERT_TRUE(waitUntil([&] { return pairing->phase.value().kind != Case::awaiting; }));
    EXPECT_EQ(pairing->phase.value(), Phase::failed("pair-mode timeout"));
    EXPECT_TRUE(receiver.listening());
    EXPECT_EQ(diary.lines.back(), "error: Pairing failed: pair-mode timeout");
}

TEST_F(PairControllerIntegrationTests, APortHeldByAnotherProgramFailsAfterFortyBindsAndOneLetGoOfInTimePairs) {
    PortHolder other(port);
    ASSERT_TRUE(other.listening());
    pairing->startPairing();
    ASSERT_TRUE(waitUntil([&] { return pairing->phase.value().kind != Case::awaiting; }));
    // The 40 attempts 5 ms apart give up after about 200 ms. The message names the port and the
    // last bind error.
    EXPECT_EQ(pairing->phase.value(),
              Phase::failed("could not bind :" + std::to_string(port) +
                            " after 40 attempts \u2014 another process may hold the port: NWListener failed to start: "
                            "Address already in use"));
    // A failed bind must not make the pairing stop or restart the receive service.
    EXPECT_TRUE(receiver.events.empty());
    EXPECT_TRUE(receiver.listening());

    // Held for a while (as a receive service still closing would), then let go: a later attempt binds.
    pairing->startPairing();
    // After 60 ms, well inside the roughly 200 ms of retries, the other holder lets go, so a later
    // attempt binds.
    QTimer::singleShot(60ms, [&] { other.close(); });
    // The timer fires only while waitUntil lets the Qt event loop run.
    ASSERT_TRUE(waitUntil([&] { return !other.listening(); }));
    const PhonePairing phone = phoneFromQr();
    introduce(phone);
    EXPECT_EQ(pairing->phase.value().code, phone.confirmationCode());
}

TEST_F(PairControllerIntegrationTests, ReleasingTheControllerWhilePairingGivesThePortBack) {
    pairing->startPairing();
    // Waits until the pairing's listener holds the port, shown by a probe bind failing.
    ASSERT_TRUE(waitUntil([&] { return !PortHolder(port).listening(); }));
    pairing.reset();
    // Checked right after destruction, with no wait, so destroying the controller gives the port
    // back at once.
    EXPECT_TRUE(PortHolder(port).listening());
}

// No announcement daemon is reachable outside a namespace: the pairing still opens, with the QR code alone.
TEST_F(PairControllerIntegrationTests, WithoutTheAdvertisementTheShortCodeIsNotOffered) {
    pairing->startPairing();
    ASSERT_EQ(pairing->phase.value().kind, Case::awaiting);
    // With no daemon reachable, the flag turns false while the pairing stays open for the QR code.
    EXPECT_TRUE(waitUntil([&] { return !pairing->codeAdvertised.value(); }));
    const PhonePairing phone = phoneFromQr();
    introduce(phone);
    EXPECT_EQ(pairing->phase.value().code, phone.confirmationCode());

    // A new pairing tries the announcement again.
    pairing->startPairing();
    // A new pairing sets the flag again before finding out that the announcement fails.
    EXPECT_TRUE(pairing->codeAdvertised.value());
    EXPECT_TRUE(waitUntil([&] { return !pairing->codeAdvertised.value(); }));
}

class PairControllerNamespaceTests : public PairControllerIntegrationTests {
protected:
    // The mDNS service type the tests browse for.
    static constexpr char type[] = "_fernlatch-pair._tcp";

    // Starts the pairing from inside the namespace, so that the advertiser's thread lives there.
    void startInside() {
        platform::CoreRuntime::shared();  // made here, the engine's threads stay outside
        // The namespace is entered only for this scope, and the pairing is started inside it.
        AvahiNamespace::Entered inside(mdns);
        pairing->startPairing();
    }

    // Built after the base fixture's members, so the controller already exists when the namespace
    // is set up.
    AvahiNamespace mdns;
};

TEST_F(PairControllerNamespaceTests, APhoneThatTypedTheShortCodeFindsTheAdvertisementWhichGoesOnceItHasAnswered) {
    startInside();
    ASSERT_EQ(pairing->phase.value().kind, Case::awaiting);
    // Waits until the namespace's daemon lists a service of the pairing type.
    const auto seen = mdns.waitFor(type, [](const auto& services) { return !services.empty(); });
    // The daemon's log is printed when the service never showed up.
    ASSERT_EQ(seen.size(), 1u) << mdns.daemonLog();
    EXPECT_EQ(seen[0].port, port);
    // Lets the advertiser report success before the flag is checked.
    testing::settle();
    EXPECT_TRUE(pairing->codeAdvertised.value());

    const PhonePairing phone =
        PhonePairing::fromTxtRecord(seen[0].txt, static_cast<std::uint16_t>(seen[0].port), pairing->shortCode.value());
    EXPECT_EQ(phone.target().desktopPubkey, platform::base64Encode(desktopKey().raw()));
    introduce(phone);
    ASSERT_EQ(pairing->phase.value().kind, Case::confirm);
    EXPECT_EQ(pairing->phase.value().code, phone.confirmationCode());

    // Withdrawn as soon as the introduction arrived, while the user still compares the codes.
    EXPECT_TRUE(mdns.waitFor(type, [](const auto& services) { return services.empty(); }).empty());
    // The pairing stays in confirm after the advertisement is withdrawn.
    EXPECT_EQ(pairing->phase.value().kind, Case::confirm);

    pairing->confirmMatches();
    EXPECT_EQ(pairing->phase.value(), Phase::saved("Pixel 8/Work"));
    // Confirming still leaves the receive service listening after its restart.
    EXPECT_TRUE(receiver.listening());
}

TEST_F(PairControllerNamespaceTests, AnEndedPairingLeavesNoAdvertisement) {
    startInside();
    ASSERT_EQ(mdns.waitFor(type, [](const auto& services) { return !services.empty(); }).size(), 1u);
    // Cancelling while the advertisement is up must withdraw it.
    pairing->cancel();
    EXPECT_TRUE(mdns.waitFor(type, [](const auto& services) { return services.empty(); }).empty());
}

}  // namespace
}  // namespace fernlatch::menu
