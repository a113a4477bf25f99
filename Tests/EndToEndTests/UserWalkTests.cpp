// The whole program as a user meets it. This build tree is installed into a temporary home as the README
// installs it, and the installed tray program is started from its desktop entry in a desktop session of
// the test's own: the test's X server, a private session bus with a panel's tray, a notification server and
// a file manager played by the test, and the pairing namespace as the local network. A simulated phone
// pairs by reading the QR code off the screen, and the walk goes on as a user's first day would. The user
// presses a key or types only once the control it is meant for has the keyboard focus, and clicks a
// control where it is, both as a screen reader tells them (the program serves its accessible objects, as
// on a desktop where one runs); screenshots wait until the window is painted in the appearance they show.
// Each step is one test, run in order in one process; a step that needs an earlier one which did not pass
// is skipped and says which. Screenshots of what the steps show, in the light and the dark appearance, are
// kept under <build>/Tests/e2e/. At the end nothing of the run may be left outside the temporary home,
// and the program's own files must be private (0600 in 0700 folders).
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "EndToEndTests/InstalledProgram.h"
#include "EndToEndTests/PairingNetwork.h"
#include "EndToEndTests/Screen.h"
#include "EndToEndTests/WriteWatch.h"
#include "Platform/Base64.h"
#include "Platform/Paths.h"
#include "Platform/SecureFile.h"
#include "Support/FileChecks.h"
#include "SupportCore/PhonePairing.h"
#include "SupportCore/PhoneSender.h"
#include "SupportCore/SimulatedPhone.h"
#include "SupportQt/AccessibilityBus.h"
#include "SupportQt/DesktopSession.h"
#include "SupportQt/FakeNotificationServer.h"
#include "SupportQt/FakeSettingsPortal.h"
#include "SupportQt/FakeTrayHost.h"
#include "SupportQt/Waiting.h"
#include "SupportQt/X11Input.h"
#include "SupportQt/X11Windows.h"

namespace fernlatch::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

const QString programName = QStringLiteral("FernLatch");
const QString welcomeTitle = QStringLiteral("Welcome to FernLatch");
const QString settingsTitle = QStringLiteral("FernLatch Settings");
// The popover's window, and the settings window's alerts, are titled with the program's name.
const QString popoverTitle = programName;
const QString alertTitle = programName;
const QString pickerTitle = QStringLiteral("Send to Pixel 8/Work");
const QString button = QStringLiteral("push button");
const QString textField = QStringLiteral("text");
// Where the user clicks the tray icon: the top right of the screen, where panels keep their trays.
const QPoint popoverPlace(1100, 8);
// The settings portal's colour schemes.
constexpr uint darkScheme = 1;
constexpr uint lightScheme = 2;

// Every entry below `folder` that is not private to the user: folders must be 0700, files 0600, and
// nothing else belongs there. Each as "<path> <mode>".
std::vector<std::string> notPrivate(const fs::path& folder) {
    std::vector<std::string> found;
    if (!fs::exists(folder)) return found;
    auto report = [&](const fs::path& path, const char* what) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(modeOf(path)));
        found.push_back(path.string() + " " + mode + what);
    };
    if (modeOf(folder) != 0700) report(folder, "");
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const fs::file_status status = entry.symlink_status();
        if (fs::is_directory(status)) {
            if (modeOf(entry.path()) != 0700) report(entry.path(), "");
        } else if (fs::is_regular_file(status)) {
            if (modeOf(entry.path()) != 0600) report(entry.path(), "");
        } else {
            report(entry.path(), " (not a file or folder)");
        }
    }
    return found;
}

// Runs a blocking step of the phone on a thread of its own while this thread's event loop goes on, so
// that the session's services, which the test plays, answer the program meanwhile.
template <class Step>
auto whileServing(Step step) {
    auto result = std::async(std::launch::async, std::move(step));
    if (!waitUntil([&] { return result.wait_for(0s) == std::future_status::ready; })) {
        throw std::runtime_error("the phone's step did not end");
    }
    return result.get();
}

// A small photo, as the phone's camera roll would hold one.
Bytes photoBytes() {
    QImage image(320, 240, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor(0x3b, 0x82, 0xc4));
    painter.fillRect(QRect(0, 160, 320, 80), QColor(0xe9, 0xd8, 0xa6));
    painter.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return Bytes(jpeg.begin(), jpeg.end());
}

