#include "OstrelReports/ReportSender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "OstrelReportsTests/ReportEndpoint.h"
#include "Platform/SecureFile.h"
#include "Platform/Uuid.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"
#include "Support/Throws.h"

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

const std::string offlineText = "You're offline. The report will be sent when you're back online.";

OutgoingReport sampleReport() {
    return {{{"version", "1.0.0"}, {"build", "7"}, {"kind", "crash"}, {"message", "It froze twice."}},
            {{"crash", "crash.json", toBytes(R"({"signal":11})")}, {"errors", "errors.log", toBytes("a\nb\n")}}};
}

class ReportSenderIntegrationTests : public ::testing::Test {
protected:
    ReportSender senderTo(const Config& config) const { return ReportSender(config, outbox); }

    Config offlineConfig() const {
        Config config = endpoint.config();
        config.url = closedPort.url(ReportEndpoint::path);
        return config;
    }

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
        ASSERT_TRUE(each.boundary.starts_with("dorvil-")) << each.boundary;
        const std::string uuid = each.boundary.substr(7);
        EXPECT_TRUE(fernlatch::platform::isUuidString(uuid));
        EXPECT_TRUE(std::none_of(uuid.begin(), uuid.end(), [](unsigned char c) { return std::islower(c); }));
        boundaries.insert(each.boundary);
        EXPECT_EQ(each.fields, report.fields);
        EXPECT_EQ(each.files, report.files);
        EXPECT_EQ(each.request.body.find(ReportEndpoint::key), std::string::npos);
        for (const auto& [name, value] : each.request.headers)
            EXPECT_EQ(value.find(ReportEndpoint::key), std::string::npos) << name;
    }
    EXPECT_EQ(boundaries.size(), rows.size());  // a new boundary for every send
    EXPECT_FALSE(fs::exists(outbox));
}

TEST_F(ReportSenderIntegrationTests, OtherAnswersRefuseTheReportWithTheirText) {
    endpoint.enqueue(HttpAnswer(500, "busy", "text/plain"));
    endpoint.enqueue(HttpAnswer(302, "").withHeader("Location", endpoint.server().url("/elsewhere")));
    endpoint.enqueue(HttpAnswer(400, "bad \xff bytes", "text/plain"));
    const ReportSender sender = senderTo(endpoint.config());
    fernlatch::testing::expectError<ReportSendError>([&] { sender.send(sampleReport()); }, Case::refused,
                                                     "The report wasn't accepted (500): busy");
    fernlatch::testing::expectError<ReportSendError>([&] { sender.send(sampleReport()); }, Case::refused,
                                                     "The report wasn't accepted (302): ");
    fernlatch::testing::expectError<ReportSendError>([&] { sender.send(sampleReport()); }, Case::refused,
                                                     "The report wasn't accepted (400): ");
    EXPECT_EQ(endpoint.server().requests().size(), 3u);  // the redirect was not followed
    EXPECT_FALSE(fs::exists(outbox));
}

TEST_F(ReportSenderIntegrationTests, AnUnreachableEndpointQueuesTheReport) {
    const std::string name = queueReport(sampleReport());
    ASSERT_TRUE(name.ends_with(".json"));
    const std::string uuid = name.substr(0, name.size() - 5);
    EXPECT_TRUE(fernlatch::platform::isUuidString(uuid)) << name;
    EXPECT_TRUE(std::none_of(uuid.begin(), uuid.end(), [](unsigned char c) { return std::islower(c); }));
    EXPECT_EQ(fernlatch::testing::modeOf(outbox / name), 0600u);
    EXPECT_EQ(fernlatch::testing::modeOf(outbox), 0700u);
    EXPECT_EQ(OutgoingReport::fromJson(fernlatch::asText(SecureFile::readAll(outbox / name))), sampleReport());
}

TEST_F(ReportSenderIntegrationTests, AReportTheQueueCannotTakeIsNotCalledSaved) {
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

TEST_F(ReportSenderIntegrationTests, TheResendStopsAtTheFirstReportThatFindsTheNetworkGone) {
    for (int i = 0; i < 3; ++i) {
        OutgoingReport report = sampleReport();
        report.fields["message"] = "report " + std::to_string(i);
        SecureFile::writeAtomically(outbox / (fernlatch::platform::randomUuidString() + ".json"),
                                    fernlatch::asBytes(report.toJson()));
    }
    const auto queued = entriesOf(outbox);
    endpoint.enqueue(HttpAnswer(201, R"({"ref":"never read"})").droppingConnection());
    senderTo(endpoint.config()).sendWaiting();
    EXPECT_EQ(endpoint.received().size(), 1u);
    EXPECT_EQ(entriesOf(outbox), queued);
}

TEST_F(ReportSenderIntegrationTests, ABrokenQueueFileIsRemovedWithoutTraffic) {
    fs::create_directories(outbox);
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
