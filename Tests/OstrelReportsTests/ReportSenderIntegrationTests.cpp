/*
 * Runs ReportSender against three kinds of server: a ReportEndpoint on loopback that checks
 * signatures and plays scripted answers, a ClosedPort that stands for being offline, and a
 * ScriptedPeer that writes raw HTTP by hand. The tests cover the reference read from a delivered
 * reply, the refusal texts, how far a reply is read and the deadline, and queueing to the outbox
 * with its file modes. They also cover resending through sendWaiting, which statuses drop a queued
 * report, pruning by age, count and total size with its log lines, and doing nothing when the key
 * is empty. Every sender built by senderTo shares one outbox under the temporary home's data
 * folder, so the tests read the queue by listing that folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <future>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "OstrelReports/FileDates.h"
#include "OstrelReports/ReportSender.h"
#include "OstrelReportsTests/ReportEndpoint.h"
#include "Platform/SecureFile.h"
#include "Platform/Uuid.h"
#include "Support/FileChecks.h"
#include "Support/LogCapture.h"
#include "Support/ScriptedPeer.h"
#include "Support/TempHome.h"
#include "Support/Throws.h"
#include "Support/Waiting.h"

namespace ostrel::reports {
namespace {

namespace fs = std::filesystem;
using fernlatch::toBytes;
using fernlatch::platform::SecureFile;
using fernlatch::testing::ClosedPort;
using fernlatch::testing::entriesOf;
using testing::HttpAnswer;
using testing::ReportEndpoint;
using Case = ReportSendErrorCase;

using namespace std::chrono_literals;

// This is the text of the offline error; a report that gets it has been written to the outbox.
const std::string offlineText = "You're offline. The report will be sent when you're back online.";

// Takes a request from the peer: the head up to its empty line, then the body its Content-Length gives.
void receiveRequest(fernlatch::testing::ScriptedPeer& peer) {
    // Reads one byte at a time so that nothing past the blank line is taken before the body length
    // is known.
    std::string head;
    while (!head.ends_with("\r\n\r\n")) head += static_cast<char>(peer.receive(1).at(0));
    const std::string length = "Content-Length: ";
    const std::size_t at = head.find(length);
    ASSERT_NE(at, std::string::npos) << head;
    // Reads the whole body, so what the peer sends next arrives only after the complete request.
    peer.receive(std::stoul(head.substr(at + length.size())));
}

// An 8 KB error page of the kind a proxy in front of the endpoint answers with.
std::string errorPage(int status) {
    // Puts the status and reason in both the title and the h1 with 8000 spaces between them; the
    // refusal test expects the tags stripped and the runs of white space cut to single spaces.
    return "<html>\r\n<head><title>" + std::to_string(status) +
           " Request Entity Too Large</title></head>\r\n<body>\r\n" + std::string(8000, ' ') + "<center><h1>" +
           std::to_string(status) + " Request Entity Too Large</h1></center>\r\n</body>\r\n</html>\r\n";
}

OutgoingReport sampleReport() {
    return {{{"version", "1.0.0"}, {"build", "7"}, {"kind", "crash"}, {"message", "It froze twice."}},
            {{"crash", "crash.json", toBytes(R"({"signal":11})")}, {"errors", "errors.log", toBytes("a\nb\n")}}};
}

class ReportSenderIntegrationTests : public ::testing::Test {
protected:
    // Every sender gets the fixture's outbox, so queue files written by one send are seen by the
    // next.
    ReportSender senderTo(const Config& config) const { return ReportSender(config, outbox); }

    // Keeps every setting of the endpoint but points the URL at a closed port, so the connection
    // is refused and the send fails as offline.
    Config offlineConfig() const {
        Config config = endpoint.config();
        config.url = closedPort.url(ReportEndpoint::path);
        return config;
    }

    // A queued report dated `date`, carrying `attached` bytes of file data; returns its file name.
    std::string writeQueued(const std::string& message, std::chrono::system_clock::time_point date,
                            std::size_t attached = 0) {
        OutgoingReport report = sampleReport();
        report.fields["message"] = message;
        // The files are replaced by one crash of `attached` bytes, which lets the size test
        // control how large each queue file is.
        report.files = {{"crash", "crash.json", fernlatch::Bytes(attached, std::uint8_t{'c'})}};
        const std::string name = fernlatch::platform::randomUuidString() + ".json";
        SecureFile::writeAtomically(outbox / name, fernlatch::asBytes(report.toJson()));
        // The modification date decides the order of resending and the age check, so it is set
        // after the write.
        EXPECT_TRUE(setModificationDate(outbox / name, date));
        return name;
    }

    // Sends through the closed port, expects the offline error and exactly one queue file, and
    // returns that file's name, or an empty name once the expectation has failed.
    std::string queueReport(const OutgoingReport& report) {
        fernlatch::testing::expectError<ReportSendError>([&] { senderTo(offlineConfig()).send(report); }, Case::offline,
                                                         offlineText);
        const auto queued = entriesOf(outbox);
        EXPECT_EQ(queued.size(), 1u);
        return queued.empty() ? "" : *queued.begin();
    }

    fernlatch::testing::TempHome home;
    fs::path outbox = home.dataHome() / "Reports" / "outbox";
    ReportEndpoint endpoint;
    ClosedPort closedPort;
};

TEST_F(ReportSenderIntegrationTests, ADeliveredReportReturnsItsReference) {
    // A 201 with a JSON "ref" gives that reference; an empty or HTML body gives ""; a 409 also
    // counts as delivered, but its "ref" is not returned.
    struct Row {
        HttpAnswer answer;
        std::string reference;
    };
    const std::vector<Row> rows = {
        {HttpAnswer(201, R"({"ref":"FL-2024-0042"})"), "FL-2024-0042"},
        {HttpAnswer(201, ""), ""},
        {HttpAnswer(201, "<html>filed</html>", "text/html"), ""},
        {HttpAnswer(409, R"({"ref":"FL-OLD"})"), ""},
    };
    for (const Row& row : rows) endpoint.enqueue(row.answer);
    const OutgoingReport report = sampleReport();
    for (const Row& row : rows) EXPECT_EQ(senderTo(endpoint.config()).send(report), row.reference);

    const auto received = endpoint.received();
    ASSERT_EQ(received.size(), rows.size());
    std::set<std::string> boundaries;
    for (const auto& each : received) {
        EXPECT_TRUE(each.signatureVerifies);
        EXPECT_EQ(each.request.method, "POST");
        EXPECT_EQ(each.request.header("X-Report-App"), ReportEndpoint::app);
        // The boundary is "dorvil-" followed by an uppercase UUID; 7 is the length of that prefix.
        ASSERT_TRUE(each.boundary.starts_with("dorvil-")) << each.boundary;
        const std::string uuid = each.boundary.substr(7);
        EXPECT_TRUE(fernlatch::platform::isUuidString(uuid));
        EXPECT_TRUE(std::none_of(uuid.begin(), uuid.end(), [](unsigned char c) { return std::islower(c); }));
        boundaries.insert(each.boundary);
        EXPECT_EQ(each.fields, report.fields);
        EXPECT_EQ(each.files, report.files);
        // The key itself never travels, neither in the body nor in any header; only the HMAC made
        // with it does.
        EXPECT_EQ(each.request.body.find(ReportEndpoint::key), std::string::npos);
        for (const auto& [name, value] : each.request.headers)
            EXPECT_EQ(value.find(ReportEndpoint::key), std::string::npos) << name;
    }
    EXPECT_EQ(boundaries.size(), rows.size());  // a new boundary for every send
    // A delivered report never creates the outbox folder.
    EXPECT_FALSE(fs::exists(outbox));
}

TEST_F(ReportSenderIntegrationTests, OtherAnswersRefuseTheReportWithTheirText) {
    endpoint.enqueue(HttpAnswer(500, "busy", "text/plain"));
    // A 302 pointing elsewhere on the same server is taken as a refusal; the four requests counted
    // below show that the redirect was not followed.
    endpoint.enqueue(HttpAnswer(302, "").withHeader("Location", endpoint.server().url("/elsewhere")));
    // A body that is not UTF-8 leaves nothing after the status in the message.
    endpoint.enqueue(HttpAnswer(400, "bad \xff bytes", "text/plain"));
    std::string accented = "x";  // 16 KiB of it are kept, which ends inside an "é"
    for (int i = 0; i < 10'000; ++i) accented += "\u00e9";
    endpoint.enqueue(HttpAnswer(500, accented, "text/plain"));
    const ReportSender sender = senderTo(endpoint.config());
    fernlatch::testing::expectError<ReportSendError>([&] { sender.send(sampleReport()); }, Case::refused,
                                                     "The report wasn't accepted (500): busy");
    fernlatch::testing::expectError<ReportSendError>([&] { sender.send(sampleReport()); }, Case::refused,
                                                     "The report wasn't accepted (302): ");
    fernlatch::testing::expectError<ReportSendError>([&] { sender.send(sampleReport()); }, Case::refused,
                                                     "The report wasn't accepted (400): ");
    fernlatch::testing::expectError<ReportSendError>(
        [&] { sender.send(sampleReport()); }, Case::refused,
        "The report wasn't accepted (500): " + accented.substr(0, 1 + 2 * 199) + "\u2026");
    EXPECT_EQ(endpoint.server().requests().size(), 4u);  // the redirect was not followed
    EXPECT_FALSE(fs::exists(outbox));
}

TEST_F(ReportSenderIntegrationTests, ARefusalWithAnErrorPageSaysItInOneShortLine) {
    endpoint.enqueue(HttpAnswer(413, errorPage(413), "text/html"));
    fernlatch::testing::expectError<ReportSendError>(
        [&] { senderTo(endpoint.config()).send(sampleReport()); }, Case::refused,
        "The report wasn't accepted (413): 413 Request Entity Too Large 413 Request Entity Too Large");
}

TEST_F(ReportSenderIntegrationTests, AReplyThatNeverEndsIsReadOnlyAsFarAsItsStart) {
    fernlatch::testing::ScriptedPeer peer;
    Config config = endpoint.config();
    config.url = "http://127.0.0.1:" + std::to_string(peer.port()) + ReportEndpoint::path;
    // The send runs on another thread because this thread has to play the server.
    auto sending = std::async(std::launch::async, [&] { return senderTo(config).send(sampleReport()); });
    peer.accept();
    receiveRequest(peer);
    peer.send(
        fernlatch::asBytes("HTTP/1.1 201 Created\r\nContent-Type: application/json\r\n"
                           "Transfer-Encoding: chunked\r\n\r\n"));
    // A client that keeps the start of the reply hangs up after it; socket buffers take a few MiB more.
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
    // 64 MiB is far more than socket buffers hold, so reaching it means the client kept reading.
    constexpr std::uint64_t farMoreThanBuffered = 64 * 1024 * 1024;
    std::uint64_t sent = 0;
    try {
        for (; sent < farMoreThanBuffered; sent += chunk.size()) peer.send(fernlatch::asBytes(chunk));
    } catch (const std::system_error&) {
        // The client hung up.
    }
    EXPECT_LT(sent, farMoreThanBuffered) << "the client read on";
    peer.close();
    // A reply cut short after its 201 start still counts as delivered, and no report is queued.
    EXPECT_EQ(fernlatch::testing::getWithin(std::move(sending)), "");  // delivered; no reference in it
    EXPECT_FALSE(fs::exists(outbox));
}

TEST_F(ReportSenderIntegrationTests, AReplyThatNeverFinishesEndsAtTheDeadlineAndIsQueued) {
    fernlatch::testing::ScriptedPeer peer;
    Config config = endpoint.config();
    config.url = "http://127.0.0.1:" + std::to_string(peer.port()) + ReportEndpoint::path;
    // The third constructor argument sets the deadline for the whole exchange.
    constexpr auto deadline = 1s;
    auto sending = std::async(std::launch::async, [&] {
        return fernlatch::testing::thrownBy<ReportSendError>(
            [&] { ReportSender(config, outbox, deadline).send(sampleReport()); });
    });
    peer.accept();
    receiveRequest(peer);
    // The reply promises 1,000,000 bytes but then only gets a byte at a time.
    peer.send(fernlatch::asBytes("HTTP/1.1 201 Created\r\nContent-Length: 1000000\r\n\r\n"));
    // A byte every 200 ms keeps any idle limit quiet; only the deadline ends the exchange.
    constexpr auto betweenBytes = 200ms;
    // Each round waits up to 200 ms for the send to finish and otherwise sends one more byte;
    // pollUntil stops once the lambda returns true.
    const bool ended = fernlatch::testing::pollUntil([&] {
        if (sending.wait_for(betweenBytes) == std::future_status::ready) return true;
        try {
            peer.send(fernlatch::asBytes("x"));
        } catch (const std::system_error&) {
            // The client hung up; its answer follows.
        }
        return false;
    });
    ASSERT_TRUE(ended) << "still reading long after the deadline";
    // Running out of time counts as offline, so the report is queued.
    EXPECT_EQ(sending.get().errorCase(), Case::offline);
    EXPECT_EQ(entriesOf(outbox).size(), 1u);
}

TEST_F(ReportSenderIntegrationTests, AnUnreachableEndpointQueuesTheReport) {
    const std::string name = queueReport(sampleReport());
    ASSERT_TRUE(name.ends_with(".json"));
    // Drops ".json" (5 characters) to leave the UUID.
    const std::string uuid = name.substr(0, name.size() - 5);
    EXPECT_TRUE(fernlatch::platform::isUuidString(uuid)) << name;
    EXPECT_TRUE(std::none_of(uuid.begin(), uuid.end(), [](unsigned char c) { return std::islower(c); }));
    // The queue file is readable by its owner only (0600), and the folder is 0700.
    EXPECT_EQ(fernlatch::testing::modeOf(outbox / name), 0600u);
    EXPECT_EQ(fernlatch::testing::modeOf(outbox), 0700u);
    EXPECT_EQ(OutgoingReport::fromJson(fernlatch::asText(SecureFile::readAll(outbox / name))), sampleReport());
}

TEST_F(ReportSenderIntegrationTests, AReportTheQueueCannotTakeIsNotCalledSaved) {
    // A file stands where the queue folder should go, so the report cannot be saved and the error
    // is failed, carrying the connection error, not the offline text.
    fs::create_directories(outbox.parent_path());
    SecureFile::writeAtomically(outbox, toBytes("a file where the queue folder should be"));
    const auto error =
        fernlatch::testing::thrownBy<ReportSendError>([&] { senderTo(offlineConfig()).send(sampleReport()); });
    EXPECT_EQ(error.errorCase(), Case::failed);
    EXPECT_TRUE(std::string(error.what()).starts_with("Failed to connect to 127.0.0.1 port")) << error.what();
}

TEST_F(ReportSenderIntegrationTests, TheNextStartResendsAndDeletesOnlyOnceAccepted) {
    const std::string name = queueReport(sampleReport());
    endpoint.enqueue(HttpAnswer(500, "busy", "text/plain"));
    // A 500 keeps the report under the same name, and so does the offline try; a later 201 deletes
    // it, and the endpoint has seen only two requests because the offline try never reached it.
    senderTo(endpoint.config()).sendWaiting();
    EXPECT_EQ(entriesOf(outbox), std::set<std::string>{name});

    senderTo(offlineConfig()).sendWaiting();
    EXPECT_EQ(entriesOf(outbox), std::set<std::string>{name});  // still offline: kept under its name

    endpoint.enqueue(HttpAnswer(201, R"({"ref":"FL-1"})"));
    senderTo(endpoint.config()).sendWaiting();
    EXPECT_TRUE(entriesOf(outbox).empty());
    const auto received = endpoint.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_TRUE(received[1].signatureVerifies);
    EXPECT_EQ(received[1].fields, sampleReport().fields);
    EXPECT_EQ(received[1].files, sampleReport().files);
}

TEST_F(ReportSenderIntegrationTests, AReportRefusedForGoodLeavesTheQueueWithALogLine) {
    struct Row {
        int status;
        bool kept;
    };
    // 400, 401, 413 and 403 drop the report with a log line; 500, 503, 429 and 408 keep it for
    // later.
    const std::vector<Row> rows = {{400, false}, {401, false}, {413, false}, {403, false},
                                   {500, true},  {503, true},  {429, true},  {408, true}};
    const auto now = std::chrono::system_clock::now();
    std::vector<std::string> names;
    std::set<std::string> kept;
    std::vector<std::string> logged;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Sent oldest first, so each report meets its row's answer.
        names.push_back(writeQueued("report " + std::to_string(i), now - std::chrono::minutes(rows.size() - i)));
        endpoint.enqueue(HttpAnswer(rows[i].status, "no", "text/plain"));
        if (rows[i].kept) {
            kept.insert(names.back());
        } else {
            logged.push_back("dropped queued report " + names.back() + ": refused for good (" +
                             std::to_string(rows[i].status) + ")");
        }
    }
    fernlatch::testing::LogCapture log;
    senderTo(endpoint.config()).sendWaiting();
    EXPECT_EQ(entriesOf(outbox), kept);
    EXPECT_EQ(log.lines(), logged);
    const auto received = endpoint.received();
    ASSERT_EQ(received.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(received[i].fields.at("message"), "report " + std::to_string(i));

    // The second pass sends only the four kept reports, which brings the endpoint to 12 requests
    // and empties the queue.
    senderTo(endpoint.config()).sendWaiting();  // the next start sends only what was kept
    EXPECT_EQ(endpoint.received().size(), rows.size() + kept.size());
    EXPECT_TRUE(entriesOf(outbox).empty());
}

TEST_F(ReportSenderIntegrationTests, TheQueueKeepsAtMost20ReportsOf16MiBAndNoneOlderThan30Days) {
    const auto now = std::chrono::system_clock::now();
    // One hour past queueAge, so this report is dropped for its age.
    const std::string tooOld = writeQueued("a month ago", now - ReportSender::queueAge - 1h);
    std::vector<std::string> recent;
    for (int i = 0; i < 20; ++i)
        recent.push_back(writeQueued("recent " + std::to_string(i), now - std::chrono::minutes(60 - i)));
    fernlatch::testing::LogCapture log;
    const std::string added = [&] {
        const auto before = entriesOf(outbox);
        fernlatch::testing::expectError<ReportSendError>([&] { senderTo(offlineConfig()).send(sampleReport()); },
                                                         Case::offline, offlineText);
        for (const std::string& name : entriesOf(outbox)) {
            if (!before.contains(name)) return name;
        }
        return std::string();
    }();
    // 22 files: the old one goes for its age, then 21 are still over 20, so recent[0] goes; what
    // remains is recent[1..19] plus the new one.
    std::set<std::string> expected(recent.begin() + 1, recent.end());
    expected.insert(added);
    EXPECT_EQ(entriesOf(outbox), expected);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"dropped queued report " + tooOld + ": older than 30 days",
                                        "dropped queued report " + recent[0] + ": more than 20 reports waiting"}));

    for (const std::string& name : entriesOf(outbox)) fs::remove(outbox / name);
    // 6 * 1024 * 1024 * 3 / 4 is 4,718,592 bytes, which Base64 turns into 6,291,456 (6 MiB); three
    // such files make 18 MiB, over 16, and dropping the oldest leaves 12.
    const std::size_t sixMiB = 6 * 1024 * 1024 * 3 / 4;  // Base64 makes it 6 MiB in the file
    const std::string first = writeQueued("large 1", now - 3min, sixMiB);
    const std::string second = writeQueued("large 2", now - 2min, sixMiB);
    const std::string third = writeQueued("large 3", now - 1min, sixMiB);
    // sendWaiting prunes the queue before it tries to send, so pruning happens even offline.
    senderTo(offlineConfig()).sendWaiting();  // pruned at the start, though nothing can be sent
    EXPECT_EQ(entriesOf(outbox), (std::set<std::string>{second, third}));
    EXPECT_EQ(log.lines().back(), "dropped queued report " + first + ": more than 16 MiB waiting");
}

TEST_F(ReportSenderIntegrationTests, TheResendStopsAtTheFirstReportThatFindsTheNetworkGone) {
    // These files keep the dates they were written with.
    for (int i = 0; i < 3; ++i) {
        OutgoingReport report = sampleReport();
        report.fields["message"] = "report " + std::to_string(i);
        SecureFile::writeAtomically(outbox / (fernlatch::platform::randomUuidString() + ".json"),
                                    fernlatch::asBytes(report.toJson()));
    }
    const auto queued = entriesOf(outbox);
    // The endpoint records the request and then drops the connection, so the sender stops after
    // the first report and all three files stay.
    endpoint.enqueue(HttpAnswer(201, R"({"ref":"never read"})").droppingConnection());
    senderTo(endpoint.config()).sendWaiting();
    EXPECT_EQ(endpoint.received().size(), 1u);
    EXPECT_EQ(entriesOf(outbox), queued);
}

TEST_F(ReportSenderIntegrationTests, ABrokenQueueFileIsRemovedWithoutTraffic) {
    fs::create_directories(outbox);
    // A .json file that does not parse is deleted without any request; notes.txt is not .json and
    // stays.
    SecureFile::writeAtomically(outbox / "0A1B2C3D-0000-4000-8000-000000000000.json", toBytes("{\"fields\":"));
    SecureFile::writeAtomically(outbox / "notes.txt", toBytes("not a report"));
    senderTo(endpoint.config()).sendWaiting();
    EXPECT_EQ(entriesOf(outbox), std::set<std::string>{"notes.txt"});
    EXPECT_TRUE(endpoint.server().requests().empty());
}

TEST_F(ReportSenderIntegrationTests, WithoutSettingsNothingIsSentAndTheQueueIsLeftAlone) {
    queueReport(sampleReport());
    SecureFile::writeAtomically(outbox / "0A1B2C3D-0000-4000-8000-000000000000.json", toBytes("broken"));
    const auto queued = entriesOf(outbox);

    Config unconfigured = endpoint.config();
    // With the key cleared, send fails as notConfigured and sendWaiting touches nothing, not even
    // the broken file.
    unconfigured.key.clear();
    const ReportSender sender = senderTo(unconfigured);
    fernlatch::testing::expectError<ReportSendError>([&] { sender.send(sampleReport()); }, Case::notConfigured,
                                                     "Reporting isn't set up in this build.");
    sender.sendWaiting();
    EXPECT_TRUE(endpoint.server().requests().empty());
    EXPECT_EQ(entriesOf(outbox), queued);
}

}  // namespace
}  // namespace ostrel::reports
