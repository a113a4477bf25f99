// The inbound exchange over real loopback: a simulated phone connects, and processConnection serves the
// accepted socket exactly as the receive service would.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <future>
#include <thread>

#include "FernLatchCore/FileLanding.h"
#include "FernLatchCore/InboundConnection.h"
#include "FernLatchCore/PeerRecord.h"
#include "Platform/Base64.h"
#include "Platform/Crypto/Digest.h"
#include "Platform/SecureFile.h"
#include "Support/FileChecks.h"
#include "Support/ScriptedPeer.h"
#include "Support/TempHome.h"
#include "Support/Waiting.h"
#include "SupportCore/InboundServing.h"
#include "SupportCore/PhoneSender.h"

namespace fernlatch {
namespace {

using namespace std::chrono_literals;
using platform::X25519PrivateKey;
using testing::PhoneSender;

// For example, i = 512 gives 67072, whose low byte is 0, XOR 1, so that byte is 1.
Bytes patterned(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 9));
    return bytes;
}

// These placeholder files take a name in the downloads folder before a transfer starts.
void writeFile(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

class InboundConnectionTest : public ::testing::Test {
protected:
    // home comes before folder, so home.root() is ready when folder is initialised.
    testing::TempHome home;
    std::filesystem::path folder = home.root() / "Downloads";
    X25519PrivateKey desktopKey = X25519PrivateKey::generate();
    X25519PrivateKey phoneKey = X25519PrivateKey::generate();
    // This is the base64 form of the phone's raw key, which the outcomes and the partial sidecar
    // report as the peer's key.
    std::string phoneKeyText = platform::base64Encode(testing::rawPublicKey(phoneKey));
    // Every settings() result refers to this one ActiveTransfers. Connections served in the same
    // test therefore see each other's running transfers, which the take-over tests rely on.
    ActiveTransfers transfers;

    void SetUp() override { std::filesystem::create_directories(folder); }

    // Only phoneKey is paired here, and each read may be idle for 20 s.
    InboundSettings settings() {
        return {.staticKey = desktopKey,
                .expectedPeerPubkeys = {testing::rawPublicKey(phoneKey)},
                .downloadsDir = folder,
                .prologue = Bytes(kFernLatchPrologue.begin(), kFernLatchPrologue.end()),
                .idleTimeout = std::chrono::duration<double>(20.0),
                .transfers = transfers};
    }

    // The simulated phone connects to the given port with its own key and expects the desktop's
    // public key.
    PhoneSender phoneTo(std::uint16_t port, const X25519PrivateKey& key) const {
        return PhoneSender(key, desktopKey.publicKey(), port);
    }
};

TEST_F(InboundConnectionTest, FileLandsWithIdenticalBytesUnderItsDesignedName) {
    struct Case {
        std::string offered;
        std::vector<std::string> present;
        std::string landsAs;
    };
    // A clash adds " 2" before the extension. A ".partial" file also takes its base name, so with
    // photo.jpg and "photo 2.jpg.partial" present the file lands as "photo 3.jpg". Path components
    // are dropped, and a name of only blanks becomes "received".
    const std::vector<Case> cases = {
        {"photo.jpg", {}, "photo.jpg"},
        {"photo.jpg", {"photo.jpg"}, "photo 2.jpg"},
        {"photo.jpg", {"photo.jpg", "photo 2.jpg.partial"}, "photo 3.jpg"},
        {"../../etc/passwd", {}, "passwd"},
        {"  ", {}, "received"},
    };
    const Bytes content = patterned(300'001);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        for (const auto& name : c.present) writeFile(folder / name, "someone else's");

        // serveOneConnection returns the port to connect to and a future for the outcome of that
        // one connection.
        auto [port, served] = testing::serveOneConnection(settings());
        auto phone = phoneTo(port, phoneKey);
        const auto sent = phone.sendFile({c.offered, content});
        ASSERT_TRUE(sent.resume.has_value());
        EXPECT_EQ(sent.resume->accepted_offset, 0);
        EXPECT_TRUE(sent.endedByDesktop);

        const auto file = std::get<FileOutcome>(testing::getWithin(std::move(served))).file;
        EXPECT_EQ(file.savedAt, folder / c.landsAs);
        EXPECT_EQ(platform::Sha256::hash(platform::SecureFile::readAll(file.savedAt)), platform::Sha256::hash(content));
        EXPECT_EQ(file.bytesWritten, 300'001);
        EXPECT_EQ(file.advertisedSize, 300'001);
        EXPECT_EQ(file.bytesReceivedThisSession, 300'001);
        EXPECT_EQ(file.resumedFromOffset, 0);
        // The MIME type is image/jpeg in every case, even for names without .jpg, so it comes from
        // the offer and not from the file name.
        EXPECT_EQ(file.mime, "image/jpeg");
        EXPECT_EQ(file.peerPubkey, phoneKeyText);
        EXPECT_EQ(file.remoteEndpoint.rfind("127.0.0.1:", 0), 0u) << file.remoteEndpoint;
        EXPECT_GE(file.durationSeconds, 0);

        // After the transfer the folder holds only what was already there and the landed file; no
        // partial or sidecar is left behind.
        auto expected = std::set<std::string>(c.present.begin(), c.present.end());
        expected.insert(c.landsAs);
        EXPECT_EQ(testing::entriesOf(folder), expected);
    }
}

TEST_F(InboundConnectionTest, DroppedConnectionLeavesAPartialThatTheSamePhoneResumes) {
    const Bytes content = patterned(1'000'000);
    PhoneSender::FileToSend file("clip.mp4", content);
    file.mime = "video/mp4";

    auto [port, first] = testing::serveOneConnection(settings());
    auto dropping = file;
    // The phone drops after 300,000 bytes, and the served future ends with a WireConnectionError.
    dropping.dropAfterBytes = 300'000;
    EXPECT_TRUE(phoneTo(port, phoneKey).sendFile(dropping).resume.has_value());
    EXPECT_THROW(testing::getWithin(std::move(first)), WireConnectionError);

    const auto partial = folder / "clip.mp4.partial";
    // The partial holds exactly the bytes received before the drop.
    EXPECT_EQ(std::filesystem::file_size(partial), 300'000u);
    const auto meta = PartialMetaIO::load(partial);
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(meta->transfer_id, file.transferId);
    EXPECT_EQ(meta->advertised_size, 1'000'000);
    EXPECT_EQ(meta->peer_pubkey, phoneKeyText);
    EXPECT_GT(meta->started_at_epoch_ms, 0);

    auto [again, second] = testing::serveOneConnection(settings());
    const auto resumed = phoneTo(again, phoneKey).sendFile(file);
    ASSERT_TRUE(resumed.resume.has_value());
    // The resume starts at the partial's size, so the phone sends only 1,000,000 - 300,000 =
    // 700,000 bytes.
    EXPECT_EQ(resumed.resume->accepted_offset, 300'000);
    EXPECT_EQ(resumed.bytesSent, 700'000u);

    const auto landed = std::get<FileOutcome>(testing::getWithin(std::move(second))).file;
    EXPECT_EQ(landed.resumedFromOffset, 300'000);
    EXPECT_EQ(landed.bytesReceivedThisSession, 700'000);
    EXPECT_EQ(landed.bytesWritten, 1'000'000);
    EXPECT_EQ(platform::Sha256::hash(platform::SecureFile::readAll(folder / "clip.mp4")),
              platform::Sha256::hash(content));
    // After the resumed transfer completes, only the final file is left; the partial and its
    // sidecar are gone.
    EXPECT_EQ(testing::entriesOf(folder), std::set<std::string>{"clip.mp4"});
}

TEST_F(InboundConnectionTest, ShortDoneKeepsThePartialFileForAResume) {
    auto [port, served] = testing::serveOneConnection(settings());
    PhoneSender::FileToSend shortDone("notes.txt", patterned(5000));
    // The phone sends Done after 1000 of the 5000 bytes it offered.
    shortDone.doneAfterBytes = 1000;
    phoneTo(port, phoneKey).sendFile(shortDone);
    testing::expectFailure<ReceiveError>(std::move(served), ReceiveErrorCase::fileWriteFailed,
                                         "file write failed: incomplete: 1000 of 5000 bytes");
    // The partial and its sidecar both stay, so a later resume can pick up from 1000 bytes.
    EXPECT_EQ(testing::entriesOf(folder), (std::set<std::string>{"notes.txt.partial", "notes.txt.partial.meta.json"}));
    EXPECT_EQ(std::filesystem::file_size(folder / "notes.txt.partial"), 1000u);
}

// File bytes are written while the next frames arrive; a write that fails ends the exchange with its own
// error at once, whether the phone goes on sending or waits, and every byte written before it stays in the
// partial file beside its sidecar.
TEST_F(InboundConnectionTest, AFailingWriteEndsTheExchangeWithItsErrorAndKeepsWhatWasWritten) {
    constexpr rlim_t limit = 2'500'000;  // writes beyond it fail with EFBIG instead of raising SIGXFSZ
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the test
    // process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = limit;
    // The limit applies to the whole test process, so it is put back below before the partials are
    // read.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    // At 6 MiB, the file is well over the 2,500,000-byte limit.
    const Bytes content = patterned(6 << 20);
    struct Case {
        std::string name;
        std::string transferId;
        std::optional<std::size_t> stallAfterBytes;
    };
    // The limit falls inside the third 1 MiB chunk, between 2,097,152 and 3,145,728 bytes. The
    // second phone stops after those three chunks, so its failing write happens while it sends
    // nothing more.
    const Case cases[] = {
        {"movie.mkv", "11111111-2222-4333-8444-555555555555", std::nullopt},
        {"stalled.mkv", "66666666-2222-4333-8444-555555555555", std::size_t{3} << 20},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        PhoneSender::FileToSend file(each.name, content);
        file.transferId = each.transferId;
        file.chunkBytes = 1 << 20;
        file.stallAfterBytes = each.stallAfterBytes;
        auto [port, served] = testing::serveOneConnection(settings());
        // The phone sends from another thread, so the test can wait on the served future while
        // sending is still going on.
        auto sending =
            std::async(std::launch::async, [&, port = port] { return phoneTo(port, phoneKey).sendFile(file); });
        // Well before the stalled phone's silence would end the exchange.
        const auto soonAfterTheFailedWrite = settings().idleTimeout / 2;
        ASSERT_EQ(served.wait_for(soonAfterTheFailedWrite), std::future_status::ready)
            << "the exchange waited after the write failed";
        testing::expectFailure<ReceiveError>(std::move(served), ReceiveErrorCase::fileWriteFailed,
                                             "file write failed: File too large");
        // The async task captures file by reference and must finish before the loop moves to the
        // next case.
        sending.wait();
    }

    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &previous), 0);
    std::signal(SIGXFSZ, previousHandler);
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const auto partial = folder / (each.name + ".partial");
        const Bytes kept = platform::SecureFile::readAll(partial);
        // Every write up to the limit succeeded, so each partial holds exactly the first 2,500,000
        // bytes.
        EXPECT_EQ(kept.size(), limit);
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), content.begin()));
        EXPECT_TRUE(PartialMetaIO::load(partial).has_value());
    }
}

TEST_F(InboundConnectionTest, AnotherPhoneCannotResumeTakeOverOrFinishAPhonesTransfer) {
    const auto otherPhone = X25519PrivateKey::generate();
    auto both = settings();
    // Both phones are paired, so the other phone passes authorization.
    both.expectedPeerPubkeys.push_back(testing::rawPublicKey(otherPhone));
    const Bytes mine = patterned(400'000);
    const Bytes theirs(250'000, 0x5a);

    // The first phone's transfer is running: offered, accepted, partly written, connection open.
    auto [port, firstServed] = testing::serveOneConnection(both);
    auto first = phoneTo(port, phoneKey);
    first.handshake();
    first.send(transport::FileOffer{"photo.jpg", 400'000, "image/jpeg", "T-1"});
    // The reply to the offer must come back before chunks are sent.
    ASSERT_TRUE(first.receive().has_value());
    first.sendChunk(ByteView(mine).first(100'000));

    // The other phone offers the same transfer id and name: a fresh transfer of its own.
    auto [otherPort, otherServed] = testing::serveOneConnection(both);
    PhoneSender::FileToSend sameTransfer("photo.jpg", theirs);
    sameTransfer.transferId = "T-1";
    const auto other = phoneTo(otherPort, otherPhone).sendFile(sameTransfer);
    ASSERT_TRUE(other.resume.has_value());
    // The other phone, with the same id and name, gets offset 0: the first phone's partial is not
    // offered to it.
    EXPECT_EQ(other.resume->accepted_offset, 0);
    const auto otherFile = std::get<FileOutcome>(testing::getWithin(std::move(otherServed))).file;
    // photo.jpg is taken by the first phone's "photo.jpg.partial", so the other file lands as
    // "photo 2.jpg".
    EXPECT_EQ(otherFile.savedAt, folder / "photo 2.jpg");
    EXPECT_EQ(platform::SecureFile::readAll(otherFile.savedAt), theirs);

    // The first phone's connection was not cancelled and completes its own file.
    first.sendChunk(ByteView(mine).subspan(100'000));
    first.send(transport::Done{});
    const auto firstFile = std::get<FileOutcome>(testing::getWithin(std::move(firstServed))).file;
    EXPECT_EQ(firstFile.savedAt, folder / "photo.jpg");
    EXPECT_EQ(platform::SecureFile::readAll(firstFile.savedAt), mine);
}

TEST_F(InboundConnectionTest, ThePhoneReconnectingTakesOverItsStaleConnectionAndResumesWhereItStopped) {
    const Bytes content = patterned(600'000);
    auto [stalePort, staleServed] = testing::serveOneConnection(settings());
    auto stale = phoneTo(stalePort, phoneKey);
    stale.handshake();
    stale.send(transport::FileOffer{"take.bin", 600'000, "application/octet-stream", "T-2"});
    ASSERT_TRUE(stale.receive().has_value());
    stale.sendChunk(ByteView(content).first(123'456));
    const auto partial = folder / "take.bin.partial";
    // The test waits until all 123,456 bytes are on disk, so the offset that the reconnect gets is
    // fixed.
    ASSERT_TRUE(testing::pollUntil([&] { return std::filesystem::file_size(partial) >= 123'456u; }));

    auto [port, served] = testing::serveOneConnection(settings());
    PhoneSender::FileToSend again("take.bin", content);
    again.transferId = "T-2";
    const auto sent = phoneTo(port, phoneKey).sendFile(again);
    ASSERT_TRUE(sent.resume.has_value());
    EXPECT_EQ(sent.resume->accepted_offset, 123'456);
    EXPECT_EQ(platform::SecureFile::readAll(std::get<FileOutcome>(testing::getWithin(std::move(served))).file.savedAt),
              content);
    // The stale connection, now taken over, ends with the wire's error.
    EXPECT_THROW(testing::getWithin(std::move(staleServed)), WireConnectionError);
}

TEST_F(InboundConnectionTest, DeclinedOfferIsAnsweredWithDeclineAndWritesNothing) {
    auto declining = settings();
    std::promise<OfferApprovalRequest> asked;
    // The callback is given the request and a function that delivers the user's answer.
    declining.approveOffer = [&asked](OfferApprovalRequest offer, std::function<void(bool)> answer) {
        asked.set_value(offer);
        // The user answers later, from another thread; a second answer is ignored.
        std::thread([answer] {
            std::this_thread::sleep_for(50ms);
            answer(false);
            answer(true);
        }).detach();
    };
    auto [port, served] = testing::serveOneConnection(std::move(declining));
    // The name keeps its folder part in both the prompt and the DeclinedOutcome.
    const auto sent = phoneTo(port, phoneKey).sendFile({"dir/secret.pdf", patterned(10)});
    EXPECT_TRUE(sent.declined);
    EXPECT_TRUE(sent.endedByDesktop);

    EXPECT_EQ(std::get<DeclinedOutcome>(testing::getWithin(std::move(served))).name, "dir/secret.pdf");
    const auto request = asked.get_future().get();
    EXPECT_EQ(request.name, "dir/secret.pdf");
    EXPECT_EQ(request.size, 10);
    EXPECT_EQ(request.senderKey, phoneKeyText);
    EXPECT_TRUE(testing::entriesOf(folder).empty());
}

// An offer waits for the user's answer; a phone that hangs up meanwhile ends the exchange as a declined
// offer, and one that sends anything before the answer breaks the protocol, whether it then stays or goes.
// Either way the prompt hears that the phone has gone, and nothing is written.
TEST_F(InboundConnectionTest, APhoneThatGoesOrSpeaksBeforeTheAnswerTakesItsOfferBack) {
    struct Case {
        const char* name;
        bool strayByte;
        bool hangUp;
    };
    for (const Case& c : {Case{"hangs up", false, true}, Case{"a stray byte, then hangs up", true, true},
                          Case{"a stray byte, and stays", true, false}}) {
        SCOPED_TRACE(c.name);
        auto waiting = settings();
        auto asked = std::make_shared<std::promise<void>>();
        auto gone = std::make_shared<std::promise<void>>();
        // These are shared pointers, so the test keeps access to the answer function after the
        // copied settings have been handed to serveOneConnection. The answer stays uncalled until
        // after the phone has gone.
        auto unanswered = std::make_shared<std::function<void(bool)>>();
        waiting.approveOffer = [asked, gone, unanswered](OfferApprovalRequest offer, std::function<void(bool)> answer) {
            *unanswered = std::move(answer);  // the user has not answered yet
            offer.whenGone([gone] { gone->set_value(); });
            asked->set_value();
        };
        auto [port, served] = testing::serveOneConnection(std::move(waiting));
        // The phone is held in a unique_ptr, so reset() can close its connection at a chosen
        // moment.
        auto phone = std::make_unique<PhoneSender>(phoneKey, desktopKey.publicKey(), port);
        phone->handshake();
        phone->send(transport::FileOffer{"late.bin", 10, "image/jpeg", "T-1"});
        // The stray byte or the hang-up comes only after the prompt has been raised.
        ASSERT_EQ(asked->get_future().wait_for(testing::waitLimit), std::future_status::ready);
        if (c.strayByte) phone->sendRawBytes(Bytes{0x01});
        if (c.hangUp) phone.reset();
        ASSERT_EQ(gone->get_future().wait_for(testing::waitLimit), std::future_status::ready);
        if (c.strayByte) {
            testing::expectFailure<ReceiveError>(std::move(served), ReceiveErrorCase::protocolViolation,
                                                 "protocol violation: bytes sent before the answer to FileOffer");
        } else {
            EXPECT_EQ(std::get<DeclinedOutcome>(testing::getWithin(std::move(served))).name, "late.bin");
        }
        (*unanswered)(true);  // an answer after the phone has gone changes nothing
        EXPECT_TRUE(testing::entriesOf(folder).empty());
    }
}

TEST_F(InboundConnectionTest, PhonePendingRemovalIsToldWithUnpairBeforeAnythingElse) {
    for (const bool alsoPaired : {true, false}) {
        SCOPED_TRACE(alsoPaired);
        auto pending = settings();
        // A phone pending removal gets Unpair even when it is no longer in the paired list, so it
        // is never refused as unauthorized.
        pending.removedPeerPubkeys = {testing::rawPublicKey(phoneKey)};
        if (!alsoPaired) pending.expectedPeerPubkeys.clear();
        auto [port, served] = testing::serveOneConnection(std::move(pending));
        auto phone = phoneTo(port, phoneKey);
        phone.handshake();
        const auto first = phone.receive();
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(std::get<TransportMessage>(*first), TransportMessage(transport::Unpair{}));
        EXPECT_EQ(std::get<UnpairRepliedOutcome>(testing::getWithin(std::move(served))).peerPubkey, phoneKeyText);
        // After sending Unpair, the desktop closes the connection with nothing more.
        EXPECT_FALSE(phone.receive().has_value());
    }
}

TEST_F(InboundConnectionTest, KeyThatIsNotPairedIsRefusedAfterTheHandshake) {
    const auto phoneRaw = testing::rawPublicKey(phoneKey);
    // The lists are: nothing paired, only some other key, and the phone's own key cut short by one
    // byte.
    const std::vector<std::vector<Bytes>> pairedLists = {
        {},
        {testing::rawPublicKey(X25519PrivateKey::generate())},
        {Bytes(phoneRaw.begin(), phoneRaw.end() - 1)},  // a key of the wrong length never matches
    };
    for (const auto& paired : pairedLists) {
        auto refusing = settings();
        refusing.expectedPeerPubkeys = paired;
        auto [port, served] = testing::serveOneConnection(std::move(refusing));
        auto phone = phoneTo(port, phoneKey);
        phone.handshake();
        // The Clipboard is sent after the handshake, but no reply comes because the desktop has
        // ended the connection.
        phone.send(transport::Clipboard{"hello", "text/plain"});
        EXPECT_FALSE(phone.receive().has_value());
        testing::expectFailure<ReceiveError>(std::move(served), ReceiveErrorCase::unauthorizedPeer,
                                             "remote pubkey \u2260 paired peer");
    }
}

TEST_F(InboundConnectionTest, TokenUpdateRewritesThatPhonesRecordAndClipboardCarriesThePhonesKey) {
    // Only the token field matters here; the test checks it is replaced and the rest of the record
    // is kept.
    PeerRecord mine{phoneKeyText, "192.168.1.20", 47820, "192.168.1.0/24", "Pixel", "", 1, "", "old-token", "14"};
    PeerRecord other = mine;
    other.peer_pubkey = platform::base64Encode(testing::rawPublicKey(X25519PrivateKey::generate()));
    other.peer_hostname = "Tablet";
    PeerStore().writeBook({{mine, other}});

    auto [port, served] = testing::serveOneConnection(settings());
    auto phone = phoneTo(port, phoneKey);
    phone.handshake();
    phone.send(transport::TokenUpdate{"new-token"});
    phone.send(transport::Clipboard{"copied text", "text/plain"});
    // The token update does not end the exchange; the Clipboard that follows on the same
    // connection gives the outcome.
    EXPECT_EQ(std::get<ClipboardOutcome>(testing::getWithin(std::move(served))),
              (ClipboardOutcome{"copied text", phoneKeyText}));
    // The other phone's record is unchanged, and this phone's record differs only in its token.
    EXPECT_EQ(PeerStore().loadBook(), (PeerBook{{other, mine.withFcmToken("new-token")}}));
}

TEST_F(InboundConnectionTest, APushTokenLongerThanTheLimitIsAViolationAndIsNotStored) {
    PeerRecord mine{phoneKeyText, "192.168.1.20", 47820, "192.168.1.0/24", "Pixel", "", 1, "", "old-token", "14"};
    PeerStore().writeBook({{mine}});
    // The error text names 4096 as the limit, so the token of exactly that length is accepted and
    // one byte more is refused.
    const std::string longest(maxPushTokenBytes, 't');

    auto [port, served] = testing::serveOneConnection(settings());
    auto phone = phoneTo(port, phoneKey);
    phone.handshake();
    phone.send(transport::TokenUpdate{longest});
    phone.send(transport::TokenUpdate{longest + "u"});
    testing::expectFailure<ReceiveError>(std::move(served), ReceiveErrorCase::protocolViolation,
                                         "protocol violation: push token of 4097 bytes exceeds 4096");
    // The book keeps the token that was accepted; the rejected one is never written.
    EXPECT_EQ(PeerStore().loadBook(), (PeerBook{{mine.withFcmToken(longest)}}));
}

TEST_F(InboundConnectionTest, EachMessageGivesItsOutcome) {
    struct Case {
        TransportMessage message;
        ProcessOutcome outcome;
    };
    // Each message gives its outcome with the phone's key. Names pass through untrimmed, spaces
    // included.
    const std::vector<Case> cases = {
        {transport::Clipboard{"text", "text/plain"}, ClipboardOutcome{"text", phoneKeyText}},
        {transport::SetName{" Pixel 8 "}, SetNameOutcome{" Pixel 8 ", phoneKeyText}},
        {transport::NameUpdate{"Work"}, NameUpdateOutcome{"Work", phoneKeyText}},
        {transport::Unpair{}, UnpairOutcome{phoneKeyText}},
    };
    for (const auto& c : cases) {
        auto [port, served] = testing::serveOneConnection(settings());
        // None of these messages gets a reply from the desktop.
        EXPECT_FALSE(phoneTo(port, phoneKey).sendMessage(c.message).has_value());
        EXPECT_EQ(testing::getWithin(std::move(served)), c.outcome);
    }
}

TEST_F(InboundConnectionTest, MessagesOutOfOrderEndTheExchangeWithTheirViolation) {
    using Step = std::variant<TransportMessage, Bytes>;
    const transport::FileOffer offer{"a.txt", 10, "text/plain", "T-3"};
    struct Case {
        std::vector<Step> steps;
        std::string text;
    };
    // The last case sends a chunk after the offer and then a Resume. Resume is refused from the
    // sender even while a transfer is running.
    const std::vector<Case> cases = {
        {{Bytes{1, 2, 3}}, "protocol violation: binary frame before FileOffer"},
        {{TransportMessage(transport::Done{})}, "protocol violation: Done received without FileOffer"},
        {{TransportMessage(transport::Resume{"T-9", 42})},
         "protocol violation: unexpected resume(transfer_id: \"T-9\", accepted_offset: 42) from sender"},
        {{TransportMessage(transport::Decline{})}, "protocol violation: unexpected decline from sender"},
        {{TransportMessage(offer), TransportMessage(offer)}, "protocol violation: duplicate FileOffer"},
        {{TransportMessage(offer), Bytes{1}, TransportMessage(transport::Resume{"T-3", 0})},
         "protocol violation: unexpected resume(transfer_id: \"T-3\", accepted_offset: 0) from sender"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto [port, served] = testing::serveOneConnection(settings());
        auto phone = phoneTo(port, phoneKey);
        phone.handshake();
        for (const auto& step : c.steps) {
            if (auto* message = std::get_if<TransportMessage>(&step)) {
                phone.send(*message);
            } else {
                phone.sendChunk(std::get<Bytes>(step));
            }
        }
        testing::expectFailure<ReceiveError>(std::move(served), ReceiveErrorCase::protocolViolation, c.text);
    }
}

TEST_F(InboundConnectionTest, SilenceLongerThanTheIdleLimitEndsTheExchange) {
    auto impatient = settings();
    // An idle limit of 0.3 s lets both silent phases end quickly.
    impatient.idleTimeout = std::chrono::duration<double>(0.3);

    // Silent before the handshake: a handshake failure.
    auto [port, served] = testing::serveOneConnection(impatient);
    auto silent = phoneTo(port, phoneKey);
    // The phone connects but never starts the handshake.
    silent.connect();
    try {
        testing::getWithin(std::move(served));
        ADD_FAILURE() << "the exchange did not end";
    } catch (const ReceiveError& error) {
        // Idleness before the handshake is reported as a handshake failure that carries the wire's
        // text.
        EXPECT_EQ(error.errorCase(), ReceiveErrorCase::noiseHandshakeFailed);
        EXPECT_STREQ(error.what(), "noise handshake failed: wire connection idle for too long");
    }

    // Silent in the middle of a file: the wire's error, and the partial file stays.
    auto [filePort, fileServed] = testing::serveOneConnection(impatient);
    auto stalled = phoneTo(filePort, phoneKey);
    stalled.handshake();
    stalled.send(transport::FileOffer{"slow.bin", 100, "application/octet-stream", "T-4"});
    ASSERT_TRUE(stalled.receive().has_value());
    stalled.sendChunk(patterned(40));
    // In the middle of a file the error is the wire's own, not a ReceiveError.
    testing::expectFailure<WireConnectionError>(std::move(fileServed), WireConnectionErrorCase::idle,
                                                "wire connection idle for too long");
    // The 40 bytes that arrived stay in the partial.
    EXPECT_EQ(std::filesystem::file_size(folder / "slow.bin.partial"), 40u);
    EXPECT_FALSE(stalled.receive().has_value());
}

TEST_F(InboundConnectionTest, TheWholeHandshakeHasOneDeadlineHoweverSlowlyItsBytesCome) {
    auto patientIdle = settings();
    // The handshake deadline is 0.4 s, while each read may still be idle for 20 s.
    patientIdle.handshakeTimeout = std::chrono::duration<double>(0.4);
    auto [port, served] = testing::serveOneConnection(patientIdle);
    auto trickler = phoneTo(port, phoneKey);
    trickler.connect();
    // A byte of a first handshake frame of 96 bytes every 100 ms: far within the 20 s idle limit of each
    // read. The desktop ends the connection under it.
    constexpr auto betweenBytes = 100ms;
    // A four-byte length prefix that announces the 96 bytes appended after it.
    Bytes frame = fromHex("00000060");
    append(frame, Bytes(96, 1));
    // Sending all 100 bytes at this pace would take 10 s, so the loop stops as soon as the served
    // future is ready.
    for (std::size_t i = 0; i < frame.size() && served.wait_for(betweenBytes) != std::future_status::ready; ++i) {
        try {
            trickler.sendRawBytes(ByteView(frame).subspan(i, 1));
        } catch (const std::exception&) {
            break;
        }
    }
    testing::expectFailure<ReceiveError>(std::move(served), ReceiveErrorCase::noiseHandshakeFailed,
                                         "noise handshake failed: wire connection took too long");
}

}  // namespace
}  // namespace fernlatch
