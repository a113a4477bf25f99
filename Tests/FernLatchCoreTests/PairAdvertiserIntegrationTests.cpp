// The pairing announcement, described and then published through a real avahi-daemon that lives in a
// network namespace of the test's own (Support/AvahiNamespace.h) and seen by a browser there. Those tests
// need root, dbus-daemon, avahi-daemon and avahi-browse, and fail (never skip) without them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchCore/PairAdvertiser.h"
#include "FernLatchCore/PairingPayload.h"
#include "Platform/Log.h"
#include "Support/AvahiNamespace.h"
#include "Support/LogCapture.h"

namespace fernlatch {
namespace {

using namespace std::chrono_literals;
using testing::AvahiNamespace;
using testing::LogCapture;

// A fixed pairing code; the service name and the "c" entry are derived from it together with the
// public key.
const std::string pairCode = "0427";
// Four four-byte code points and three three-byte joiners make up its 25 bytes.
const std::string familyEmoji =
    "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";  // 25 bytes, one character

std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// The default host name includes a non-ASCII letter, so the tests check that it passes through
// unchanged.
PairingPayload payload(std::string hostname = "desk-ütility") {
    return PairingPayload{
        .version = 1,
        .peer_pubkey = "m3Jf0Xx/2Hc5kq8R1t2y3u4i5o6p7a8s9d0f1g2h3j4=",
        .peer_ip = "192.168.1.20",
        .peer_port = 47819,
        .peer_subnet = "192.168.1.0/24",
        .peer_hostname = std::move(hostname),
        .peer_mac = "3c:22:fb:0a:11:5e",
        .pairing_secret = "q1w2e3r4t5y6u7i8o9p0a/s+d=f1g2h3j4k5l6z7x8c9v=",
    };
}

TEST(PairAdvertiserTests, ServiceCarriesThePayloadUnderTheCodeHashName) {
    PairingPayload source = payload();
    std::string hash = PairCode::hash(pairCode, source.peer_pubkey);
    PairAdvertiser::Service service = PairAdvertiser::describe(source, pairCode);

    // The name is the 15-character prefix plus the first six characters of the code hash: 15 + 6 =
    // 21.
    EXPECT_EQ(service.name, "FernLatch-pair-" + hash.substr(0, 6));
    EXPECT_EQ(service.name.size(), 21u);
    EXPECT_EQ(service.type, "_fernlatch-pair._tcp");
    EXPECT_EQ(service.port, 47819);
    using Entries = std::vector<std::pair<std::string, std::string>>;
    // The TXT record lists the payload's fields in this order under short keys, with the full code
    // hash under "c".
    EXPECT_EQ(service.txt, (Entries{
                               {"v", "1"},
                               {"c", hash},
                               {"pk", source.peer_pubkey},
                               {"ip", "192.168.1.20"},
                               {"sn", "192.168.1.0/24"},
                               {"hn", "desk-ütility"},
                               {"mac", "3c:22:fb:0a:11:5e"},
                               {"sec", source.pairing_secret},
                               {"t", "mac"},
                           }));
    // A different code yields a different name, so the name depends on the code.
    EXPECT_NE(PairAdvertiser::describe(source, "0428").name, service.name);
}

TEST(PairAdvertiserTests, HostNameIsCutToSixtyCharactersAndTwoHundredFiftyTwoBytes) {
    const std::string eAcute = "e\u0301";  // one character of two code points
    const std::string grin = "\U0001F600";
    struct Case {
        const char* name;
        std::string hostname;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"short name whole", "desk", "desk"},
        {"exactly sixty", repeated("a", 60), repeated("a", 60)},
        {"sixty-one letters", repeated("a", 61), repeated("a", 60)},
        {"combining marks stay with their letter", repeated(eAcute, 61), repeated(eAcute, 60)},
        {"four-byte characters under the byte cap", repeated(grin, 64), repeated(grin, 60)},
        {"bytes cap before characters", repeated(familyEmoji, 20), repeated(familyEmoji, 10)},
        {"a character that would cross the cap is left out", "ab" + repeated(familyEmoji, 11),
         "ab" + repeated(familyEmoji, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto txt = PairAdvertiser::describe(payload(c.hostname), pairCode).txt;
        auto hn = std::find_if(txt.begin(), txt.end(), [](const auto& entry) { return entry.first == "hn"; });
        ASSERT_NE(hn, txt.end());
        EXPECT_EQ(hn->second, c.expected);
        EXPECT_LE(hn->second.size(), 252u);
    }
}

TEST(PairAdvertiserTests, FailuresAreOneLogLineToldToTheCallerAndStopStillWorks) {
    struct Case {
        const char* name;
        std::int64_t port;
        std::string expected;
    };
    // No daemon: nothing listens at the fixture's bus address now.
    testing::SystemBusScope nowhere(AvahiNamespace::processBusAddress());
    // Each case expects one log line carrying the failure prefix, while the callback receives the
    // same text with the prefix removed.
    const std::vector<Case> cases{
        {"no daemon", 47819, "FernLatch pair advert failed: Daemon not running"},
        {"port out of range", 65536, "FernLatch pair advert failed: Invalid port number"},
        {"negative port", -1, "FernLatch pair advert failed: Invalid port number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        PairingPayload source = payload();
        source.peer_port = c.port;
        std::vector<std::string> told;
        PairAdvertiser advertiser(source, pairCode,
                                  [&told](const std::string& description) { told.push_back(description); });
        advertiser.start();
        // Calling stop() twice after a failed start must not throw or add log lines.
        advertiser.stop();
        advertiser.stop();
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.expected});
        EXPECT_EQ(told, std::vector<std::string>{c.expected.substr(PairAdvertiser::failurePrefix.size())});
    }
}

// Runs each test against a private avahi daemon in its own namespace, with every log line
// captured.
class PairAdvertiserNamespaceTests : public ::testing::Test {
protected:
    AvahiNamespace mdns;
    LogCapture log;

