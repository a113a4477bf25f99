// The one-shot receive over real loopback, against the simulated phone.
#include <gtest/gtest.h>

#include <fstream>

#include "FernLatchCore/FileLanding.h"
#include "FernLatchCore/OneShotReceive.h"
#include "Platform/Base64.h"
#include "Platform/CoreRuntime.h"
#include "Platform/Net/Tcp.h"
#include "Platform/SecureFile.h"
#include "Support/FileChecks.h"
#include "Support/ScriptedPeer.h"
#include "Support/TempHome.h"
#include "Support/Waiting.h"
#include "SupportCore/PhoneSender.h"

namespace fernlatch {
namespace {

using platform::X25519PrivateKey;
using testing::PhoneSender;

// Each test gets a temporary home, a fresh desktop key and a fresh phone key. receive() starts one
// receive call on the shared runtime, expecting the phone's key.
class OneShotReceiveTest : public ::testing::Test {
protected:
    testing::TempHome home;
    std::filesystem::path folder = home.root() / "Downloads";
    X25519PrivateKey desktopKey = X25519PrivateKey::generate();
    X25519PrivateKey phoneKey = X25519PrivateKey::generate();
    std::uint16_t port = 0;

    // The listener's port arrives through the callback. The promise is held by shared_ptr so the
    // copied lambda keeps it alive for as long as the callback may run.
    std::future<ReceivedFile> receive(std::chrono::duration<double> acceptTimeout = testing::waitLimit) {
        auto listening = std::make_shared<std::promise<std::uint16_t>>();
        auto received = platform::CoreRuntime::shared().spawn(
            receiveOneTransfer(desktopKey, testing::rawPublicKey(phoneKey), folder, 0,
                               Bytes(kFernLatchPrologue.begin(), kFernLatchPrologue.end()), acceptTimeout,
                               [listening](std::uint16_t chosen) { listening->set_value(chosen); }));
        // Blocking here until the port is known ensures the listener exists before a test connects
        // to it.
        port = testing::getWithin(listening->get_future());
        return received;
    }
};

TEST_F(OneShotReceiveTest, ResumesThePartialFileAndLandsTheWholeFile) {
    Bytes content(15'000);
    // i % 251 makes each byte depend on its position, so the final comparison catches data written
    // at a wrong offset.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i % 251);
    std::filesystem::create_directories(folder);
    // A 10,000-byte partial file and its metadata (transfer id "T-one", 15,000 bytes in total, the
    // phone's key) set up an earlier transfer that was cut short.
    std::ofstream(folder / "scan.pdf.partial", std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), 10'000);
    const std::string key = platform::base64Encode(testing::rawPublicKey(phoneKey));
    PartialMetaIO::save({"T-one", 15'000, 1, key}, folder / "scan.pdf.partial");

    auto received = receive();
    PhoneSender phone(phoneKey, desktopKey.publicKey(), port);
    phone.handshake();
    // A TokenUpdate sent before the file does not stop the transfer.
    phone.send(transport::TokenUpdate{"ignored"});
    PhoneSender::FileToSend file("scan.pdf", content);
    file.transferId = "T-one";
    file.mime = "application/pdf";
    const auto sent = phone.sendFile(file);
    ASSERT_TRUE(sent.resume.has_value());
    // The receiver answers the offer with a Resume at 10,000, so only the remaining 5,000 bytes
    // travel this session: 10,000 + 5,000 = 15,000 written.
    EXPECT_EQ(sent.resume->accepted_offset, 10'000);

    const auto landed = testing::getWithin(std::move(received));
    EXPECT_EQ(landed.savedAt, folder / "scan.pdf");
    EXPECT_EQ(landed.resumedFromOffset, 10'000);
    EXPECT_EQ(landed.bytesReceivedThisSession, 5'000);
    EXPECT_EQ(landed.bytesWritten, 15'000);
    EXPECT_EQ(landed.mime, "application/pdf");
    EXPECT_EQ(platform::SecureFile::readAll(landed.savedAt), content);
    // Only the finished file remains; the .partial file and any other entry are gone.
    EXPECT_EQ(testing::entriesOf(folder), std::set<std::string>{"scan.pdf"});
}

TEST_F(OneShotReceiveTest, AnotherPhonesKeyIsRefusedAndNothingIsWritten) {
    auto received = receive();
    const auto stranger = X25519PrivateKey::generate();
    PhoneSender(stranger, desktopKey.publicKey(), port).sendFile({"x.bin", Bytes(100, 1)});
    testing::expectFailure<ReceiveError>(std::move(received), ReceiveErrorCase::unauthorizedPeer,
                                         "remote pubkey \u2260 paired peer");
    // The key check fails before anything is written, so the folder holds no entries.
    EXPECT_TRUE(testing::entriesOf(folder).empty());
}

TEST_F(OneShotReceiveTest, AMessageOtherThanAFileEndsTheCall) {
    const std::vector<std::pair<TransportMessage, std::string>> cases = {
        {transport::Clipboard{"text", "text/plain"}, "protocol violation: clipboard frame on one-shot receive path"},
        {transport::Unpair{}, "protocol violation: name frame on one-shot receive path"},
        {transport::SetName{"Pixel"}, "protocol violation: name frame on one-shot receive path"},
        {transport::Resume{"T", 0}, "protocol violation: unexpected Resume from sender"},
        {transport::Done{}, "protocol violation: Done received without FileOffer"},
    };
    // Each case starts a fresh receive call, because a protocol violation ends the call.
    for (const auto& [message, text] : cases) {
        auto received = receive();
        PhoneSender(phoneKey, desktopKey.publicKey(), port).sendMessage(message);
        testing::expectFailure<ReceiveError>(std::move(received), ReceiveErrorCase::protocolViolation, text);
    }
}

TEST_F(OneShotReceiveTest, NoPhoneWithinTheAcceptTimeoutTimesOutAndFreesThePort) {
    auto received = receive(std::chrono::duration<double>(0.2));
    testing::expectFailure<ReceiveError>(std::move(received), ReceiveErrorCase::timedOut, "timed out");
    // Listening again on the same port must succeed, which shows the timed-out call released its
    // listener.
    auto again = platform::listenTcp(platform::CoreRuntime::shared().makeStrand(), port);
    EXPECT_EQ(again.local_endpoint().port(), port);
}

}  // namespace
}  // namespace fernlatch