// Puts a folder first among the session's shared data folders ($XDG_DATA_DIRS) for its life. The walk's
// home keeps the user's own data in a folder of its own, so the installed entries under ~/.local/share are
// found there, as a session finds them.
class SharedDataFolder {
public:
    explicit SharedDataFolder(const fs::path& folder) {
        const char* current = std::getenv("XDG_DATA_DIRS");
        if (current != nullptr) saved_ = current;
        const std::string rest = saved_ && !saved_->empty() ? *saved_ : "/usr/local/share:/usr/share";
        ::setenv("XDG_DATA_DIRS", (folder.string() + ":" + rest).c_str(), 1);
    }
    ~SharedDataFolder() {
        if (saved_) {
            ::setenv("XDG_DATA_DIRS", saved_->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_DIRS");
        }
    }
    SharedDataFolder(const SharedDataFolder&) = delete;
    SharedDataFolder& operator=(const SharedDataFolder&) = delete;

private:
    std::optional<std::string> saved_;
};

// Has the programs started from here on serve their accessible objects, as on a desktop where a screen
// reader runs; the test's own program, which decided at its start, is left alone.
class AccessibilityOn {
public:
    AccessibilityOn() { ::setenv(AccessibilityBus::alwaysOnVariable, "1", 1); }
    ~AccessibilityOn() { ::unsetenv(AccessibilityBus::alwaysOnVariable); }
    AccessibilityOn(const AccessibilityOn&) = delete;
    AccessibilityOn& operator=(const AccessibilityOn&) = delete;
};

// What the walk shares from step to step: the session, the installed program and the phone.
struct World {
    World()
        : installed(FERNLATCH_CMAKE, FERNLATCH_BUILD_TREE, session.home().home() / ".local"),
          writes(session.home().root()) {}

    // The program's folders as it finds them in the session's environment, which is this process's while
    // the session lasts (AppFolders::fromEnvironment() is made of the same calls).
    fs::path dataFolder() const { return platform::applicationSupportDir(); }
    fs::path configFolder() const { return platform::configDir(); }
    fs::path appGroup() const { return platform::appGroupDir().value(); }
    fs::path reports() const { return session.home().dataHome() / "com.pellwick.fernlatch"; }
    fs::path receiveFolder() const { return session.home().home() / "Downloads" / "FernLatch"; }
    // The paired phones' records in the program's peer file.
    json peers() const {
        const fs::path file = dataFolder() / "peer.json";
        return fs::exists(file) ? json::parse(asText(platform::SecureFile::readAll(file))).at("peers") : json::array();
    }
    // The phones in the list the program keeps for the share helper, by the names it shows.
    std::vector<std::string> sharedPhoneNames() const {
        std::vector<std::string> names;
        const fs::path file = appGroup() / "peers.json";
        if (!fs::exists(file)) return names;
        for (const json& entry : json::parse(asText(platform::SecureFile::readAll(file)))) {
            names.push_back(entry["hostname"]);
        }
        return names;
    }
    // The content of the program's state files that exist, by name.
    std::map<std::string, std::string> stateFiles() const {
        std::map<std::string, std::string> files;
        for (const fs::path& file :
             {configFolder() / "defaults.json", dataFolder() / "peer.json", dataFolder() / "noise_static.bin",
              dataFolder() / "clips.json", dataFolder() / "clips.journal", dataFolder() / "recent-files.json",
              appGroup() / "peers.json"}) {
            if (fs::exists(file)) files[file.filename().string()] = asText(platform::SecureFile::readAll(file));
        }
        return files;
    }
    json defaults() const {
        const fs::path file = configFolder() / "defaults.json";
        return fs::exists(file) ? json::parse(asText(platform::SecureFile::readAll(file))) : json::object();
    }

    // Inside first: everything made after it is in the pairing namespace.
    PairingNetwork network;
    DesktopSession session;
    QString bus = QString::fromStdString(session.busAddress());
    FakeNotificationServer& notifications = session.notifications();
    FakeTrayHost tray{bus};
    FakeSettingsPortal portal{bus, QVariant(lightScheme), true};
    // Where the user's keys go, as a screen reader tells it.
    AccessibilityBus accessibility;
    AccessibilityOn accessibilityOn;
    InstalledProgram installed;
    SharedDataFolder installedData{installed.prefix() / "share"};
    WriteWatch writes;
    Screen screen{FERNLATCH_E2E_ARTEFACTS};
    X11Windows windows;
    SimulatedPhone phone;
    // This computer as the phone learned it from the QR code.
    std::optional<PairingTarget> desktop;