    static constexpr char type[] = "_fernlatch-pair._tcp";

    // Starts the advertiser from inside the namespace, so its daemon thread lives there too.
    void startInside(PairAdvertiser& advertiser) {
        AvahiNamespace::Entered inside(mdns);
        advertiser.start();
    }

    // Returns a pointer into services, or null when no entry has that name; the pointer is valid
    // only while services lives.
    static const AvahiNamespace::Service* named(const AvahiNamespace::Services& services, const std::string& name) {
        auto found = std::find_if(services.begin(), services.end(), [&](const auto& s) { return s.name == name; });
        return found == services.end() ? nullptr : &*found;
    }

    // Waits until the browser shows every given name, then returns the list it last saw.
    AvahiNamespace::Services waitUntilShown(const std::vector<std::string>& names) {
        return mdns.waitFor(type, [&](const auto& services) {
            return std::all_of(names.begin(), names.end(), [&](const auto& name) { return named(services, name); });
        });
    }

    AvahiNamespace::Services waitUntilGone(const std::string& name) {
        return mdns.waitFor(type, [&](const auto& services) { return !named(services, name); });
    }

    // Turns the ordered TXT pairs into a map, the form the browser reports, so the two compare
    // regardless of order.
    static std::map<std::string, std::string> txtOf(const PairAdvertiser::Service& service) {
        return {service.txt.begin(), service.txt.end()};
    }

