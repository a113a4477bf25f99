/*
 * Checks the report service the way the interface drives it: a launch that takes in the previous
 * run's steps and crashes, a resend of the outbox to the test endpoint, the one background thread
 * that uploads run on, and the static calls that reach the shared diary. Each test builds its
 * Reports over <data home>/Reports in its own TempHome, so every file the service reads, writes or
 * removes belongs to that test alone. Past crash payloads reach the service through a
 * FakeDiagnosticSource that is filled before the service is made.
 */
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "OstrelReports/Reports.h"
#include "OstrelReportsTests/ReportEndpoint.h"
#include "OstrelReportsTests/ReportsTesting.h"
#include "Platform/SecureFile.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"
#include "SupportQt/Waiting.h"

namespace ostrel::reports {
namespace {

using fernlatch::testing::waitUntil;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fernlatch::toBytes;
using fernlatch::platform::SecureFile;
using fernlatch::testing::entriesOf;
using Date = std::chrono::system_clock::time_point;
using testing::secondsAgo;

class ReportsUiTests : public ::testing::Test {
protected:
    // The Reports owns the source from here on, so `past` is filled first; the test keeps no
    // pointer to change it later.
    std::unique_ptr<Reports> makeReports(const Config& config, std::vector<DiagnosticPayload> past = {}) {
        auto source = std::make_unique<testing::FakeDiagnosticSource>();
        source->past = std::move(past);
        return std::make_unique<Reports>(config, folder, std::move(source));
    }

    fernlatch::testing::TempHome home;
    // The same folder is handed to Reports, so files a test writes here (steps.json, outbox
    // entries) are where the service looks for them.
    fs::path folder = home.dataHome() / "Reports";
    // endpoint.config() points the sender at this endpoint, and received() returns each report it
    // got along with whether its signature checked out.
    testing::ReportEndpoint endpoint;
};

TEST_F(ReportsUiTests, AStartWithoutSettingsBeginsARunAndStoresEarlierCrashes) {
    // Written before the service exists, as the previous run would have left it; start reads it
    // into previousSteps and then removes it (checked below).
    SecureFile::writeAtomically(folder / "steps.json", toBytes(R"(["Opened the popover","Sent a file"])"));
    const Date crashed = secondsAgo(120s);
    const Date earlier = secondsAgo(7200s);

    // Two crashes, the older one first: both are stored, but onCrashFound fires once, with only
    // the newest date (120 s ago, not 7200 s ago).
    auto reports = makeReports(Config{}, {{{toBytes("crash one")}, earlier}, {{toBytes("crash two")}, crashed}});
    std::vector<Date> announced;
    reports->onCrashFound = [&announced](Date newest) { announced.push_back(newest); };
    reports->start();
    EXPECT_EQ(announced, std::vector<Date>{crashed});
    EXPECT_EQ(reports->crashes().all().size(), 2u);
    EXPECT_EQ(reports->diary().previousSteps(), (std::vector<std::string>{"Opened the popover", "Sent a file"}));
    EXPECT_FALSE(fs::exists(folder / "steps.json"));
    // Config{} carries no report settings, so the summary is empty while the outbox still sits at
    // <folder>/outbox.
    EXPECT_TRUE(reports->settingsSummary().empty());
    EXPECT_EQ(reports->sender().outbox(), folder / "outbox");
}

TEST_F(ReportsUiTests, ACrashFoundWithoutAnActionIsStillStored) {
    // No onCrashFound handler is set, and the crash is stored all the same.
    auto reports = makeReports(Config{}, {{{toBytes("crash")}, secondsAgo(60s)}});
    reports->start();
    EXPECT_EQ(reports->crashes().all().size(), 1u);
}

TEST_F(ReportsUiTests, AStartResendsTheQueueInTheBackground) {
    // A report left in the outbox by an earlier offline run, written in the service's own JSON
    // form.
    OutgoingReport waiting{{{"kind", "problem"}, {"message", "sent offline"}}, {}};
    SecureFile::writeAtomically(folder / "outbox" / "5E1F0C5A-9C7B-4E57-9F00-3C2D1B0A9E8F.json",
                                fernlatch::asBytes(waiting.toJson()));
    auto reports = makeReports(endpoint.config());
    reports->start();
    // The resend runs off the calling thread, so the test polls until the sent entry has been
    // removed from the outbox.
    EXPECT_TRUE(waitUntil([&] { return entriesOf(folder / "outbox").empty(); }));
    const auto received = endpoint.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].signatureVerifies);
    EXPECT_EQ(received[0].fields, waiting.fields);
}

TEST_F(ReportsUiTests, UploadsRunOneAfterAnotherOnOneKeptThread) {
    auto reports = makeReports(endpoint.config());
    std::mutex mutex;
    // Thread ids are written on the background thread and read here, so both sides go through the
    // mutex.
    std::vector<pid_t> threads;
    for (int i = 0; i < 3; ++i) {
        // Each waits for the one before, which on a thread of its own would have ended unjoined by now.
        reports->runInBackground([&] {
            std::lock_guard lock(mutex);
            threads.push_back(::gettid());
        });
        ASSERT_TRUE(waitUntil([&] {
            std::lock_guard lock(mutex);
            return threads.size() == static_cast<std::size_t>(i + 1);
        }));
    }
    // A single distinct id means all three jobs ran on the same thread, and that thread is not
    // this test's own.
    EXPECT_EQ(std::set<pid_t>(threads.begin(), threads.end()).size(), 1u);
    EXPECT_NE(threads.front(), ::gettid());
}

TEST_F(ReportsUiTests, StaticCallsFromAnyThreadReachTheSharedDiaryOnTheMainThread) {
    // The shared service is made here, inside this test's home, and only this test uses it.
    Reports& shared = Reports::shared();
    // Repeated calls return the same object.
    EXPECT_EQ(&shared, &Reports::shared());
    EXPECT_EQ(shared.config().appName, "FernLatch");
    std::thread background([] {
        Reports::note("Noted before the start");
        Reports::error("Shown to the user");
        Reports::warning("Kept quiet");
    });
    background.join();
    EXPECT_TRUE(shared.diary().steps().empty());  // nothing reaches the diary off the main thread
    EXPECT_TRUE(waitUntil([&] { return !shared.diary().steps().empty() && shared.diary().lastError(); }));
    // Only note adds a step; error sets lastError, and warning reaches the log alone.
    EXPECT_EQ(shared.diary().steps(), std::vector<std::string>{"Noted before the start"});
    EXPECT_EQ(shared.diary().lastError()->text, "Shown to the user");
    // Log writes finish later, so the test waits for them before it reads the file.
    shared.diary().waitForWrites();
    const std::string log(fernlatch::asText(SecureFile::readAll(shared.diary().logFile())));
    EXPECT_NE(log.find(" error Shown to the user\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" warning Kept quiet\n"), std::string::npos) << log;
    // The log sits under the data home, in a per-program folder followed by Reports/errors.log.
    EXPECT_EQ(shared.diary().logFile(), home.dataHome() / "com.pellwick.fernlatch" / "Reports" / "errors.log");
}

}  // namespace
}  // namespace ostrel::reports