    // The phone as a sender to this computer, at the address and with the key it paired with, on the
    // transfer port every desktop listens on (the QR code's port is the pairing listener's).
    std::unique_ptr<PhoneSender> sender() const {
        constexpr std::uint16_t transferPort = 47819;
        const auto desktopKey = platform::base64Decode(desktop->desktopPubkey);
        return std::make_unique<PhoneSender>(phone.staticKey(), platform::X25519PublicKey::fromRaw(*desktopKey),
                                             transferPort, desktop->host, PairingNetwork::lanAddress);
    }

    // A shown window of the program titled `title`, once it is painted.
    std::optional<X11Windows::Window> painted(const QString& title) {
        const auto window = windows.waitForWindow(title.toStdString());
        if (window && !waitForAppearance(*window, Screen::Appearance::light)) {
            ADD_FAILURE() << "the window " << title.toStdString() << " was never painted";
        }
        return window;
    }

    // The settings window, opened as the user does from the tray icon's menu, once it has painted.
    std::optional<X11Windows::Window> openSettings() {
        if (!tray.triggerMenuItem(QStringLiteral("Settings…"))) return std::nullopt;
        return painted(settingsTitle);
    }

    // Waits until the window is painted in the appearance; false when it is not.
    bool waitForAppearance(X11Windows::Window window, Screen::Appearance appearance) {
        return waitUntil([&] { return screen.shows(screen.geometryOf(window), appearance); });
    }

    // A screenshot of `window` in the desktop's light appearance and one in its dark appearance, which the
    // program follows while it runs, each once the window shows it.
    void saveInBothAppearances(const std::string& name, X11Windows::Window window) {
        screen.save(name + "-light");
        portal.announce(FakeSettingsPortal::appearanceGroup, FakeSettingsPortal::colorSchemeKey, QVariant(darkScheme));
        EXPECT_TRUE(waitForAppearance(window, Screen::Appearance::dark)) << name << ": the window stayed light";
        screen.save(name + "-dark");
        portal.announce(FakeSettingsPortal::appearanceGroup, FakeSettingsPortal::colorSchemeKey, QVariant(lightScheme));
        EXPECT_TRUE(waitForAppearance(window, Screen::Appearance::light)) << name << ": the window stayed dark";
    }

    // Waits until the keyboard focus, where Return and typing go, is on the program's `role` named `name`
    // (of any name when none is given) in its window titled `window`, which is then shown and active.
    ::testing::AssertionResult focusOn(const QString& window, const QString& role,
                                       const std::optional<QString>& name = std::nullopt) const {
        QString seen = QStringLiteral("nothing");
        const bool reached = waitUntil([&] {
            const std::optional<AccessibilityBus::Accessible> program = accessibility.application(programName);
            if (!program) return false;
            for (const AccessibilityBus::Accessible& shown : program->children) {
                const AccessibilityBus::Accessible* focused = shown.withFocus();
                if (focused == nullptr) continue;
                seen = focused->role + ": " + focused->name + " in the window " + shown.name;
                return shown.name == window && focused->role == role && (!name || focused->name == *name);
            }
            return false;
        });
        if (reached) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the keyboard focus is on " << seen.toStdString() << ", not on " << role.toStdString() << " "
               << name.value_or("").toStdString() << " in the window " << window.toStdString();
    }

    // Clicks the middle of the program's `role` named `name` in its window titled `window`, where a screen
    // reader finds it on the screen.
    ::testing::AssertionResult clickOn(const QString& window, const QString& role, const QString& name) {
        QRect where;
        const bool found = waitUntil([&] {
            const std::optional<AccessibilityBus::Accessible> program = accessibility.application(programName);
            if (!program) return false;
            for (const AccessibilityBus::Accessible& shown : program->children) {
                const AccessibilityBus::Accessible* control = shown.name == window ? shown.find(role, name) : nullptr;
                if (control != nullptr) where = accessibility.extents(*control);
                if (!where.isEmpty()) return true;
            }
            return false;
        });
        if (!found) {
            return ::testing::AssertionFailure() << "no " << role.toStdString() << " " << name.toStdString()
                                                 << " on the screen in the window " << window.toStdString();
        }
        screen.click(where.center());
        return ::testing::AssertionSuccess();
    }