    // gtest builds the streamed message only on failure, so front() is never called on an empty
    // list.
    void TearDown() override { EXPECT_TRUE(log.lines().empty()) << log.lines().front() << "\n" << mdns.daemonLog(); }
};

TEST_F(PairAdvertiserNamespaceTests, BrowserSeesNamePortAndRecordUntilStop) {
    PairingPayload source = payload();
    PairAdvertiser::Service expected = PairAdvertiser::describe(source, pairCode);
    PairAdvertiser advertiser(source, pairCode);
    // Before start(), nothing is announced under the name.
    EXPECT_FALSE(named(mdns.browse(type), expected.name));

    startInside(advertiser);
    auto services = waitUntilShown({expected.name});
    const auto* seen = named(services, expected.name);
    ASSERT_TRUE(seen) << mdns.daemonLog();
    EXPECT_EQ(seen->type, type);
    EXPECT_EQ(seen->port, 47819);
    EXPECT_EQ(seen->address, "127.0.0.1");
    EXPECT_EQ(seen->txt, txtOf(expected));

    advertiser.stop();
    EXPECT_FALSE(named(waitUntilGone(expected.name), expected.name)) << "still announced after stop()";
    // A second stop(), and a start() after stop(), must publish nothing: once stopped, this
    // advertiser stays withdrawn.
    advertiser.stop();
    startInside(advertiser);
    // Absence cannot be waited for, so the test sleeps for a fixed time it takes to be long enough
    // for a publish to show.
    constexpr auto longEnoughToPublish = 1s;
    std::this_thread::sleep_for(longEnoughToPublish);
    EXPECT_FALSE(named(mdns.browse(type), expected.name)) << "start() after stop() published";
}

TEST_F(PairAdvertiserNamespaceTests, SecondAdvertiserOfTheSameNameTakesTheNextFreeName) {
    // Same key and code, so the same name, but another attempt: another secret and port. (Records equal
    // in every byte would not collide at all.)
    PairingPayload firstPayload = payload();
    PairingPayload secondPayload = payload();
    secondPayload.pairing_secret = "Zm8uYETew7WgHAFttHAekcleFfChnIFjeCC7JU7atUf=";
    secondPayload.peer_port = 47820;
    std::string name = PairAdvertiser::describe(firstPayload, pairCode).name;
    ASSERT_EQ(PairAdvertiser::describe(secondPayload, pairCode).name, name);
    PairAdvertiser first(firstPayload, pairCode);
    PairAdvertiser second(secondPayload, pairCode);
    startInside(first);
    ASSERT_TRUE(named(waitUntilShown({name}), name)) << mdns.daemonLog();
    startInside(second);

    // The daemon gives the second service the name with " #2" appended, and both stay announced
    // with their own ports and records.
    auto services = waitUntilShown({name, name + " #2"});
    const auto* original = named(services, name);
    const auto* renamed = named(services, name + " #2");
    ASSERT_TRUE(original && renamed) << mdns.daemonLog();
    EXPECT_EQ(original->port, 47819);
    EXPECT_EQ(original->txt, txtOf(PairAdvertiser::describe(firstPayload, pairCode)));
    EXPECT_EQ(renamed->port, 47820);
    EXPECT_EQ(renamed->txt, txtOf(PairAdvertiser::describe(secondPayload, pairCode)));

    // Stopping the first advertiser must withdraw only its own service.
    first.stop();
    services = waitUntilGone(name);
    EXPECT_FALSE(named(services, name));
    EXPECT_TRUE(named(services, name + " #2")) << "stopping one advertiser withdrew the other";
}

TEST_F(PairAdvertiserNamespaceTests, TwentyEmojiHostNamePublishesCut) {
    PairingPayload source = payload(repeated(familyEmoji, 20));
    PairAdvertiser::Service expected = PairAdvertiser::describe(source, pairCode);
    PairAdvertiser advertiser(source, pairCode);
    startInside(advertiser);

    auto services = waitUntilShown({expected.name});
    const auto* seen = named(services, expected.name);
    ASSERT_TRUE(seen) << mdns.daemonLog();
    // Twenty 25-byte emoji are cut to ten (250 bytes), and the browser sees exactly the cut name
    // that describe() produced.
    EXPECT_EQ(seen->txt.at("hn"), repeated(familyEmoji, 10));
    EXPECT_EQ(seen->txt, txtOf(expected));
}

}  // namespace
}  // namespace fernlatch
