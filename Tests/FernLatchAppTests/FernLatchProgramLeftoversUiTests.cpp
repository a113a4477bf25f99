// The program's start clears what interrupted runs left behind: the temporaries of its own writes, the
// batches a share helper left half-staged (being set up or open), and partial files no phone will resume.
#include <QProcessEnvironment>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Support/FileChecks.h"
#include "Support/LoopbackNamespace.h"
#include "SupportMenu/ProgramHome.h"
#include "SupportQt/DesktopSession.h"
#include "SupportQt/ProgramProcess.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitMs;
using fernlatch::testing::waitUntil;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FernLatchProgramLeftoversUiTests : public ::testing::Test {
protected:
    fs::path downloads() const { return session_.home().root() / "downloads"; }
    fs::path received() const { return downloads() / "FernLatch"; }

    // A file holding `content`, last changed `age` ago.
    static fs::path leave(const fs::path& path, std::chrono::hours age, std::string_view content = "left behind") {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << content;
        fs::last_write_time(path, std::chrono::file_clock::now() - age);
        return path;
    }

    // The program listens on its fixed ports in a network of the test's own.
    fernlatch::testing::LoopbackNamespace network_;
    fernlatch::testing::LoopbackNamespace::Entered inside_{network_};
    fernlatch::testing::DesktopSession session_;
    testing::ProgramHome home_{session_.home()};
};

TEST_F(FernLatchProgramLeftoversUiTests, AStartRemovesWhatKilledRunsLeftAndKeepsWhatMayStillBeNeeded) {
    // A sidecar as the receive service writes it beside a partial file.
    constexpr std::string_view sidecar = R"({"advertised_size": 1048576, "peer_pubkey": "", )"
                                         R"("started_at_epoch_ms": 1700000000000, "transfer_id": "t-1"})";
    const fs::path batch = *home_.folders().outbox() / ".3F2504E0-4F89-41D3-9A0C-0305E82C3301";
    leave(batch / "big.mov", 1h);
    fs::last_write_time(batch, std::chrono::file_clock::now() - 1h);
    // A batch a killed helper had opened and was handing over.
    const fs::path open = *home_.folders().outbox() / "9C1A2B3D-4E5F-4061-8273-94A5B6C7D8E9";
    leave(open / "staging.json", 1h,
          R"({"id":"9C1A2B3D-4E5F-4061-8273-94A5B6C7D8E9","createdAtMs":1,"files":["big.mov"]})");
    leave(open / ".incoming" / "big.mov", 1h);
    fs::last_write_time(open, std::chrono::file_clock::now() - 1h);
    const std::vector<fs::path> gone = {
        leave(home_.folders().support / ".clips.json.Ab3xYz", 1h),
        leave(home_.folders().support / ".recent-files.json.q9Zx01", 1h),
        leave(home_.configFolder() / ".defaults.json.AAAAAA", 1h),
        batch,
        open,
        leave(received() / "old.mov.partial", 31 * 24h),
        leave(received() / "old.mov.partial.meta.json", 31 * 24h, sidecar),
    };
    leave(received() / "new.mov.partial", 2 * 24h);
    leave(received() / "new.mov.partial.meta.json", 2 * 24h, sidecar);
    leave(received() / "photo.jpg", 400 * 24h);
    leave(received() / "thesis.partial", 400 * 24h);  // the user's own: no sidecar of ours beside it

    QProcessEnvironment environment = session_.environment();
    environment.insert("XDG_DOWNLOAD_DIR", QString::fromStdString(downloads().string()));
    fernlatch::testing::ProgramProcess program(FERNLATCH_PROGRAM, {}, environment);
    program.start();

    const auto remaining = [&] {
        std::vector<std::string> left;
        for (const fs::path& path : gone) {
            if (fs::exists(path)) left.push_back(path.filename().string());
        }
        return left;
    };
    EXPECT_TRUE(waitUntil([&] { return remaining().empty(); }))
        << "left behind: " << ::testing::PrintToString(remaining());
    EXPECT_EQ(fernlatch::testing::entriesOf(received()),
              (std::set<std::string>{"new.mov.partial", "new.mov.partial.meta.json", "photo.jpg", "thesis.partial"}));

    EXPECT_EQ(program.end(), 0);
}

}  // namespace
}  // namespace fernlatch::menu