    // Steps that passed, by name, for the steps that build on them.
    std::set<std::string> passed;
};

class UserWalk : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        try {
            world = new World;
        } catch (const std::exception& error) {
            setUpFailure = error.what();
        }
    }
    static void TearDownTestSuite() {
        delete world;
        world = nullptr;
    }

    void SetUp() override { ASSERT_NE(world, nullptr) << "the walk's session could not be set up: " << setUpFailure; }
    // Notes the step as passed for later steps when it ended without failure or skip.
    void TearDown() override {
        if (world != nullptr && !HasFailure() && !IsSkipped()) {
            world->passed.insert(::testing::UnitTest::GetInstance()->current_test_info()->name());
        }
    }

    // A later step needs an earlier one; it is skipped when that one did not pass.
#define REQUIRE_STEP(step)                                                           \
    do {                                                                             \
        if (!world->passed.contains(#step)) GTEST_SKIP() << "needs the step " #step; \
    } while (false)

    static World* world;
    static std::string setUpFailure;
};

World* UserWalk::world = nullptr;
std::string UserWalk::setUpFailure;

TEST_F(UserWalk, TheInstallPutsTheProgramsInAFolderOfTheirVersionWithLinksAndEntries) {
    const fs::path prefix = world->installed.prefix();
    const fs::path version = prefix / "lib" / "fernlatch" / FERNLATCH_VERSION;
    for (const char* program : {"fernlatch", "fernlatch-share"}) {
        const fs::path link = prefix / "bin" / program;
        ASSERT_TRUE(fs::is_symlink(link)) << link;
        EXPECT_EQ(fs::read_symlink(link), fs::path("../lib/fernlatch") / FERNLATCH_VERSION / program);
        EXPECT_TRUE(fs::equivalent(link, version / program)) << link;
        EXPECT_EQ(modeOf(version / program) & 0111, 0111) << program << " is not executable";
    }
    EXPECT_EQ(world->installed.commandOf(InstalledProgram::trayEntry),
              QStringList{QString::fromStdString((prefix / "bin" / "fernlatch").string())});
    EXPECT_EQ(
        world->installed.commandOf(InstalledProgram::shareEntry, {"/tmp/a b.txt"}),
        (QStringList{QString::fromStdString((prefix / "bin" / "fernlatch-share").string()), "file:///tmp/a%20b.txt"}));
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/icons/hicolor/scalable/apps/com.pellwick.fernlatch.svg"));
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/icons/hicolor/symbolic/apps/com.pellwick.fernlatch-symbolic.svg"));
}

TEST_F(UserWalk, TheFirstStartOpensTheWelcomeWindow) {
    world->installed.start();
    const auto welcome = world->painted(welcomeTitle);
    ASSERT_TRUE(welcome) << "no window titled \"" << welcomeTitle.toStdString() << "\"";
    world->saveInBothAppearances("welcome-first-start", *welcome);
    EXPECT_TRUE(world->installed.running());
}

// The file managers offer the share helper in their own menus, which the program writes at its start for
// the installed entry; no entry names a type, so opening a file of any type never starts the helper.
TEST_F(UserWalk, TheFileManagersMenusOfferTheShareHelperAndNoFileOpensWithIt) {
    REQUIRE_STEP(TheFirstStartOpensTheWelcomeWindow);
    World& w = *world;
    const std::string helper = (w.installed.prefix() / "bin" / "fernlatch-share").string();
    for (const char* menu : {"nautilus/scripts/Send with FernLatch", "kio/servicemenus/fernlatch-share.desktop",
                             "nemo/actions/fernlatch-share.nemo_action", "Thunar/sendto/fernlatch-share.desktop"}) {
        const fs::path file = w.session.home().dataHome() / menu;
        ASSERT_TRUE(waitUntil([&] { return fs::exists(file); })) << "no " << menu;
        EXPECT_NE(asText(platform::SecureFile::readAll(file)).find(helper), std::string_view::npos) << menu;
    }
    for (const char* type : {"image/jpeg", "application/pdf", "text/plain", "video/mp4", "application/octet-stream"}) {
        QProcess gio;
        gio.setProcessChannelMode(QProcess::MergedChannels);
        gio.start("gio", {"mime", type});
        ASSERT_TRUE(gio.waitForFinished(waitMs)) << "gio mime did not run: " << gio.errorString().toStdString();
        EXPECT_FALSE(gio.readAll().contains(QByteArray::fromStdString(InstalledProgram::shareEntry))) << type;
    }
}

TEST_F(UserWalk, TheTrayIconIsInThePanelWithItsMenu) {
    REQUIRE_STEP(TheFirstStartOpensTheWelcomeWindow);
    World& w = *world;
    ASSERT_TRUE(w.tray.waitForItem()) << "the program put no icon in the panel's tray";
    EXPECT_EQ(w.tray.itemProperty(QStringLiteral("Title")).toString(), "FernLatch");
    EXPECT_EQ(w.tray.menuLabels(), (QStringList{"Settings…", "Report a Problem…", "-", "Quit FernLatch"}));
}

TEST_F(UserWalk, ThePhonePairsThroughTheQrCodeOnTheScreen) {
    REQUIRE_STEP(TheFirstStartOpensTheWelcomeWindow);
    World& w = *world;
    const auto welcome = w.windows.waitForWindow(welcomeTitle.toStdString());
    ASSERT_TRUE(welcome);
    // The user reads the intro and the step about the phone app, and goes on with Return each time.
    typeKeys({"windowfocus", "--sync", QString::number(*welcome)});
    ASSERT_TRUE(w.focusOn(welcomeTitle, button, QStringLiteral("Get started")));
    pressKeys(QStringLiteral("Return"));
    ASSERT_TRUE(w.focusOn(welcomeTitle, button, QStringLiteral("Continue")));
    w.screen.save("welcome-get-the-app");
    pressKeys(QStringLiteral("Return"));

    // The phone's camera reads the pairing code off the screen (the step before showed the app's
    // address as a code of its own, which is no pairing).
    std::optional<PhonePairing> pairing;
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<RgbaImage> shot = w.screen.qrCode();
        if (!shot) return false;
        try {
            pairing.emplace(PhonePairing::fromQrImage(*shot, w.phone.staticKey(), w.phone.port()));
        } catch (const std::exception&) {
            return false;
        }
        return true;
    })) << "no pairing QR code on the screen";
    w.saveInBothAppearances("welcome-pair-your-phone", *welcome);
    EXPECT_EQ(pairing->target().host, PairingNetwork::lanAddress);
    EXPECT_EQ(pairing->target().port, 47818);  // the pairing listener's own, beside the receive service's
    // The advertisement for a phone that types the code instead is on the network meanwhile.
    const auto adverts =
        w.network.mdns().waitFor("_fernlatch-pair._tcp", [](const auto& seen) { return !seen.empty(); });
    ASSERT_EQ(adverts.size(), 1u);
    EXPECT_EQ(adverts[0].txt.at("pk"), pairing->target().desktopPubkey);
    EXPECT_EQ(adverts[0].txt.at("ip"), PairingNetwork::lanAddress);

    EXPECT_EQ(whileServing([&] { return pairing->sendIntroduction(); }), Bytes{}) << "the desktop wrote to the phone";
    // The advertisement, which carries the pairing secret, is gone once the phone has answered.
    EXPECT_TRUE(
        w.network.mdns().waitFor("_fernlatch-pair._tcp", [](const auto& seen) { return seen.empty(); }).empty());
    // The user sees the same four digits on both screens and says so.
    ASSERT_TRUE(w.focusOn(welcomeTitle, button, QStringLiteral("They match")));
    w.saveInBothAppearances("welcome-compare-codes", *welcome);
    EXPECT_EQ(w.peers(), json::array()) << "the phone was stored before the user compared the codes";
    pressKeys(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return w.peers().size() == 1; })) << "the phone was not stored";
    EXPECT_EQ(w.peers()[0]["peer_pubkey"], w.phone.publicKeyBase64());
    EXPECT_EQ(w.peers()[0]["peer_hostname"], "Pixel 8/Work");
    EXPECT_EQ(w.peers()[0]["peer_port"], w.phone.port());
    w.desktop = pairing->target();
    ASSERT_TRUE(w.focusOn(welcomeTitle, button, QStringLiteral("Finish")));
    w.saveInBothAppearances("welcome-paired", *welcome);

    pressKeys(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return !w.windows.isShown(welcomeTitle.toStdString()); })) << "the welcome stayed";
    EXPECT_TRUE(w.defaults().value("fernlatch.welcomeCompleted", false));
}

