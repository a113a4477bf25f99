#include "OstrelReports/CrashDiagnostics.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "OstrelReports/CrashStore.h"
#include "OstrelReports/FileDates.h"
#include "Platform/SecureFile.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"

namespace ostrel::reports {
namespace {

namespace fs = std::filesystem;
using fernlatch::platform::SecureFile;

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's own fault handler, which ours hands a fault back to, ends the process with exit 1.
constexpr bool sanitizerTakesFaults = true;
#else
constexpr bool sanitizerTakesFaults = false;
#endif

void writeToProtectedPage() {
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile char*>(page) = 1;
}

void abortNow() {
    std::abort();
}

struct Crash {
    const char* name;
    int signal;
    int code;
    void (*crash)();
};

void PrintTo(const Crash& crash, std::ostream* out) {
    *out << crash.name;
}

// The next launch reads what a crashed run left but records nothing itself, so the handler is only ever
// installed in the children.
class NextLaunchSource : public DiagnosticSource {
public:
    explicit NextLaunchSource(CrashDiagnostics& diagnostics) : diagnostics_(diagnostics) {}
    void startRecording() override {}
    std::vector<DiagnosticPayload> pastPayloads() override { return diagnostics_.pastPayloads(); }
    void discardPastPayloads() override { diagnostics_.discardPastPayloads(); }

private:
    CrashDiagnostics& diagnostics_;
};

class CrashDiagnosticsTests : public ::testing::TestWithParam<Crash> {
protected:
    CrashDiagnosticsTests() {
        config.appName = "FernLatch";
        config.version = "1.2.3";
        config.build = "45";
    }

    // Runs the crash in a child that installed the handler; returns the child's wait status.
    int crashInChild(pid_t& child) {
        child = ::fork();
        if (child == 0) {
            ::prctl(PR_SET_DUMPABLE, 0);  // no core file for an expected crash
            CrashDiagnostics diagnostics(pending, config);
            diagnostics.startRecording();
            GetParam().crash();
            ::_exit(0);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        return status;
    }

    fernlatch::testing::TempHome home;
    fs::path pending = home.dataHome() / "Reports" / "diagnostics";
    fs::path stored = home.dataHome() / "Reports" / "crashes";
    Config config;
};

TEST_P(CrashDiagnosticsTests, ACrashLeavesADiagnosticThatTheNextLaunchStoresAndAnnouncesOnce) {
    pid_t child = 0;
    const int status = crashInChild(child);
    if (sanitizerTakesFaults && GetParam().signal != SIGABRT) {
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), GetParam().signal);
    }

    const auto left = fernlatch::testing::entriesOf(pending);
    ASSERT_EQ(left.size(), 1u);
    const std::string name = *left.begin();
    EXPECT_TRUE(name.ends_with("-" + std::to_string(child) + ".json")) << name;
    const fs::path file = pending / name;
    EXPECT_EQ(fernlatch::testing::modeOf(file), 0600u);
    EXPECT_EQ(fernlatch::testing::modeOf(pending), 0700u);

    const fernlatch::Bytes content = SecureFile::readAll(file);
    const nlohmann::json diagnostic = nlohmann::json::parse(content.begin(), content.end());
    EXPECT_EQ(diagnostic["app"], "FernLatch");
    EXPECT_EQ(diagnostic["version"], "1.2.3");
    EXPECT_EQ(diagnostic["build"], "45");
    EXPECT_EQ(diagnostic["os"], Config::osVersion());
    EXPECT_EQ(diagnostic["pid"], child);
    EXPECT_EQ(diagnostic["signal"], GetParam().signal);
    EXPECT_EQ(diagnostic["signalName"], GetParam().name);
    EXPECT_EQ(diagnostic["code"], GetParam().code);
    EXPECT_EQ(std::to_string(diagnostic["time"].get<long long>()) + "-" + std::to_string(child) + ".json", name);
    ASSERT_TRUE(diagnostic["frames"].is_array());
    ASSERT_FALSE(diagnostic["frames"].empty());
    bool testProgramFrame = false;
    for (const auto& frame : diagnostic["frames"]) {
        ASSERT_TRUE(frame["address"].get<std::string>().starts_with("0x"));
        if (frame.contains("image")) {
            EXPECT_TRUE(frame["offset"].get<std::string>().starts_with("0x"));
            testProgramFrame |= frame["image"].get<std::string>().ends_with("/OstrelReportsTests");
        }
    }
    EXPECT_TRUE(testProgramFrame) << diagnostic["frames"].dump();

    const auto crashTime = modificationDate(file);
    ASSERT_TRUE(crashTime);
    CrashDiagnostics diagnostics(pending, config);
    NextLaunchSource source(diagnostics);
    CrashStore store(stored, source);
    std::vector<CrashStore::Date> announced;
    store.start([&announced](CrashStore::Date newest) { announced.push_back(newest); });
    EXPECT_EQ(announced, std::vector<CrashStore::Date>{*crashTime});
    ASSERT_EQ(store.all().size(), 1u);
    EXPECT_EQ(SecureFile::readAll(store.all()[0].file), content);
    EXPECT_TRUE(fernlatch::testing::entriesOf(pending).empty());

    CrashStore nextStore(stored, source);
    nextStore.start([&announced](CrashStore::Date newest) { announced.push_back(newest); });
    EXPECT_EQ(announced.size(), 1u);
    EXPECT_EQ(nextStore.all().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(FatalSignals, CrashDiagnosticsTests,
                         ::testing::Values(Crash{"SIGSEGV", SIGSEGV, SEGV_ACCERR, writeToProtectedPage},
                                           Crash{"SIGABRT", SIGABRT, SI_TKILL, abortNow}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(CrashDiagnosticsReadingTests, OnlyJsonFilesAreHandedOverOldestFirst) {
    fernlatch::testing::TempHome home;
    const fs::path folder = home.dataHome() / "diagnostics";
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    SecureFile::writeAtomically(folder / "200-7.json", fernlatch::toBytes("newer"));
    ASSERT_TRUE(setModificationDate(folder / "200-7.json", now - std::chrono::seconds(10)));
    SecureFile::writeAtomically(folder / "100-7.json", fernlatch::toBytes("older"));
    ASSERT_TRUE(setModificationDate(folder / "100-7.json", now - std::chrono::seconds(20)));
    SecureFile::writeAtomically(folder / ".crash-9.tmp", fernlatch::toBytes("half"));
    fs::create_directory(folder / "folder.json");

    CrashDiagnostics diagnostics(folder, Config{});
    const auto payloads = diagnostics.pastPayloads();
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_EQ(payloads[0].crashDiagnostics, std::vector<fernlatch::Bytes>{fernlatch::toBytes("older")});
    EXPECT_EQ(payloads[0].end, now - std::chrono::seconds(20));
    EXPECT_EQ(payloads[1].crashDiagnostics, std::vector<fernlatch::Bytes>{fernlatch::toBytes("newer")});

    diagnostics.discardPastPayloads();
    EXPECT_EQ(fernlatch::testing::entriesOf(folder), (std::set<std::string>{".crash-9.tmp", "folder.json"}));
}

}  // namespace
}  // namespace ostrel::reports
