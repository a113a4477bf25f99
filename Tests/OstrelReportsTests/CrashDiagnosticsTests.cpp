/*
 * Crashes real child processes to test CrashDiagnostics end to end. Each test forks, and the child
 * builds a CrashDiagnostics over the pending folder, starts recording so that its signal handler
 * is installed, and then faults or aborts. The parent waits, checks how the child ended and parses
 * the single JSON file it left. It then acts as the next launch by handing that folder to a
 * CrashStore through NextLaunchSource. The store must copy the diagnostic, announce it once with
 * the file's modification date and empty the pending folder. A last test reads a prepared folder
 * directly, to check ordering and the removal of temporaries.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "OstrelReports/CrashDiagnostics.h"
#include "OstrelReports/CrashStore.h"
#include "OstrelReports/FileDates.h"
#include "Platform/SecureFile.h"
#include "Support/FileChecks.h"
#include "Support/Sanitizers.h"
#include "Support/TempHome.h"

namespace ostrel::reports {
namespace {

namespace fs = std::filesystem;
using fernlatch::platform::SecureFile;

// AddressSanitizer's own fault handler, which ours hands a fault back to, ends the process with exit 1.
constexpr bool sanitizerTakesFaults = fernlatch::testing::underSanitizers;

// A PROT_NONE page is mapped but gives no access, so the write raises SIGSEGV with code
// SEGV_ACCERR rather than SEGV_MAPERR.
void writeToProtectedPage() {
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile char*>(page) = 1;
}

void abortNow() {
    std::abort();
}

// Several threads fault on the same page at the same moment: all but the first meet the handler while it
// is still writing.
void faultOnFiveThreads() {
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    std::atomic<int> ready{0};
    auto fault = [page, &ready] {
        // Each thread counts itself in and spins until all five have arrived (four new threads
        // plus the caller), so that their faults land as close together as possible.
        ready.fetch_add(1);
        while (ready.load() < 5) {
        }
        *static_cast<volatile char*>(page) = 1;
    };
    std::vector<std::thread> others;
    for (int i = 0; i < 4; ++i) others.emplace_back(fault);
    fault();
}

// Faults with a frame pointer that points nowhere, so that the unwinder, walking the stack from inside the
// handler, faults in turn. (The program keeps frame pointers: Tests/CMakeLists.txt.)
[[gnu::noinline]] void faultWithBrokenFramePointer() {
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
#if defined(__x86_64__)
    // Overwrites rbp right before the faulting write. A frame-pointer walk started from the
    // handler then follows a pointer that leads to no frame.
    asm volatile("movq $0x10, %%rbp\n\tmovb $1, (%0)" : : "r"(page) : "memory");
#else
    *static_cast<volatile char*>(page) = 1;
#endif
}

// One parameter of FatalSignalTests. label names the test instance, while name, signal and code
// are what the diagnostic must record.
struct Crash {
    const char* label;
    const char* name;
    int signal;
    int code;
    void (*crash)();
};

// Lets gtest print a parameter by its label instead of dumping its bytes.
void PrintTo(const Crash& crash, std::ostream* out) {
    *out << crash.label;
}

// The next launch reads what a crashed run left but records nothing itself, so the handler is only ever
// installed in the children.
class NextLaunchSource : public DiagnosticSource {
public:
    explicit NextLaunchSource(CrashDiagnostics& diagnostics) : diagnostics_(diagnostics) {}
    void startRecording() override {}
    std::vector<DiagnosticPayload> pastPayloads() override { return diagnostics_.pastPayloads(); }
    void discardPastPayloads(const std::vector<std::size_t>& stored) override {
        diagnostics_.discardPastPayloads(stored);
    }

private:
    CrashDiagnostics& diagnostics_;
};

class CrashDiagnosticsTests : public ::testing::Test {
protected:
    CrashDiagnosticsTests() {
        config.appName = "FernLatch";
        config.version = "1.2.3";
        config.build = "45";
    }

    // Runs `crash` in a child that installed the handler; returns the child's wait status.
    int crashInChild(void (*crash)(), pid_t& child) {
        // The child installs the handler and runs crash. It reaches _exit(0) only if the crash did
        // not end it, and expectEndedBy then reports that clean exit as a failure.
        child = ::fork();
        if (child == 0) {
            ::prctl(PR_SET_DUMPABLE, 0);  // no core file for an expected crash
            CrashDiagnostics diagnostics(pending, config);
            diagnostics.startRecording();
            crash();
            ::_exit(0);
        }
        int status = 0;
        // The parent blocks until this child ends; only then does status describe the child.
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        return status;
    }

    void expectEndedBy(int status, int signal) {
        // Under a sanitizer, a fault handed back ends the process with an exit status, so only a
        // clean exit fails. Otherwise the child must die of the same signal, so the handler must
        // let that signal end the process after writing.
        if (sanitizerTakesFaults && signal != SIGABRT) {
            EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
            EXPECT_EQ(WTERMSIG(status), signal);
        }
    }

    // The one diagnostic the child left, parsed; fails the test when the folder holds anything else.
    nlohmann::json leftDiagnostic(pid_t child, fs::path& file) {
        // Exactly one entry also shows that the five-thread case wrote a single diagnostic and
        // left no temporary behind.
        const auto left = fernlatch::testing::entriesOf(pending);
        EXPECT_EQ(left.size(), 1u) << ::testing::PrintToString(left);
        if (left.empty()) return {};
        const std::string name = *left.begin();
        // Names have the form time-pid.json, and the pid suffix ties the file to this child.
        EXPECT_TRUE(name.ends_with("-" + std::to_string(child) + ".json")) << name;
        file = pending / name;
        const fernlatch::Bytes content = SecureFile::readAll(file);
        // Parsing without exceptions turns a truncated or malformed file into a discarded value
        // instead of throwing. The handler-fault test catches that with is_object.
        return nlohmann::json::parse(content.begin(), content.end(), nullptr, false);
    }

    fernlatch::testing::TempHome home;
    fs::path pending = home.dataHome() / "Reports" / "diagnostics";
    fs::path stored = home.dataHome() / "Reports" / "crashes";
    Config config;
};

class FatalSignalTests : public CrashDiagnosticsTests, public ::testing::WithParamInterface<Crash> {};

TEST_P(FatalSignalTests, ACrashLeavesADiagnosticThatTheNextLaunchStoresAndAnnouncesOnce) {
    pid_t child = 0;
    expectEndedBy(crashInChild(GetParam().crash, child), GetParam().signal);

    fs::path file;
    const nlohmann::json diagnostic = leftDiagnostic(child, file);
    ASSERT_FALSE(file.empty());
    const std::string name = file.filename().string();
    EXPECT_EQ(fernlatch::testing::modeOf(file), 0600u);
    EXPECT_EQ(fernlatch::testing::modeOf(pending), 0700u);

    const fernlatch::Bytes content = SecureFile::readAll(file);
    EXPECT_EQ(diagnostic["app"], "FernLatch");
    EXPECT_EQ(diagnostic["version"], "1.2.3");
    EXPECT_EQ(diagnostic["build"], "45");
    EXPECT_EQ(diagnostic["os"], Config::osVersion());
    EXPECT_EQ(diagnostic["pid"], child);
    EXPECT_EQ(diagnostic["signal"], GetParam().signal);
    EXPECT_EQ(diagnostic["signalName"], GetParam().name);
    EXPECT_EQ(diagnostic["code"], GetParam().code);
    EXPECT_FALSE(diagnostic.contains("handlerFault"));
    // The name must rebuild exactly from the recorded time and pid, so the file is named after the
    // same time value it stores inside.
    EXPECT_EQ(std::to_string(diagnostic["time"].get<long long>()) + "-" + std::to_string(child) + ".json", name);
    ASSERT_TRUE(diagnostic["frames"].is_array());
    ASSERT_FALSE(diagnostic["frames"].empty());
    bool testProgramFrame = false;
    // Every frame carries a hex address. A frame resolved to an image also carries a hex offset,
    // and at least one such frame must lie in this test program, which shows that the walk reached
    // the crashing code.
    for (const auto& frame : diagnostic["frames"]) {
        ASSERT_TRUE(frame["address"].get<std::string>().starts_with("0x"));
        if (frame.contains("image")) {
            EXPECT_TRUE(frame["offset"].get<std::string>().starts_with("0x"));
            testProgramFrame |= frame["image"].get<std::string>().ends_with("/OstrelReportsTests");
        }
    }
    EXPECT_TRUE(testProgramFrame) << diagnostic["frames"].dump();

    // The date to announce is the pending file's modification date, read before the store takes
    // the file away.
    const auto crashTime = modificationDate(file);
    ASSERT_TRUE(crashTime);
    CrashDiagnostics diagnostics(pending, config);
    NextLaunchSource source(diagnostics);
    CrashStore store(stored, source);
    std::vector<CrashStore::Date> announced;
    // start takes the past payloads through the source, stores them and calls back once with the
    // newest date.
    store.start([&announced](CrashStore::Date newest) { announced.push_back(newest); });
    EXPECT_EQ(announced, std::vector<CrashStore::Date>{*crashTime});
    ASSERT_EQ(store.all().size(), 1u);
    EXPECT_EQ(SecureFile::readAll(store.all()[0].file), content);
    EXPECT_TRUE(fernlatch::testing::entriesOf(pending).empty());

    // A second store over the same folders finds nothing pending and the crash already stored, so
    // nothing more is announced.
    CrashStore nextStore(stored, source);
    nextStore.start([&announced](CrashStore::Date newest) { announced.push_back(newest); });
    EXPECT_EQ(announced.size(), 1u);
    EXPECT_EQ(nextStore.all().size(), 1u);
}

// The five-thread case must produce the same record as a single fault: one file with SIGSEGV and
// SEGV_ACCERR.
INSTANTIATE_TEST_SUITE_P(Crashes, FatalSignalTests,
                         ::testing::Values(Crash{"SIGSEGV", "SIGSEGV", SIGSEGV, SEGV_ACCERR, writeToProtectedPage},
                                           Crash{"SIGABRT", "SIGABRT", SIGABRT, SI_TKILL, abortNow},
                                           Crash{"SIGSEGVOnFiveThreadsAtOnce", "SIGSEGV", SIGSEGV, SEGV_ACCERR,
                                                 faultOnFiveThreads}),
                         [](const auto& test) { return std::string(test.param.label); });

TEST_F(CrashDiagnosticsTests, AFaultInsideTheHandlerStoresWhatWasWrittenSoFar) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "the broken frame pointer is set up for x86-64";
#endif
    if (sanitizerTakesFaults) GTEST_SKIP() << "the sanitizer takes the fault first";
    pid_t child = 0;
    expectEndedBy(crashInChild(faultWithBrokenFramePointer, child), SIGSEGV);

    fs::path file;
    const nlohmann::json diagnostic = leftDiagnostic(child, file);
    ASSERT_TRUE(diagnostic.is_object()) << diagnostic.dump();
    EXPECT_EQ(diagnostic["app"], "FernLatch");
    EXPECT_EQ(diagnostic["pid"], child);
    EXPECT_EQ(diagnostic["signal"], SIGSEGV);
    // handlerFault records the signal that hit the handler itself. The fields written before the
    // unwinder faulted are still there, and frames must still be a closed array.
    EXPECT_EQ(diagnostic["handlerFault"], SIGSEGV);
    EXPECT_TRUE(diagnostic["frames"].is_array());

    CrashDiagnostics diagnostics(pending, config);
    NextLaunchSource source(diagnostics);
    CrashStore store(stored, source);
    // Even this partial diagnostic is stored, and its pending file is removed.
    store.start([](CrashStore::Date) {});
    EXPECT_EQ(store.all().size(), 1u);
    EXPECT_TRUE(fernlatch::testing::entriesOf(pending).empty());
}

TEST(CrashDiagnosticsReadingTests, OnlyJsonFilesAreHandedOverOldestFirstAndStrayTemporariesGo) {
    fernlatch::testing::TempHome home;
    const fs::path folder = home.dataHome() / "diagnostics";
    // Floored to whole seconds, so the comparison with the read-back date does not depend on
    // sub-second precision.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    SecureFile::writeAtomically(folder / "200-7.json", fernlatch::toBytes("newer"));
    ASSERT_TRUE(setModificationDate(folder / "200-7.json", now - std::chrono::seconds(10)));
    // Written after the newer file, so the expected order cannot come from the order of writing.
    SecureFile::writeAtomically(folder / "100-7.json", fernlatch::toBytes("older"));
    ASSERT_TRUE(setModificationDate(folder / "100-7.json", now - std::chrono::seconds(20)));
    // A child that has exited and been reaped gives a pid for the stray temporary. The parent of
    // this test process gives the pid of a living process.
    pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const std::string strayTemporary = ".crash-" + std::to_string(ended) + ".tmp";
    const std::string livingTemporary = ".crash-" + std::to_string(::getppid()) + ".tmp";
    SecureFile::writeAtomically(folder / strayTemporary, fernlatch::toBytes("half"));
    SecureFile::writeAtomically(folder / livingTemporary, fernlatch::toBytes("being written"));
    // A directory with a .json name must be neither handed over nor removed.
    fs::create_directory(folder / "folder.json");

    CrashDiagnostics diagnostics(folder, Config{});
    // Only the two regular .json files come back, oldest first. Each is one payload holding one
    // diagnostic, with its modification date as end.
    const auto payloads = diagnostics.pastPayloads();
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_EQ(payloads[0].crashDiagnostics, std::vector<fernlatch::Bytes>{fernlatch::toBytes("older")});
    EXPECT_EQ(payloads[0].end, now - std::chrono::seconds(20));
    EXPECT_EQ(payloads[1].crashDiagnostics, std::vector<fernlatch::Bytes>{fernlatch::toBytes("newer")});

    // Discarding indices 0 and 1 removes both diagnostics. By this point the ended process's
    // temporary is gone, while the living process's temporary and the directory remain.
    diagnostics.discardPastPayloads({0, 1});
    EXPECT_EQ(fernlatch::testing::entriesOf(folder), (std::set<std::string>{livingTemporary, "folder.json"}));
}

}  // namespace
}  // namespace ostrel::reports