TEST_F(UserWalk, ThePhoneSendsAFileThatLandsAndIsAnnounced) {
    REQUIRE_STEP(ThePhonePairsThroughTheQrCodeOnTheScreen);
    World& w = *world;
    const Bytes photo = photoBytes();
    const std::size_t notificationsBefore = w.notifications.notifications().size();
    const PhoneSender::FileExchange sent = whileServing([&] {
        PhoneSender::FileToSend file("beach.jpg", photo);
        return w.sender()->sendFile(file);
    });
    ASSERT_TRUE(sent.resume) << "the desktop did not take the file";
    EXPECT_EQ(sent.resume->accepted_offset, 0);
    EXPECT_TRUE(sent.endedByDesktop);

    const fs::path landed = w.receiveFolder() / "beach.jpg";
    ASSERT_TRUE(waitUntil([&] { return fs::exists(landed); })) << landed << " did not land";
    EXPECT_EQ(platform::SecureFile::readAll(landed), photo);
    EXPECT_EQ(modeOf(landed), 0644);
    ASSERT_TRUE(w.notifications.waitForNotifications(notificationsBefore + 1));
    const FakeNotificationServer::Notification& shown = w.notifications.notifications().back();
    EXPECT_EQ(shown.summary, "beach.jpg from Pixel 8/Work");
    EXPECT_EQ(shown.appName, "FernLatch");
    // "Open" in the notification opens the picture with the desktop's opener.
    w.notifications.invokeAction(shown.id, QStringLiteral("open"));
    EXPECT_EQ(w.session.xdgOpen().waitForRuns(1), std::vector<FakeXdgOpen::Invocation>{{landed.string()}});
}

