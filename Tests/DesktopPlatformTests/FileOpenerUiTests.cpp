/*
 * Exercises FreedesktopFileOpener over a private session bus, with fakes standing in for the
 * xdg-open program and for a file manager on that bus. Opening a path runs xdg-open with that
 * path, made absolute against the working folder, as its one argument. Revealing files sends a
 * single request of file URIs to the file manager. When no file manager answers on the bus, it
 * opens each distinct parent folder through xdg-open instead. Both failures are reported as one
 * log line, which LogCapture collects for comparison.
 */
#include <QDBusConnection>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "DesktopPlatform/FreedesktopFileOpener.h"
#include "Support/FileChecks.h"
#include "Support/LogCapture.h"
#include "Support/PrivateSessionBus.h"
#include "Support/TempHome.h"
#include "SupportQt/BusClient.h"
#include "SupportQt/FakeFileManager.h"
#include "SupportQt/FakeXdgOpen.h"

namespace fernlatch::platform {
namespace {

namespace fs = std::filesystem;
using fernlatch::testing::busClient;
using fernlatch::testing::FakeFileManager;
using fernlatch::testing::FakeXdgOpen;
using fernlatch::testing::LogCapture;
using fernlatch::testing::PathScope;
using fernlatch::testing::PrivateSessionBus;
using fernlatch::testing::TempHome;
using fernlatch::testing::WorkingFolderScope;
using Invocation = FakeXdgOpen::Invocation;

// How long a test gives a request it expects never to come, before it checks that none came.
constexpr int strayRequestMs = 50;

TEST(FileOpenerUiTests, OpensEachPathAsTheOneAbsoluteArgumentOfXdgOpen) {
    TempHome home;
    FakeXdgOpen xdgOpen(home.root());
    WorkingFolderScope here(home.home());  // relative paths are known
    PrivateSessionBus bus;
    FreedesktopFileOpener opener(busClient(bus));

    // The name holds spaces, quotes, a command substitution and backticks; had the path gone
    // through a shell, the substitution would create a file named pwned, which the last two checks
    // look for.
    const fs::path odd = home.root() / "a b;$(touch pwned)'\"`x`.jpg";
    opener.open(odd);
    ASSERT_EQ(xdgOpen.waitForRuns(1), (std::vector<Invocation>{{odd.string()}}));
    // A relative name beginning with a dash comes out joined to the working folder, so xdg-open
    // receives a path and not something that reads as an option.
    opener.open("-rf.jpg");
    ASSERT_EQ(xdgOpen.waitForRuns(2).back(), Invocation{(home.home() / "-rf.jpg").string()});
    // A folder is opened the same way as a file, unchanged because it is already absolute.
    opener.open(home.root());
    ASSERT_EQ(xdgOpen.waitForRuns(3).back(), Invocation{home.root().string()});
    EXPECT_FALSE(fs::exists(home.home() / "pwned")) << "no shell ran";
    EXPECT_FALSE(fs::exists(home.root() / "pwned"));
}

TEST(FileOpenerUiTests, WithoutXdgOpenAnOpenLeavesALogLine) {
    TempHome home;
    PrivateSessionBus bus;
    FreedesktopFileOpener opener(busClient(bus));
    LogCapture log;
    {
        // While the search path points at a folder with no xdg-open in it, the program cannot be
        // started; the block ends before the check so the path is restored.
        PathScope nothingToRun(home.root());
        opener.open(home.root() / "Holiday.jpg");
    }
    // The log names the full path that failed, followed by the reason.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"cannot open " + (home.root() / "Holiday.jpg").string() +
                                                    ": xdg-open could not be started"});
}

TEST(FileOpenerUiTests, RevealsAllFilesInOneFileManagerRequest) {
    TempHome home;
    PrivateSessionBus bus;
    // The fake file manager joins the same private bus the opener talks to, so the reveal request
    // reaches it.
    FakeFileManager fileManager(QString::fromStdString(bus.address()));
    FreedesktopFileOpener opener(busClient(bus));
    const std::string root = home.root().string();

    // The URIs percent-encode what a plain path may hold: the space becomes %20, '#' becomes
    // %231's %23, and each byte of the UTF-8 'Ü' and 'ï' is encoded, as %C3%9C and %C3%AF.
    opener.reveal({home.root() / "run me.sh", home.root() / "page#1.html", home.root() / "Ünïcode.svg"});
    // An empty list must send no request at all; the wait below gives a stray one time to arrive
    // before the count is checked.
    opener.reveal({});
    ASSERT_TRUE(fileManager.waitForShowItems(1));
    EXPECT_EQ(fileManager.shownItems()[0].uris,
              (QStringList{QString::fromStdString("file://" + root + "/run%20me.sh"),
                           QString::fromStdString("file://" + root + "/page%231.html"),
                           QString::fromStdString("file://" + root + "/%C3%9Cn%C3%AFcode.svg")}));
    // The request carries an empty startup id.
    EXPECT_EQ(fileManager.shownItems()[0].startupId, QString());
    QTest::qWait(strayRequestMs);
    EXPECT_EQ(fileManager.shownItems().size(), 1u) << "nothing to reveal asks nothing";
}

TEST(FileOpenerUiTests, WithoutAFileManagerRevealingOpensEachFolderOnce) {
    TempHome home;
    FakeXdgOpen xdgOpen(home.root());
    PrivateSessionBus bus;
    FreedesktopFileOpener opener(busClient(bus));
    LogCapture log;

    const fs::path photos = home.root() / "Photos";
    const fs::path scripts = home.root() / "Scripts";
    // Three files in two folders, with Photos named twice, must start xdg-open only twice.
    opener.reveal({photos / "a.svg", scripts / "run.sh", photos / "b.html"});
    std::vector<Invocation> runs = xdgOpen.waitForRuns(2);
    std::ranges::sort(runs);  // two programs started together may record in either order
    EXPECT_EQ(runs, (std::vector<Invocation>{{photos.string()}, {scripts.string()}}));
    // With no file manager registered on the private bus, the call fails with ServiceUnknown, and
    // that error name is written into the fallback's log line.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"file manager not reachable "
                                                    "(org.freedesktop.DBus.Error.ServiceUnknown), opening the "
                                                    "folders instead"});
    QTest::qWait(strayRequestMs);
    // Asking again after the wait still finds two runs, so Photos was not opened a second time.
    EXPECT_EQ(xdgOpen.waitForRuns(2).size(), 2u);
}

}  // namespace
}  // namespace fernlatch::platform
