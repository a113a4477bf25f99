/*
 * Tests ReportModel, the state behind the report form, against a real Reports store in a
 * ReportsHome. Each test calls home.start with the previous run's steps and the stored crashes,
 * sometimes logs to the diary, and then builds a model through makeModel. The tests check what a
 * new model attaches and shows, how preview() and outgoingReport() follow the details switch, and
 * how a crash file is picked, held to attachmentLimit, rewritten with "~" for the home folder, or
 * dismissed. They also check that every setter emits changed. The picker callback records each
 * CrashFileRequest and returns `picked`, so an empty `picked` acts as a cancelled dialog.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "OstrelReports/IsoTime.h"
#include "OstrelReports/ReportModel.h"
#include "OstrelReportsTests/ReportsTesting.h"
#include "Platform/SecureFile.h"

namespace ostrel::reports {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fernlatch::Bytes;
using fernlatch::toBytes;
using fernlatch::platform::SecureFile;
using testing::ReportsHome;
using testing::secondsAgo;
using testing::testConfig;
using State = ReportModel::State;

// Makes a crash of exactly the given size, so tests can land on attachmentLimit or one byte over
// it.
Bytes filled(std::size_t size) {
    return Bytes(size, std::uint8_t{'x'});
}

// Every preview opens with this: app name, version and build in parentheses on one line, then the
// OS version and model joined by a middle dot.
std::string header() {
    return "FernLatch 1.0.0 (7)\n" + Config::osVersion() + " \u00B7 " + Config::model();
}

// Sets an environment variable for a scope.
class EnvironmentScope {
public:
    // Keeps the old value, if there is one, so the destructor can put it back; with no old value
    // the destructor unsets the variable.
    EnvironmentScope(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        ::setenv(name, value, 1);
    }
    ~EnvironmentScope() {
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // Copying is disabled so only one object restores or unsets the variable.
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the scope; the callers pass string
    // literals.
    const char* name_;
    std::optional<std::string> previous_;
};

class ReportModelTests : public ::testing::Test {
protected:
    // The model gets a picker that records each request and answers with whatever `picked` holds
    // at the time of the call.
    std::shared_ptr<ReportModel> makeModel() {
        return ReportModel::make(reports(), [this](const CrashFileRequest& request) {
            requests.push_back(request);
            return picked;
        });
    }

    Reports& reports() { return *home.reports; }

    // The error log with `count` lines "problem 1" … as the diary writes them.
    void logErrors(int count) {
        // Logs "problem 1" through "problem <count>" with the last argument false; waitForWrites
        // makes sure errorLog() read afterwards contains every line.
        for (int i = 1; i <= count; ++i)
            reports().diary().log(Diary::Level::error, "problem " + std::to_string(i), false);
        reports().diary().waitForWrites();
    }

    ReportsHome home{testConfig()};
    std::optional<fs::path> picked;
    std::vector<CrashFileRequest> requests;
};

// With nothing stored or logged, includeDetails starts on, showDetails starts off, and the preview
// is the header alone.
TEST_F(ReportModelTests, ANewReportWithNothingKnownIsEmpty) {
    home.start({});
    auto model = makeModel();
    EXPECT_EQ(model->message(), "");
    EXPECT_EQ(model->email(), "");
    EXPECT_FALSE(model->crash());
    EXPECT_TRUE(model->includeDetails());
    EXPECT_FALSE(model->showDetails());
    EXPECT_EQ(model->state(), State::editing());
    EXPECT_TRUE(model->details().empty());
    EXPECT_EQ(model->preview(), header());
}

// The message box is the user's: what the program knows goes in the details, never in their words.
TEST_F(ReportModelTests, TheMessageStartsEmptyWhateverTheProgramKnows) {
    // A case lists the previous run's steps, the stored crashes and whether a last error is logged
    // before the model is built.
    struct Case {
        const char* what;
        std::vector<std::string> previousSteps;
        std::vector<std::pair<Bytes, CrashStore::Date>> crashes;
        bool lastError;
    };
    const Case cases[] = {
        {"a last error", {}, {}, true},
        {"a stored crash after steps",
         {"Opened the popover", "Sent a file"},
         {{toBytes("{}"), secondsAgo(60s)}},
         false},
        {"a stored crash and a last error", {}, {{toBytes("{}"), secondsAgo(60s)}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh home for each case keeps crashes and errors from carrying over into the next
        // case.
        ReportsHome fresh{testConfig()};
        fresh.start(c.previousSteps, c.crashes);
        if (c.lastError) fresh.reports->diary().log(Diary::Level::error, "Couldn't reach Pixel 8", true);
        auto model = ReportModel::make(*fresh.reports, [](const CrashFileRequest&) { return std::nullopt; });
        EXPECT_EQ(model->message(), "");
        // A crash is attached exactly when the case stores one.
        EXPECT_EQ(static_cast<bool>(model->crash()), !c.crashes.empty());
        EXPECT_EQ(model->details().contains("lastError"), c.lastError);
    }
}

TEST_F(ReportModelTests, AStoredCrashOfUpTo512KiBIsAttached) {
    // The locale is pinned so the crash's relative name comes out in English ("on Today, ...").
    const EnvironmentScope english("LC_ALL", "en_US.UTF-8");
    // A crash of exactly attachmentLimit bytes is still attached: the limit is inclusive.
    const Bytes crash = filled(ReportModel::attachmentLimit);
    home.start({"Opened the popover", "Sent a file"}, {{crash, secondsAgo(60s)}});
    reports().diary().log(Diary::Level::error, "Couldn't reach Pixel 8", true);

    auto model = makeModel();
    ASSERT_TRUE(model->crash());
    EXPECT_EQ(model->crash()->data, crash);
    EXPECT_EQ(model->crash()->filename, "crash.json");
    ASSERT_TRUE(model->crash()->stored);
    EXPECT_EQ(model->crash()->stored->file, reports().crashes().all().at(0).file);
    EXPECT_TRUE(model->crash()->name.starts_with("on Today, ")) << model->crash()->name;
}

TEST_F(ReportModelTests, AStoredCrashOverTheLimitIsNotAttached) {
    // The newest crash is one byte over the limit, and the model attaches nothing rather than
    // falling back to the older small one; neither crash is deleted, so the count stays at 2.
    home.start({"Sent a file"}, {{filled(ReportModel::attachmentLimit + 1), secondsAgo(60s)},
                                 {toBytes("older and small"), secondsAgo(3600s)}});
    reports().diary().log(Diary::Level::error, "Couldn't reach Pixel 8", true);
    auto model = makeModel();
    EXPECT_FALSE(model->crash());  // the older crash is not tried
    EXPECT_EQ(reports().crashes().all().size(), 2u);
}

TEST_F(ReportModelTests, ThePreviewWithoutDetailsIsTheHeaderAlone) {
    home.start({"Sent a file"}, {{toBytes("{}"), secondsAgo(60s)}});
    logErrors(3);
    auto model = makeModel();
    model->setIncludeDetails(false);
    // With details off, the preview is the header, a blank line and "No technical details.", even
    // though a crash and errors exist.
    EXPECT_EQ(model->preview(), header() + "\n\nNo technical details.");
}

TEST_F(ReportModelTests, ThePreviewShowsTheDetailsTheCrashAndTheLast20LogLines) {
    // A 1023-byte crash is shown as "1 KB".
    home.start({"Opened the popover", "Sent a file"}, {{filled(1023), secondsAgo(60s)}});
    // With a stored crash, the steps in the details are the previous run's (those given to start),
    // not this note.
    reports().diary().note("Opened settings");  // this run's: not what led to the crash
    reports().diary().log(Diary::Level::error, "Couldn't reach Pixel 8", true);
    // One error from the line above plus 34 makes 35 log lines, and the preview keeps the last 20
    // of them: indices 15 through 34.
    logErrors(34);
    reports().settingsSummary = [] { return std::map<std::string, std::string>{{"receiveFolder", "~/Downloads"}}; };
    // The time is read back from the diary so the expected JSON matches whatever ISO text was
    // written.
    const std::string at = isoTimeText(reports().diary().lastError()->at);

    auto model = makeModel();
    // Expected preview: the header, pretty-printed details with the keys in alphabetical order,
    // the crash line, the log's line count and then the kept lines.
    std::string expected = header() + "\n\n" +
                           "{\n"
                           "  \"lastError\": {\n"
                           "    \"at\": \"" +
                           at +
                           "\",\n"
                           "    \"text\": \"Couldn't reach Pixel 8\"\n"
                           "  },\n"
                           "  \"settings\": {\n"
                           "    \"receiveFolder\": \"~/Downloads\"\n"
                           "  },\n"
                           "  \"steps\": [\n"
                           "    \"Opened the popover\",\n"
                           "    \"Sent a file\"\n"
                           "  ]\n"
                           "}\n\n"
                           "Crash report: crash.json, 1 KB\n\n"
                           "errors.log (35 lines):";
    const std::string log = *reports().diary().errorLog();
    std::vector<std::string> lines;
    // Splits the log at each '\n'; since the log ends with a newline, start reaches size() after
    // the last line and no empty entry is pushed.
    for (std::size_t start = 0, end; start < log.size(); start = end + 1) {
        end = log.find('\n', start);
        lines.push_back(log.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 35u);
    EXPECT_TRUE(lines[15].ends_with(" error problem 15")) << lines[15];
    for (std::size_t i = 15; i < 35; ++i) expected += "\n" + lines[i];
    EXPECT_EQ(model->preview(), expected);
}

TEST_F(ReportModelTests, ACrashReportGoesOutWithTheHomeFolderAsTildeAndThePreviewShowsItsImages) {
    // The diagnostic puts the home folder in image paths, in a sibling "<home>-other" that is not
    // inside it, in a frame without an image and as a whole value of "note".
    const std::string folder = home.home.home().string();  // where the test's HOME points
    const std::string diagnostic = R"({"app":"FernLatch","frames":[{"address":"0x1","image":")" + folder +
                                   R"(/.local/lib/fernlatch/fernlatch","offset":"0x10"},{"address":"0x2","image":)"
                                   R"("/usr/lib/x86_64-linux-gnu/libc.so.6","offset":"0x20"},{"address":"0x3",)"
                                   R"("image":")" +
                                   folder +
                                   R"(/.local/lib/fernlatch/fernlatch","offset":"0x30"},)"
                                   R"({"address":"0x4","image":")" +
                                   folder +
                                   R"(-other/x"},{"address":"0x5"}],)"
                                   R"("note":")" +
                                   folder + R"("})";
    home.start({}, {{toBytes(diagnostic), secondsAgo(60s)}});
    auto model = makeModel();
    ASSERT_TRUE(model->crash());
    // Only the home folder followed by "/", or a value equal to the home folder, becomes "~";
    // "<home>-other/x" is sent unchanged.
    const std::string sent(fernlatch::asText(model->outgoingReport().files.at(0).data));
    EXPECT_EQ(sent, R"({"app":"FernLatch","frames":[{"address":"0x1","image":"~/.local/lib/fernlatch/fernlatch",)"
                    R"("offset":"0x10"},{"address":"0x2","image":"/usr/lib/x86_64-linux-gnu/libc.so.6","offset":)"
                    R"("0x20"},{"address":"0x3","image":"~/.local/lib/fernlatch/fernlatch","offset":"0x30"},)"
                    R"({"address":"0x4","image":")" +
                        folder + R"(-other/x"},{"address":"0x5"}],"note":"~"})");
    // The preview lists each image once in first-seen order, indented by two spaces; frames 0x1
    // and 0x3 share an image, and 0x5 adds nothing.
    EXPECT_TRUE(
        model->preview().ends_with("\n\nCrash report: crash.json, 1 KB\n"
                                   "  ~/.local/lib/fernlatch/fernlatch\n"
                                   "  /usr/lib/x86_64-linux-gnu/libc.so.6\n"
                                   "  " +
                                   folder + "-other/x"))
        << model->preview();

    // A file picked by hand gets the same "~" rewriting as a stored crash.
    picked = home.home.root() / "picked.ips";
    SecureFile::writeAtomically(*picked, toBytes(R"({"frames":[{"image":")" + folder + R"(/bin/tool"}]})"));
    model->attachCrashReport();
    EXPECT_EQ(model->crash()->data, toBytes(R"({"frames":[{"image":"~/bin/tool"}]})"));
}

// Shown size is bytes / 1024 + 1: 1 and 1023 give 1 KB, 1024 and 2047 give 2 KB, and 2048 gives 3
// KB.
TEST_F(ReportModelTests, TheCrashSizeCountsStartedKilobytes) {
    const struct {
        std::size_t bytes;
        const char* shown;
    } cases[] = {{1, "1 KB"}, {1023, "1 KB"}, {1024, "2 KB"}, {2047, "2 KB"}, {2048, "3 KB"}};
    for (const auto& c : cases) {
        const fs::path file = home.home.root() / ("picked-" + std::to_string(c.bytes) + ".ips");
        SecureFile::writeAtomically(file, filled(c.bytes));
        picked = file;
        auto model = makeModel();
        model->attachCrashReport();
        // A picked .ips file is sent as "crash.ips", and the preview shows only the header and the
        // crash line.
        EXPECT_EQ(model->preview(), header() + "\n\nCrash report: crash.ips, " + c.shown) << c.bytes;
    }
}

TEST_F(ReportModelTests, DetailsThatAreNotUtf8AreLeftOut) {
    home.start({});
    // "\xFF" is not valid UTF-8, so the whole details object is dropped from both the preview and
    // the sent fields.
    reports().settingsSummary = [] { return std::map<std::string, std::string>{{"name", "bad \xFF byte"}}; };
    auto model = makeModel();
    EXPECT_EQ(model->preview(), header());
    EXPECT_FALSE(model->outgoingReport().fields.contains("details"));
}

TEST_F(ReportModelTests, TheSentFieldsFollowTheDetailsSwitch) {
    const Bytes crash = toBytes(R"({"signal":11})");
    home.start({"Sent a file"}, {{crash, secondsAgo(60s)}});
    logErrors(2);
    const std::string log = *reports().diary().errorLog();
    auto model = makeModel();
    // The message and email are trimmed before sending, so leading spaces and trailing blank lines
    // disappear.
    model->setMessage("  It quit while sending\n\n");
    model->setEmail(" me@example.org ");

    const std::map<std::string, std::string> base{{"version", "1.0.0"},        {"build", "7"},
                                                  {"os", Config::osVersion()}, {"model", Config::model()},
                                                  {"kind", "crash"},           {"message", "It quit while sending"},
                                                  {"email", "me@example.org"}};
    OutgoingReport withDetails = model->outgoingReport();
    auto expectedFields = base;
    // The details are compact JSON and hold only the steps, because logErrors logs with the flag
    // false and so no lastError is recorded.
    expectedFields["details"] = R"({"steps":["Sent a file"]})";
    EXPECT_EQ(withDetails.fields, expectedFields);
    // The crash comes first, then the error log as errors.log with the diary's exact bytes.
    EXPECT_EQ(withDetails.files, (std::vector<OutgoingReport::File>{{"crash", "crash.json", crash},
                                                                    {"errors", "errors.log", toBytes(log)}}));

    // Turning details off removes the details field and both files.
    model->setIncludeDetails(false);
    OutgoingReport without = model->outgoingReport();
    EXPECT_EQ(without.fields, base);  // still "crash": the crash is attached, only not sent
    EXPECT_TRUE(without.files.empty());
}

TEST_F(ReportModelTests, AMessageOfOnlyWhiteSpaceIsNotSent) {
    home.start({});
    auto model = makeModel();
    // The no-break space U+00A0 counts as white space too; empty values leave their fields out,
    // and with no crash the kind is "problem".
    model->setMessage(" \n\t \u00A0\n");
    model->setEmail("  ");
    const auto fields = model->outgoingReport().fields;
    EXPECT_FALSE(fields.contains("message"));
    EXPECT_FALSE(fields.contains("email"));
    EXPECT_EQ(fields.at("kind"), "problem");
}

TEST_F(ReportModelTests, TheStepsInTheDetailsAreThisRunsWithoutAStoredCrash) {
    // Without a stored crash, the steps are this run's notes; the previous run's steps are
    // ignored.
    home.start({"From the last run"});
    reports().diary().note("From this run");
    auto model = makeModel();
    EXPECT_EQ(model->details(), nlohmann::json::parse(R"({"steps":["From this run"]})"));
}

// With `picked` empty the picker acts as cancelled, and the request still carries the title, the
// message, both patterns and the crashes folder inside home.folder.
TEST_F(ReportModelTests, ThePickerOpensOnTheCrashFolderForCrashFiles) {
    home.start({});
    auto model = makeModel();
    model->attachCrashReport();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Choose a Crash Report");
    EXPECT_EQ(requests[0].message, "Crash reports for FernLatch end in .ips.");
    EXPECT_EQ(requests[0].patterns, (std::vector<std::string>{"*.ips", "*.json"}));
    EXPECT_EQ(requests[0].startFolder, home.folder / "crashes");
    EXPECT_FALSE(model->crash());  // cancelled
    EXPECT_EQ(model->state(), State::editing());
}

// A picked file is named by its own file name, sent as "crash.ips" and not marked stored; 524'288
// bytes is exactly attachmentLimit, so it is accepted.
TEST_F(ReportModelTests, APickedFileReplacesAStoredCrashWhichStaysStored) {
    home.start({}, {{toBytes("stored"), secondsAgo(60s)}});
    const fs::path file = home.home.root() / "FernLatch-2024-05-01.ips";
    SecureFile::writeAtomically(file, filled(ReportModel::attachmentLimit));
    picked = file;
    auto model = makeModel();
    model->attachCrashReport();
    ASSERT_TRUE(model->crash());
    EXPECT_EQ(model->crash()->name, "FernLatch-2024-05-01.ips");
    EXPECT_EQ(model->crash()->filename, "crash.ips");
    EXPECT_FALSE(model->crash()->stored);
    EXPECT_EQ(model->outgoingReport().files.at(0), (OutgoingReport::File{"crash", "crash.ips", filled(524'288)}));

    // Dismissing a picked crash deletes neither the picked file nor the stored crash it replaced,
    // so a new model offers the stored one again.
    model->dismissCrash();
    EXPECT_FALSE(model->crash());
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(reports().crashes().all().size(), 1u);
    EXPECT_TRUE(makeModel()->crash()->stored);  // offered again next time
}

// A picked file over the limit sets the failed state, and the stored crash that was attached
// before stays attached.
TEST_F(ReportModelTests, APickedFileOverTheLimitIsRefusedAndTheAttachmentStays) {
    home.start({}, {{toBytes("stored"), secondsAgo(60s)}});
    const fs::path file = home.home.root() / "big.ips";
    SecureFile::writeAtomically(file, filled(ReportModel::attachmentLimit + 1));
    picked = file;
    auto model = makeModel();
    model->attachCrashReport();
    EXPECT_EQ(model->state(), State::failed("That crash report is too large to send (over 512 KB)."));
    ASSERT_TRUE(model->crash());
    EXPECT_TRUE(model->crash()->stored);
}

// A missing file attaches nothing and sets no failed state: the state stays editing.
TEST_F(ReportModelTests, AnUnreadablePickedFileAttachesNothing) {
    home.start({});
    picked = home.home.root() / "missing.ips";
    auto model = makeModel();
    model->attachCrashReport();
    EXPECT_FALSE(model->crash());
    EXPECT_EQ(model->state(), State::editing());
}

// Dismissing a stored crash deletes it from the store, and the report's kind falls back to
// "problem".
TEST_F(ReportModelTests, RemovingAStoredCrashDeletesIt) {
    home.start({}, {{toBytes("stored"), secondsAgo(60s)}});
    auto model = makeModel();
    ASSERT_TRUE(model->crash());
    model->dismissCrash();
    EXPECT_FALSE(model->crash());
    EXPECT_TRUE(reports().crashes().all().empty());
    EXPECT_EQ(model->outgoingReport().fields.at("kind"), "problem");
}

// Each setter is called with the value it already holds, yet each one emits changed: five calls
// give five signals.
TEST_F(ReportModelTests, EveryAssignmentNotifies) {
    home.start({});
    auto model = makeModel();
    int changes = 0;
    QObject::connect(model.get(), &ReportModel::changed, [&changes] { ++changes; });
    model->setMessage("");
    model->setEmail("");
    model->setIncludeDetails(true);
    model->setShowDetails(false);
    model->setState(State::editing());
    EXPECT_EQ(changes, 5);
}

}  // namespace
}  // namespace ostrel::reports