TEST_F(UserWalk, ThePhoneSendsClipboardTextThatIsCopiedAndAnnounced) {
    REQUIRE_STEP(ThePhonePairsThroughTheQrCodeOnTheScreen);
    World& w = *world;
    const std::string text = "Meet at the north gate at 7";
    const std::size_t notificationsBefore = w.notifications.notifications().size();
    const auto reply = whileServing([&] { return w.sender()->sendMessage(transport::Clipboard{text}); });
    EXPECT_FALSE(reply) << "the desktop answered the text";

    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::clipboard()->text().toStdString() == text; }))
        << "the text is not on the clipboard";
    ASSERT_TRUE(w.notifications.waitForNotifications(notificationsBefore + 1));
    const FakeNotificationServer::Notification& shown = w.notifications.notifications().back();
    EXPECT_EQ(shown.summary, "Copied from Pixel 8/Work");
    EXPECT_EQ(shown.body.toStdString(), text + "\nOn your clipboard. Press Ctrl+V to paste.");
}

TEST_F(UserWalk, TheUserSendsAFileFromThePopover) {
    REQUIRE_STEP(ThePhonePairsThroughTheQrCodeOnTheScreen);
    World& w = *world;
    // The tray does not say where its icon is, so the popover opens at the pointer, as after a click, and
    // is moved inside the screen.
    w.screen.moveTo(popoverPlace);
    w.tray.activate(popoverPlace.x(), popoverPlace.y());
    const auto popover = w.painted(popoverTitle);
    ASSERT_TRUE(popover) << "the icon opened no popover";
    w.saveInBothAppearances("popover", *popover);

    const fs::path picture = w.session.home().home() / "Pictures" / "harbour.jpg";
    fs::create_directories(picture.parent_path());
    const Bytes content = photoBytes();
    platform::SecureFile::writeAtomically(picture, content);
    const std::size_t sentBefore = w.phone.doneTransfers().size();
    // A click on the drop zone runs the file picker, where the user types the file's path. The program asks
    // the desktop's portal first, whose stand-in here answers only while the test waits so.
    ASSERT_TRUE(w.clickOn(popoverTitle, button, QStringLiteral("Drop files here to send to Pixel 8/Work")));
    ASSERT_TRUE(w.focusOn(pickerTitle, textField)) << "the drop zone opened no file picker to type in";
    typeKeys({"type", "--delay", "5", QString::fromStdString(picture.string())});
    w.screen.save("popover-file-picker");
    pressKeys(QStringLiteral("Return"));

    ASSERT_TRUE(waitUntil([&] { return w.phone.doneTransfers().size() > sentBefore; }))
        << "the phone did not get the file";
    const transport::FileOffer offer = w.phone.offers().back();
    EXPECT_EQ(offer.name, "harbour.jpg");
    EXPECT_EQ(w.phone.fileBytes(offer.transfer_id), content);
    // The popover stayed open under its picker, and shows how the send went.
    EXPECT_TRUE(w.windows.isShown(popoverTitle.toStdString())) << "the popover closed with its file picker";
    w.saveInBothAppearances("popover-sent", *popover);
    pressKeys(QStringLiteral("Escape"));
    EXPECT_TRUE(waitUntil([&] { return !w.windows.isShown(popoverTitle.toStdString()); })) << "the popover stayed";
}

TEST_F(UserWalk, TheUserSendsAFileFromTheShareHelper) {
    REQUIRE_STEP(ThePhonePairsThroughTheQrCodeOnTheScreen);
    World& w = *world;
    // GNOME Files runs the script the program put in its Scripts menu, with the file the user chose.
    const fs::path document = w.session.home().home() / "Documents" / "meeting minutes.pdf";
    fs::create_directories(document.parent_path());
    const Bytes content = toBytes("%PDF-1.4 minutes of the meeting");
    platform::SecureFile::writeAtomically(document, content);
    const std::size_t offersBefore = w.phone.offers().size();
    const InstalledProgram::Run shared = w.installed.share({document});
    EXPECT_EQ(shared.exitCode, 0) << shared.errorOutput;

    ASSERT_TRUE(waitUntil([&] { return w.phone.doneTransfers().size() > offersBefore; }))
        << "the phone did not get the shared file";
    const transport::FileOffer offer = w.phone.offers().back();
    EXPECT_EQ(offer.name, "meeting minutes.pdf");
    EXPECT_EQ(w.phone.fileBytes(offer.transfer_id), content);
    EXPECT_TRUE(fs::exists(document)) << "sharing moved the user's file";
    ASSERT_TRUE(waitUntil([&] { return entriesOf(w.appGroup() / "Outbox").empty(); }))
        << "the sent batch stayed in the outbox";
}

TEST_F(UserWalk, TheUserSendsClipboardTextWithTheHotKey) {
    REQUIRE_STEP(ThePhonePairsThroughTheQrCodeOnTheScreen);
    World& w = *world;
    // The user selects text in another program and presses the hot key, which copies the selection and
    // sends it to the phone.
    const std::string text = "Tickets: row 12, seats 4 and 5";
    SelectingClient editor(QString::fromStdString(text));
    const std::size_t messagesBefore = w.phone.messages().size();
    pressKeys(QStringLiteral("ctrl+alt+c"));
    ASSERT_TRUE(waitUntil([&] { return w.phone.messages().size() > messagesBefore; })) << "the phone got no text";
    EXPECT_EQ(w.phone.messages().back(), TransportMessage{transport::Clipboard{text}});
    EXPECT_EQ(clipboardSeenByAnotherClient().toStdString(), text) << "the selection was not copied";
}

TEST_F(UserWalk, TheUserRenamesThePhoneInSettings) {
    REQUIRE_STEP(ThePhonePairsThroughTheQrCodeOnTheScreen);
    World& w = *world;
    const std::optional<X11Windows::Window> settings = w.openSettings();
    ASSERT_TRUE(settings) << "the tray menu's Settings… opened no window";
    w.saveInBothAppearances("settings-devices", *settings);
    // The Devices page opens on the first phone, whose row shows Rename and Remove.
    ASSERT_TRUE(w.clickOn(settingsTitle, button, QStringLiteral("Rename")));
    ASSERT_TRUE(w.focusOn(alertTitle, textField)) << "Rename asked for no name";
    typeKeys({"type", "--delay", "5", "Work phone"});
    w.screen.save("settings-rename");
    pressKeys(QStringLiteral("Return"));

    // The name is this computer's: the share helper's list shows it, the phone is not told.
    ASSERT_TRUE(waitUntil([&] { return w.sharedPhoneNames() == std::vector<std::string>{"Work phone"}; }))
        << "the share helper's list still names the phone " << w.sharedPhoneNames().front();
    EXPECT_EQ(w.peers()[0]["peer_hostname"], "Pixel 8/Work");
    EXPECT_TRUE(waitUntil([&] { return !w.windows.isShown(alertTitle.toStdString()); })) << "the alert stayed";
    w.screen.save("settings-renamed");
}

TEST_F(UserWalk, QuittingAndStartingAgainKeepsState) {
    REQUIRE_STEP(TheFirstStartOpensTheWelcomeWindow);
    World& w = *world;
    // A welcome that the pairing left open is closed by the user first.
    if (const auto welcome = w.windows.waitForWindow(welcomeTitle.toStdString(), 0ms)) {
        w.windows.closeAsUser(*welcome);
        ASSERT_TRUE(waitUntil([&] { return w.defaults().value("fernlatch.welcomeCompleted", false); }));
    }
    ASSERT_TRUE(w.tray.triggerMenuItem(QStringLiteral("Quit FernLatch")));
    ASSERT_EQ(w.installed.finished(), 0);
    // What the program keeps is what it left when it quit: the phones, their names, the key, the clips and
    // the recent files, the settings and the windows' places.
    const std::map<std::string, std::string> before = w.stateFiles();
    if (w.desktop) {
        for (const char* file : {"peer.json", "noise_static.bin", "recent-files.json", "peers.json"}) {
            EXPECT_TRUE(before.contains(file)) << "after a day's use there is no " << file;
        }
        // New clips are appended to the journal; the history is rewritten whole only now and then.
        EXPECT_TRUE(before.contains("clips.json") || before.contains("clips.journal"))
            << "after a day's use there is no clip history";
    }

    const int shownBefore = w.windows.shownCount();
    w.installed.start();
    // The launch shows its windows in the turn of the program's event loop that puts its icon in the tray;
    // the icon answers the panel in a later turn, once the program has sent the X server what that one asked.
    ASSERT_TRUE(w.tray.waitForItem()) << "the icon is not back in the panel";
    EXPECT_EQ(w.tray.itemProperty(QStringLiteral("Title")).toString(), programName);
    w.screen.save("after-restart");
    EXPECT_EQ(w.windows.shownCount(), shownBefore) << "the second start showed a window";
    EXPECT_TRUE(w.installed.running());
    EXPECT_EQ(w.stateFiles(), before);
}

TEST_F(UserWalk, TheUserRemovesThePhoneInSettingsAndThePhoneIsTold) {
    REQUIRE_STEP(TheUserRenamesThePhoneInSettings);
    World& w = *world;
    const std::optional<X11Windows::Window> settings = w.openSettings();
    ASSERT_TRUE(settings) << "the tray menu's Settings… opened no window";
    const std::size_t messagesBefore = w.phone.messages().size();
    ASSERT_TRUE(w.clickOn(settingsTitle, button, QStringLiteral("Remove")));
    ASSERT_TRUE(w.focusOn(alertTitle, button, QStringLiteral("Remove"))) << "Remove asked nothing";
    w.screen.save("settings-remove");
    pressKeys(QStringLiteral("Return"));

    ASSERT_TRUE(waitUntil([&] { return w.phone.messages().size() > messagesBefore; })) << "the phone was not told";
    EXPECT_EQ(w.phone.messages().back(), TransportMessage{transport::Unpair{}});
    EXPECT_EQ(w.peers(), json::array());
    ASSERT_TRUE(waitUntil([&] { return w.sharedPhoneNames().empty(); }));
    EXPECT_TRUE(waitUntil([&] { return !w.windows.isShown(alertTitle.toStdString()); })) << "the alert stayed";
    w.saveInBothAppearances("settings-no-phones", *settings);
    w.windows.closeAsUser(*settings);
}

TEST_F(UserWalk, NothingIsLeftOutsideTheHomeAndTheProgramsFilesArePrivate) {
    World& w = *world;
    if (w.installed.running()) {
        EXPECT_EQ(w.installed.endSession(), 0);
    }
    EXPECT_EQ(w.writes.leftOutside(), std::vector<std::string>{});
    for (const fs::path& folder : {w.dataFolder(), w.configFolder(), w.appGroup(), w.reports()}) {
        EXPECT_EQ(notPrivate(folder), std::vector<std::string>{}) << folder;
    }
}

}  // namespace
}  // namespace fernlatch::testing
