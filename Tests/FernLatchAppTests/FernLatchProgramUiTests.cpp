// The program itself, started in a desktop session of the test's own (temporary home, private session bus,
// the test's X server) the way a session starts it, and looked at from outside: its files, its windows
// and the other copies of it.
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FernLatchAppTests/AppTesting.h"
#include "FernLatchCore/KeyVault.h"
#include "FernLatchMenu/Models/ClipHistory.h"
#include "FernLatchMenu/Models/ProductTexts.h"
#include "OstrelTests/KitRendering.h"
#include "Platform/SecureFile.h"
#include "Support/ChildProcess.h"
#include "Support/FileChecks.h"
#include "Support/GlLibraries.h"
#include "Support/LoopbackNamespace.h"
#include "Support/SwaySession.h"
#include "SupportCore/PhoneSender.h"
#include "SupportCore/SimulatedPhone.h"
#include "SupportMenu/ProgramHome.h"
#include "SupportQt/AccessibilityBus.h"
#include "SupportQt/DesktopSession.h"
#include "SupportQt/FakeNotificationServer.h"
#include "SupportQt/FakeSettingsPortal.h"
#include "SupportQt/FakeTrayHost.h"
#include "SupportQt/ProgramProcess.h"
#include "SupportQt/Waiting.h"
#include "SupportQt/X11Input.h"
#include "SupportQt/X11Windows.h"

// After the Qt headers, whose names Xlib's macros would replace.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitMs;
using fernlatch::testing::waitUntil;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fernlatch::testing::FakeNotificationServer;
using fernlatch::testing::ProgramProcess;
using fernlatch::testing::SimulatedPhone;
using nlohmann::json;
using testing::phone;

const std::string welcomeTitle(texts::welcomeWindowTitle);

class FernLatchProgramUiTests : public ::testing::Test {
protected:
    json defaults() const { return json::parse(asText(platform::SecureFile::readAll(home_.defaultsFile()))); }

    // The key the program made, read once it is there: making one here would race the program's. Throws
    // when none comes within the tests' wait.
    platform::X25519PublicKey programKey() const {
        const KeyVault keys(home_.folders().support);
        if (!waitUntil([&] { return fs::exists(keys.filePath()); })) {
            throw std::runtime_error("the program made no key");
        }
        return keys.loadOrCreate().publicKey();
    }

    // The phone paired, named Pixel.
    void pairAsPixel(const SimulatedPhone& phone) const {
        PeerRecord record = phone.peerRecord().withHostname("Pixel");
        record.paired_at_epoch_ms = 1;
        PeerStore(home_.folders().support).writeBook({{record}});
    }

    std::set<std::string> defaultsKeys() const {
        const json document = defaults();
        std::set<std::string> keys;
        for (const auto& [key, value] : document.items()) keys.insert(key);
        return keys;
    }

    // The program's environment as a screen reader's user has it: the desktop's accessibility bus on.
    QProcessEnvironment readerEnvironment() const {
        QProcessEnvironment environment = session_.environment();
        environment.insert(QString::fromLatin1(fernlatch::testing::AccessibilityBus::alwaysOnVariable),
                           QStringLiteral("1"));
        return environment;
    }

    // The program listens on its fixed ports in a network of the test's own, which is entered before
    // anything of the session starts.
    fernlatch::testing::LoopbackNamespace network_;
    fernlatch::testing::LoopbackNamespace::Entered inside_{network_};
    fernlatch::testing::DesktopSession session_;
    testing::ProgramHome home_{session_.home()};
    // The session's panel has a tray, as a desktop's has; a program without one says so.
    fernlatch::testing::FakeTrayHost tray_{QString::fromStdString(session_.busAddress())};
};

TEST_F(FernLatchProgramUiTests, ThePairedPhonesAreReadNewestFirstAndListedForTheShareHelper) {
    PeerStore(home_.folders().support)
        .writeBook({{phone("key-1", 300, "First"), phone("key-2", 100, "Second"), phone("key-3", 300, "Third")}});
    ProgramProcess program(FERNLATCH_PROGRAM);
    program.start();
    ASSERT_TRUE(waitUntil([&] { return fs::exists(*home_.folders().appGroup / "peers.json"); }));

    const json listed = json::parse(asText(platform::SecureFile::readAll(*home_.folders().appGroup / "peers.json")));
    std::vector<std::string> names;
    for (const json& entry : listed) names.push_back(entry["hostname"]);
    EXPECT_EQ(names, (std::vector<std::string>{"First", "Third", "Second"}));
    EXPECT_EQ(fernlatch::testing::modeOf(*home_.folders().appGroup / "peers.json"), 0600);
    EXPECT_EQ(fernlatch::testing::modeOf(*home_.folders().appGroup), 0700);

    EXPECT_EQ(program.end(), 0);
    EXPECT_FALSE(fs::exists(home_.defaultsFile())) << "nothing was set, so nothing was written";
}

TEST_F(FernLatchProgramUiTests, AReceiveFolderThatCannotTakeFilesIsToldAndMadeOnceItCan) {
    PeerStore(home_.folders().support).writeBook({{phone("key-1", 1, "Pixel")}});
    const fs::path folder = session_.home().root() / "Received";
    platform::SecureFile::writeAtomically(folder, toBytes("in the way"));
    platform::DefaultsStore(home_.defaultsFile()).setString("fernlatch.saveFolderPath", folder.string());
    ProgramProcess program(FERNLATCH_PROGRAM);
    program.start();

    FakeNotificationServer& server = session_.notifications();
    ASSERT_TRUE(server.waitForNotifications(1));
    EXPECT_EQ(server.notifications()[0].summary, QStringLiteral("Can't save received files"));
    EXPECT_EQ(server.notifications()[0].body, QStringLiteral("A file is in the place of the receive folder."));

    fs::remove(folder);
    EXPECT_TRUE(waitUntil([&] { return fs::is_directory(folder); })) << "the folder was not made";
    EXPECT_EQ(server.notifications().size(), 1U);
    EXPECT_EQ(program.end(), 0);
}

TEST_F(FernLatchProgramUiTests, TheWelcomeOpensOnEveryStartUntilTheUserClosesIt) {
    fernlatch::testing::X11Windows windows;
    {
        ProgramProcess first(FERNLATCH_PROGRAM);
        first.start();
        ASSERT_TRUE(windows.waitForWindow(welcomeTitle));
        EXPECT_FALSE(fs::exists(home_.defaultsFile())) << "the first start wrote settings it only read";
        EXPECT_EQ(first.end(), 0);
        // Logging out is not closing the welcome: only the window's place was kept.
        EXPECT_EQ(defaultsKeys(), std::set<std::string>{"windowFrame.FernLatchWelcome"});
    }
    {
        ProgramProcess second(FERNLATCH_PROGRAM);
        second.start();
        const auto welcome = windows.waitForWindow(welcomeTitle);
        ASSERT_TRUE(welcome);
        windows.closeAsUser(*welcome);
        ASSERT_TRUE(waitUntil([&] { return defaults().value("fernlatch.welcomeCompleted", false); }));
        EXPECT_EQ(defaultsKeys(),
                  (std::set<std::string>{"fernlatch.welcomeCompleted", "windowFrame.FernLatchWelcome"}));
        ASSERT_TRUE(waitUntil([&] { return !windows.isShown(welcomeTitle); }));
        EXPECT_TRUE(second.running()) << "a tray program outlives its last window";
        EXPECT_EQ(second.end(), 0);
    }
    EXPECT_EQ(windows.shownCount(), 2);

    ProgramProcess third(FERNLATCH_PROGRAM);
    third.start();
    // The launch runs in one turn of the program's event loop, so the session's end is handled after it:
    // a window the launch showed would be counted by then.
    EXPECT_EQ(third.end(), 0);
    EXPECT_EQ(windows.shownCount(), 2) << "the third start showed a window";
}

TEST_F(FernLatchProgramUiTests, ASecondCopyEndsTheFirst) {
    PeerStore(home_.folders().support).writeBook({{phone("key-1", 1)}});
    ProgramProcess first(FERNLATCH_PROGRAM);
    first.start();
    ProgramProcess second(FERNLATCH_PROGRAM);
    second.start();

    EXPECT_EQ(first.finished(), 0);
    EXPECT_TRUE(second.running());
    EXPECT_EQ(second.end(), 0);
}

// Options that print, and arguments the program does not take, are answered without a second copy: the
// running one goes on, and no copy claims the session.
TEST_F(FernLatchProgramUiTests, OptionsAndUnknownArgumentsLeaveTheRunningCopyAlone) {
    PeerStore(home_.folders().support).writeBook({{phone("key-1", 1)}});
    ProgramProcess first(FERNLATCH_PROGRAM);
    first.start();
    const int claims = first.claimsSeen();
    const struct {
        QStringList arguments;
        int exitCode;
        const char* out;  // the start of standard output
        const char* err;  // the start of standard error
    } cases[] = {
        {{"--help"}, 0, "Usage: fernlatch [OPTION]\n", ""},
        {{"-h"}, 0, "Usage: fernlatch [OPTION]\n", ""},
        {{"--version"}, 0, "fernlatch (FernLatch) ", ""},
        {{"--bogus"}, 2, "", "fernlatch: unknown option '--bogus'\nUsage: fernlatch [OPTION]\n"},
        {{"--help", "--version"}, 2, "", "fernlatch: option '--help' stands alone\n"},
        {{"--popover", "extra"}, 2, "", "fernlatch: option '--popover' stands alone\nUsage: fernlatch [OPTION]\n"},
        {{"-bogus"}, 2, "", "fernlatch: unknown option '-bogus'\nUsage: fernlatch [OPTION]\n"},
        {{"stray"}, 2, "", "fernlatch: unexpected argument 'stray'\nUsage: fernlatch [OPTION]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ProgramProcess::Run run = ProgramProcess::run(FERNLATCH_PROGRAM, c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.output.starts_with(c.out)) << run.output;
        EXPECT_TRUE(run.errorOutput.starts_with(c.err)) << run.errorOutput;
    }
    EXPECT_TRUE(first.running());
    EXPECT_EQ(first.claimsSeen(), claims);
    EXPECT_EQ(first.end(), 0);
}

TEST_F(FernLatchProgramUiTests, ACrashOfTheLastRunIsToldOnTheDesktopAndAClickOpensTheReportWindow) {
    PeerStore(home_.folders().support).writeBook({{phone("key-1", 1)}});  // no welcome window in the way
    // What the crash handler left when the last run ended.
    const fs::path diagnostics = session_.home().dataHome() / "com.pellwick.fernlatch" / "Reports" / "diagnostics";
    fs::create_directories(diagnostics);
    platform::SecureFile::writeAtomically(diagnostics / "1700000000-4242.json", toBytes(R"({"signal":11})"));

    ProgramProcess program(FERNLATCH_PROGRAM);
    program.start();
    FakeNotificationServer& server = session_.notifications();
    ASSERT_TRUE(server.waitForNotifications(1));
    const FakeNotificationServer::Notification crash = server.notifications()[0];
    EXPECT_EQ(crash.appName, "FernLatch");
    EXPECT_EQ(crash.summary, "FernLatch quit unexpectedly");
    EXPECT_EQ(crash.body, "Click to tell us about it. Nothing is sent until you choose to.");
    EXPECT_EQ(crash.hints.value(QStringLiteral("suppress-sound")), QVariant(true));

    fernlatch::testing::X11Windows windows;
    server.invokeAction(crash.id, QStringLiteral("default"));
    EXPECT_TRUE(windows.waitForWindow("Report a Problem"));
    EXPECT_EQ(program.end(), 0);
}

TEST_F(FernLatchProgramUiTests, AFileSharedWithTheHelperReachesThePhoneThroughTheRunningProgram) {
    fernlatch::testing::SimulatedPhone phone;
    pairAsPixel(phone);
    Bytes content(3 * 1024 * 1024 + 5);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 131 % 251);
    const fs::path report = session_.home().root() / "Documents" / "report.pdf";
    fs::create_directories(report.parent_path());
    platform::SecureFile::writeAtomically(report, content);

    ProgramProcess program(FERNLATCH_PROGRAM);
    program.start();
    // The program lists the phone for the helper at launch.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(*home_.folders().appGroup / "peers.json"); }));

    QProcess share;
    share.setProcessEnvironment(session_.environment());
    share.start(QStringLiteral(FERNLATCH_SHARE_PROGRAM), {QString::fromStdString(report.string())});
    ASSERT_TRUE(share.waitForFinished(waitMs));
    EXPECT_EQ(share.exitCode(), 0) << share.readAllStandardError().toStdString();

    ASSERT_TRUE(waitUntil([&] { return phone.doneTransfers().size() == 1; }));
    const auto offers = phone.offers();
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].name, "report.pdf");
    EXPECT_EQ(phone.fileBytes(offers[0].transfer_id), content);
    // One summary notification, and the batch is gone from the outbox.
    ASSERT_TRUE(session_.notifications().waitForNotifications(1));
    EXPECT_EQ(session_.notifications().notifications()[0].summary.toStdString(), "Sent report.pdf to Pixel");
    ASSERT_TRUE(waitUntil([&] { return fs::is_empty(*home_.folders().appGroup / "Outbox"); }));
    EXPECT_EQ(fs::file_size(report), content.size()) << "the shared original is untouched";
    EXPECT_EQ(program.end(), 0);
}

// A quit as at logout while the phone lands a shared file whose Done is out gives the file a moment: the phone
// lands it meanwhile, the program notes it as sent, and its next start does not send it again.
TEST_F(FernLatchProgramUiTests, AQuitWhileThePhoneLandsASharedFileNotesItAndTheNextStartSendsItNoMore) {
    SimulatedPhone phone;
    // Within the quit's grace.
    phone.setBehaviour(SimulatedPhone::Behaviour::landingFor(500ms));
    pairAsPixel(phone);
    const fs::path photo = session_.home().root() / "Pictures" / "photo.jpg";
    fs::create_directories(photo.parent_path());
    platform::SecureFile::writeAtomically(photo, Bytes(300'000, 0x5a));
    const fs::path outbox = *home_.folders().appGroup / "Outbox";

    {
        ProgramProcess program(FERNLATCH_PROGRAM);
        program.start();
        ASSERT_TRUE(waitUntil([&] { return fs::exists(*home_.folders().appGroup / "peers.json"); }));
        const ProgramProcess::Run shared = ProgramProcess::run(
            FERNLATCH_SHARE_PROGRAM, {QString::fromStdString(photo.string())}, session_.environment());
        ASSERT_EQ(shared.exitCode, 0) << shared.errorOutput;
        ASSERT_TRUE(phone.waitUntil([&] { return phone.doneArrived().size() == 1; }));
        EXPECT_EQ(program.end(), 0) << program.process().readAllStandardError().toStdString();
    }
    EXPECT_EQ(phone.doneTransfers().size(), 1u);

    ProgramProcess again(FERNLATCH_PROGRAM);
    again.start();
    ASSERT_TRUE(waitUntil([&] { return fs::is_empty(outbox); }));
    EXPECT_EQ(phone.offers().size(), 1u) << "the file was not sent again";
    EXPECT_EQ(again.end(), 0);
}

// The phone, connected to the program's receive service and through the handshake; the program opens the
// service some time after it starts, within the wait every other step of these tests has.
std::unique_ptr<fernlatch::testing::PhoneSender> connectedSender(const SimulatedPhone& phone,
                                                                 const platform::X25519PublicKey& desktopKey) {
    const auto deadline = std::chrono::steady_clock::now() + fernlatch::testing::waitLimit;
    for (;;) {
        try {
            auto sender = std::make_unique<fernlatch::testing::PhoneSender>(phone.staticKey(), desktopKey,
                                                                            ReceiverController::transferPort);
            sender->handshake();
            return sender;
        } catch (const std::exception&) {
            if (std::chrono::steady_clock::now() > deadline) throw;
            std::this_thread::sleep_for(20ms);
        }
    }
}

// The partial files (and their sidecars) under `folder`, at any depth.
std::set<std::string> partialsUnder(const fs::path& folder) {
    std::set<std::string> found;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.find(".partial") != std::string::npos) found.insert(name);
    }
    return found;
}

// Quitting while a phone sends a file and the program sends one: the program ends normally every time
// (its engine's threads done before the process's teardown), and both partial files stay for a resume.
TEST_F(FernLatchProgramUiTests, QuittingDuringAReceiveAndASendEndsCleanlyAndKeepsThePartials) {
    SimulatedPhone phone;
    phone.setBehaviour(SimulatedPhone::Behaviour::holdingAfter(1 << 20));
    pairAsPixel(phone);
    const fs::path outgoing = session_.home().root() / "Documents" / "outgoing.bin";
    fs::create_directories(outgoing.parent_path());
    platform::SecureFile::writeAtomically(outgoing, Bytes(8 << 20, 0x33));

    for (int round = 0; round < 6 && !HasFailure(); ++round) {
        SCOPED_TRACE(round);
        const std::size_t offersBefore = phone.offers().size();
        ProgramProcess program(FERNLATCH_PROGRAM);
        program.start();
        ASSERT_TRUE(waitUntil([&] { return fs::exists(*home_.folders().appGroup / "peers.json"); }));
        const auto desktopKey = programKey();

        // The program's send first: the phone's stream, which takes all the time it is given, starts only
        // when the quit is near.
        QProcess share;
        share.setProcessEnvironment(session_.environment());
        share.start(QStringLiteral(FERNLATCH_SHARE_PROGRAM), {QString::fromStdString(outgoing.string())});
        ASSERT_TRUE(share.waitForFinished(waitMs));
        ASSERT_EQ(share.exitCode(), 0) << share.readAllStandardError().toStdString();
        ASSERT_TRUE(waitUntil([&] { return phone.offers().size() > offersBefore; })) << "the program offered no file";

        // The phone streams a large file for as long as the program takes it.
        std::atomic<std::int64_t> streamed{0};
        std::mutex stepLock;
        std::string phoneStep = "connecting";  // where the phone's stream is, for a failure to say
        const auto reached = [&](std::string step) {
            const std::lock_guard guard(stepLock);
            phoneStep = std::move(step);
        };
        const auto step = [&] {
            const std::lock_guard guard(stepLock);
            return phoneStep;
        };
        auto sending = std::async(std::launch::async, [&] {
            try {
                const auto sender = connectedSender(phone, desktopKey);
                reached("offering");
                sender->send(transport::FileOffer{"incoming.bin", std::int64_t{1} << 30, "application/octet-stream",
                                                  "T-quit-" + std::to_string(round)});
                const auto answer = sender->receive();
                const auto* message = answer ? std::get_if<TransportMessage>(&*answer) : nullptr;
                if (message == nullptr || !std::holds_alternative<transport::Resume>(*message)) {
                    reached(message ? "answered " + std::string(transportMessageType(*message))
                                    : "the program ended the connection after the offer");
                    return;
                }
                reached("streaming");
                const Bytes chunk(1 << 20, 0x44);
                for (;;) {
                    sender->sendChunk(chunk);
                    streamed += static_cast<std::int64_t>(chunk.size());
                }
            } catch (const std::exception& error) {
                reached(std::string(streamed > 0 ? "ended while streaming: " : "failed: ") + error.what());
            }
        });
        // Both transfers are under way.
        ASSERT_TRUE(waitUntil([&] { return streamed > (8 << 20); }))
            << "the phone streamed " << streamed << " bytes (" << step() << ")";

        EXPECT_EQ(program.end(), 0) << program.process().readAllStandardError().toStdString();
        sending.get();
    }
    const auto partials = partialsUnder(session_.home().root());
    EXPECT_TRUE(partials.contains("incoming.bin.partial")) << ::testing::PrintToString(partials);
    EXPECT_TRUE(partials.contains("incoming.bin.partial.meta.json")) << ::testing::PrintToString(partials);
}

// The program in its session, with a phone paired.
class FernLatchProgramTrayUiTests : public FernLatchProgramUiTests {
protected:
    FernLatchProgramTrayUiTests() {
        phone_.setBehaviour(SimulatedPhone::Behaviour::replying(SimulatedPhone::MessageReply::close));
        PeerStore(home_.folders().support).writeBook({{phone_.peerRecord()}});
    }

    SimulatedPhone phone_;
};

TEST_F(FernLatchProgramTrayUiTests, TheIconOpensThePopoverShowsTheMenuSendsTheSelectionAndQuits) {
    fernlatch::testing::X11Windows windows;
    ProgramProcess program(FERNLATCH_PROGRAM);
    program.start();
    ASSERT_TRUE(tray_.waitForItem()) << "the program's icon did not appear in the tray";
    EXPECT_EQ(tray_.itemProperty(QStringLiteral("Title")).toString(), QStringLiteral("FernLatch"))
        << "the name the tray shows and reads out";

    tray_.activate();
    ASSERT_TRUE(windows.waitForWindow("FernLatch")) << "no popover";
    tray_.activate();
    ASSERT_TRUE(waitUntil([&] { return !windows.isShown("FernLatch"); })) << "the popover stayed";

    EXPECT_EQ(tray_.menuLabels(), (QStringList{"Settings…", "Report a Problem…", "-", "Quit FernLatch"}))
        << "a build without an update feed has no updater";

    fernlatch::testing::pressKeys(QStringLiteral("ctrl+alt+a"));
    ASSERT_TRUE(windows.waitForWindow("FernLatch")) << "the popover key";
    constexpr int popoverDrawnMs = 100;  // the popover draws before the screen is taken
    QTest::qWait(popoverDrawnMs);
    ASSERT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(
        ostrel::testing::galleryFolder(QStringLiteral("light")) + "/tray-program-popover-screen.png"));
    fernlatch::testing::pressKeys(QStringLiteral("ctrl+alt+a"));
    ASSERT_TRUE(waitUntil([&] { return !windows.isShown("FernLatch"); }));

    {
        fernlatch::testing::SelectingClient editor(QStringLiteral("Meet at 6\nby the fern"));
        fernlatch::testing::pressKeys(QStringLiteral("ctrl+alt+c"));
        ASSERT_TRUE(session_.notifications().waitForNotifications(1));
    }
    EXPECT_EQ(session_.notifications().notifications()[0].summary, QStringLiteral("Sent to simulated-phone"));
    EXPECT_EQ(session_.notifications().notifications()[0].body, QStringLiteral("Meet at 6"));
    ASSERT_TRUE(phone_.waitForFinishedConnections(1));
    const std::vector<TransportMessage> expected = {transport::Clipboard{"Meet at 6\nby the fern", "text/plain"}};
    EXPECT_EQ(phone_.messages(), expected);

    ASSERT_TRUE(tray_.triggerMenuItem(QStringLiteral("Quit FernLatch")));
    EXPECT_EQ(program.finished(), 0);
}

// The tree as a reader is told it, kept beside the gallery: <build>/Tests/gallery/accessibility/<name>.txt.
void keepTree(const fernlatch::testing::AccessibilityBus::Accessible& application, const QString& name) {
    QFile file(ostrel::testing::galleryFolder(QStringLiteral("accessibility")) + "/" + name + ".txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(application.describedLines().join("\n").toUtf8() + "\n");
}

// The names of a list's items, each of which must be a list item.
QStringList itemNames(const fernlatch::testing::AccessibilityBus::Accessible& list) {
    QStringList names;
    for (const auto& item : list.children) {
        EXPECT_EQ(item.role, "list item") << item.name.toStdString();
        names << item.name;
    }
    return names;
}

// The program's control of `role` named `name`, once a reader finds it in the tree.
std::optional<fernlatch::testing::AccessibilityBus::Accessible> waitForControl(
    const fernlatch::testing::AccessibilityBus& accessibility, const QString& role, const QString& name) {
    std::optional<fernlatch::testing::AccessibilityBus::Accessible> found;
    const bool read = waitUntil([&] {
        const auto application = accessibility.application(QStringLiteral("FernLatch"));
        const auto* control = application ? application->find(role, name) : nullptr;
        if (control != nullptr) found = *control;
        return found.has_value();
    });
    EXPECT_TRUE(read) << "no " << role.toStdString() << " " << name.toStdString();
    return found;
}

// Read as a screen reader reads it, from the accessibility registry's root down: the popover that the
// icon opens, with its status, the notice of a text just received over the compose box, its tabs, the
// phone, the lists of files and clips, whose items are named by what they show, and their buttons (named
// with what they act on, and described by their tool tips' plain text).
TEST_F(FernLatchProgramTrayUiTests, TheIconOpensThePopoverThatAScreenReaderReads) {
    const fs::path received = session_.home().home() / "Downloads" / "FernLatch" / "holiday.jpg";
    fs::create_directories(received.parent_path());
    platform::SecureFile::writeAtomically(received, asBytes("picture"));
    ClipHistory::write({Clip{.id = "4b0c64b8-1f0e-4bd4-9a43-2a6f3c1c2d11",
                             .text = "Meet at 6 by the fern",
                             .direction = Clip::Direction::incoming,
                             .peerName = "simulated-phone",
                             .peerPubkey = std::nullopt,
                             .date = currentDate()}},
                       home_.folders().support / "clips.json");
    // The popover opens on the Clips tab, whose rows are made once it shows; the Files tab's are made anyway.
    platform::DefaultsStore(home_.defaultsFile()).setString("fernlatch.popoverTab", "clips");
    fernlatch::testing::AccessibilityBus accessibility;
    fernlatch::testing::X11Windows windows;
    ProgramProcess program(FERNLATCH_PROGRAM, {}, readerEnvironment());
    program.start();
    ASSERT_TRUE(tray_.waitForItem()) << "the program's icon did not appear in the tray";
    {
        const auto sender = connectedSender(phone_, programKey());
        sender->send(transport::Clipboard{"Bring the ladder", "text/plain"});
    }

    tray_.activate();
    ASSERT_TRUE(windows.waitForWindow("FernLatch")) << "no popover";
    // Controls are read with their role; texts by what they say, whatever kind of object shows them.
    const QStringList controls = {"push button: Add a phone",
                                  "push button: Settings",
                                  "push button: simulated-phone, Android, selected",
                                  "push button: Remove simulated-phone",
                                  "push button: Files",
                                  "push button: Clips",
                                  "push button: Show in Folder: holiday.jpg",
                                  "push button: Copy again: Meet at 6 by the fern",
                                  "push button: Copy again: Bring the ladder",
                                  "text: Text to send",
                                  "list: Recent files",
                                  "list: Recent clips"};
    const QStringList texts = {"Ready to receive",
                               "Text from simulated-phone is on your\u00A0clipboard",
                               "Press Ctrl+V to paste it anywhere",
                               "holiday.jpg",
                               "Meet at 6 by the fern",
                               "Bring the ladder"};
    QStringList tree;
    const auto listsAll = [&] {
        const auto application = accessibility.application(QStringLiteral("FernLatch"));
        tree = application ? application->lines() : QStringList();
        const auto says = [&](const QString& text) {
            return std::any_of(tree.begin(), tree.end(),
                               [&](const QString& line) { return line.endsWith(": " + text); });
        };
        // The text just received is marked once the program has put it on the clipboard, which comes after
        // its row.
        const bool marked = std::any_of(tree.begin(), tree.end(), [](const QString& line) {
            return line.startsWith(QStringLiteral("list item: Bring the ladder, On clipboard, "));
        });
        return marked &&
               std::all_of(controls.begin(), controls.end(),
                           [&](const QString& line) { return tree.contains(line); }) &&
               std::all_of(texts.begin(), texts.end(), says);
    };
    EXPECT_TRUE(waitUntil(listsAll)) << tree.join("\n").toStdString();

    const auto application = accessibility.application(QStringLiteral("FernLatch"));
    ASSERT_TRUE(application);
    keepTree(*application, QStringLiteral("popover-clips"));
    // A button's tool tip reaches the reader as the text it shows, not the markup that keeps it plain.
    const auto* add = application->find(QStringLiteral("push button"), QStringLiteral("Add a phone"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(accessibility.description(*add), "Add a phone");
    const auto* files = application->find(QStringLiteral("list"), QStringLiteral("Recent files"));
    const auto* clips = application->find(QStringLiteral("list"), QStringLiteral("Recent clips"));
    ASSERT_NE(files, nullptr);
    ASSERT_NE(clips, nullptr);
    const QStringList fileItems = itemNames(*files);
    ASSERT_EQ(fileItems.size(), 1);
    EXPECT_TRUE(fileItems[0].startsWith("holiday.jpg, Received, 7 bytes, ")) << fileItems[0].toStdString();
    const QStringList clipItems = itemNames(*clips);
    ASSERT_EQ(clipItems.size(), 2);
    EXPECT_TRUE(clipItems[0].startsWith("Bring the ladder, On clipboard, From simulated-phone, "))
        << clipItems[0].toStdString();
    EXPECT_TRUE(clipItems[1].startsWith("Meet at 6 by the fern, From simulated-phone, ")) << clipItems[1].toStdString();
    EXPECT_EQ(clips->children[0].children.size(), 1) << "an item holds its button, not the labels that show it";
    EXPECT_EQ(program.end(), 0);
}

// A send from the share helper while a reader listens: the progress bar is named by its send and reads its
// value, and once the file is sent it is listed under the file that was shared, which stays where it was.
TEST_F(FernLatchProgramUiTests, ASendsProgressIsReadAndTheSharedFileIsListedUnderItsOwnName) {
    SimulatedPhone phone;
    phone.setBehaviour(SimulatedPhone::Behaviour::holdingAfter(1 << 20));
    pairAsPixel(phone);
    const fs::path report = session_.home().root() / "Documents" / "report.pdf";
    fs::create_directories(report.parent_path());
    platform::SecureFile::writeAtomically(report, Bytes(8 << 20, 0x5A));

    fernlatch::testing::AccessibilityBus accessibility;
    fernlatch::testing::X11Windows windows;
    ProgramProcess program(FERNLATCH_PROGRAM, {}, readerEnvironment());
    program.start();
    ASSERT_TRUE(tray_.waitForItem());
    ASSERT_TRUE(waitUntil([&] { return fs::exists(*home_.folders().appGroup / "peers.json"); }));
    QProcess share;
    share.setProcessEnvironment(session_.environment());
    share.start(QStringLiteral(FERNLATCH_SHARE_PROGRAM), {QString::fromStdString(report.string())});
    ASSERT_TRUE(share.waitForFinished(waitMs));
    ASSERT_EQ(share.exitCode(), 0) << share.readAllStandardError().toStdString();
    ASSERT_TRUE(waitUntil([&] { return phone.offers().size() == 1; })) << "the send did not start";

    tray_.activate();
    ASSERT_TRUE(windows.waitForWindow("FernLatch")) << "no popover";
    std::optional<fernlatch::testing::AccessibilityBus::Accessible> application;
    const fernlatch::testing::AccessibilityBus::Accessible* bar = nullptr;
    const auto barShown = [&] {
        application = accessibility.application(QStringLiteral("FernLatch"));
        bar = application ? application->find(QStringLiteral("progress bar")) : nullptr;
        return bar != nullptr && bar->value.has_value();
    };
    ASSERT_TRUE(waitUntil(barShown)) << (application ? application->describedLines().join("\n").toStdString()
                                                     : "no tree");
    keepTree(*application, QStringLiteral("popover-sending"));
    EXPECT_EQ(bar->name, "Sending 1 file to Pixel");
    EXPECT_GE(*bar->value, 0.0);
    EXPECT_LT(*bar->value, 100.0) << "the phone holds the file at 1 MiB of 8";
    // The card's title, the names under way and the caption are labels, read whole; the bar says what is
    // left, as the caption does; the status line says nothing beyond its text.
    const QStringList tree = application->lines();
    EXPECT_TRUE(tree.contains("label: Sending 1 file to Pixel")) << tree.join("\n").toStdString();
    EXPECT_TRUE(tree.contains("label: report.pdf")) << tree.join("\n").toStdString();
    const auto caption = std::find_if(tree.begin(), tree.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("label: 1 of 1 \u00B7 ")) && line.contains(QStringLiteral(" of 8.4 MB"));
    });
    EXPECT_NE(caption, tree.end()) << tree.join("\n").toStdString();
    EXPECT_TRUE(accessibility.description(*bar).startsWith(QStringLiteral("1 of 1 \u00B7 ")))
        << accessibility.description(*bar).toStdString();
    const auto* status = application->find(QStringLiteral("label"), QStringLiteral("Ready to receive"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(accessibility.description(*status), QString());

    phone.release();
    ASSERT_TRUE(waitUntil([&] { return phone.doneTransfers().size() == 1; }));
    QStringList items;
    const auto listed = [&] {
        application = accessibility.application(QStringLiteral("FernLatch"));
        const auto* list =
            application ? application->find(QStringLiteral("list"), QStringLiteral("Recent files")) : nullptr;
        items = list != nullptr ? itemNames(*list) : QStringList();
        return items.size() == 1;
    };
    ASSERT_TRUE(waitUntil(listed)) << items.join("\n").toStdString();
    keepTree(*application, QStringLiteral("popover-sent"));
    EXPECT_TRUE(items[0].startsWith("report.pdf, To Pixel, 8.4 MB, ")) << items[0].toStdString();
    // The list is saved off the main thread, and the batch goes once the send has ended.
    const fs::path recentFile = home_.folders().support / "recent-files.json";
    ASSERT_TRUE(waitUntil([&] { return fs::exists(recentFile); }));
    const json recent = json::parse(asText(platform::SecureFile::readAll(recentFile)));
    ASSERT_EQ(recent.size(), 1U);
    EXPECT_EQ(recent[0]["path"], report.string()) << "the shared file, not its copy, which went with its batch";
    EXPECT_TRUE(waitUntil([&] { return fs::is_empty(*home_.folders().appGroup / "Outbox"); }));
    EXPECT_TRUE(fs::is_regular_file(report));
    EXPECT_EQ(program.end(), 0);
}

// The General page's switches are read as check boxes that tell whether they are on, and the receive
// folder's button says what it chooses.
TEST_F(FernLatchProgramTrayUiTests, TheSettingsSwitchesAreReadAsCheckBoxesThatTellTheirState) {
    fernlatch::testing::AccessibilityBus accessibility;
    fernlatch::testing::X11Windows windows;
    ProgramProcess program(FERNLATCH_PROGRAM, {}, readerEnvironment());
    program.start();
    ASSERT_TRUE(tray_.waitForItem());
    ASSERT_TRUE(tray_.triggerMenuItem(QStringLiteral("Settings…")));
    ASSERT_TRUE(windows.waitForWindow(std::string(texts::settingsWindowTitle)));

    // The window opens on Devices: the reader's user goes to General.
    const auto general = waitForControl(accessibility, QStringLiteral("push button"), QStringLiteral("General"));
    ASSERT_TRUE(general);
    fernlatch::testing::clickAt(accessibility.extents(*general).center());

    // Each switch by its title, and whether it is on.
    const std::vector<std::pair<QString, bool>> switches = {{"Ask before receiving", false},
                                                            {"Copy received text to clipboard", true},
                                                            {"Open at login", false},
                                                            {"Notify when files arrive", true},
                                                            {"Play a sound", true}};
    std::optional<fernlatch::testing::AccessibilityBus::Accessible> application;
    const auto readsAll = [&] {
        application = accessibility.application(QStringLiteral("FernLatch"));
        return application && std::all_of(switches.begin(), switches.end(), [&](const auto& entry) {
                   return application->find(QStringLiteral("check box"), entry.first) != nullptr;
               });
    };
    ASSERT_TRUE(waitUntil(readsAll)) << (application ? application->describedLines().join("\n").toStdString()
                                                     : "no tree");
    keepTree(*application, QStringLiteral("settings-general"));
    for (const auto& [title, on] : switches) {
        EXPECT_EQ(application->find(QStringLiteral("check box"), title)->states.contains("checked"), on)
            << title.toStdString();
    }
    EXPECT_NE(application->find(QStringLiteral("push button"), QStringLiteral("Save received files to FernLatch")),
              nullptr);
    EXPECT_EQ(program.end(), 0);
}

// At 1.5 × a reader's click lands where the tree says a control is: the extents are the screen's pixels.
TEST_F(FernLatchProgramTrayUiTests, AtOneAndAHalfTimesAClickAtAControlsExtentsPressesIt) {
    fernlatch::testing::AccessibilityBus accessibility;
    fernlatch::testing::X11Windows windows;
    QProcessEnvironment environment = readerEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.5"));
    ProgramProcess program(FERNLATCH_PROGRAM, {}, environment);
    program.start();
    ASSERT_TRUE(tray_.waitForItem());
    tray_.activate();
    ASSERT_TRUE(windows.waitForWindow("FernLatch")) << "no popover";

    const auto control = [&](const QString& name) {
        return waitForControl(accessibility, QStringLiteral("push button"), name);
    };
    const auto clips = control(QStringLiteral("Clips"));
    ASSERT_TRUE(clips);
    EXPECT_FALSE(clips->states.contains("selected"));
    const QRect box = accessibility.extents(*clips);
    ASSERT_FALSE(box.isEmpty());
    fernlatch::testing::clickAt(box.center());
    EXPECT_TRUE(waitUntil([&] { return control(QStringLiteral("Clips"))->states.contains("selected"); }))
        << "the click at (" << box.center().x() << ", " << box.center().y() << ") missed the Clips tab";

    const auto settings = control(QStringLiteral("Settings"));
    ASSERT_TRUE(settings);
    fernlatch::testing::clickAt(accessibility.extents(*settings).center());
    EXPECT_TRUE(windows.waitForWindow(std::string(texts::settingsWindowTitle)))
        << "the click missed the Settings button";
    EXPECT_EQ(program.end(), 0);
}

// Writes <build>/Tests/gallery/<appearance>/tray-program-popover.png: the program's popover, opened from
// the icon, on a desktop whose settings portal asks for that appearance.
class FernLatchProgramGalleryUiTests : public FernLatchProgramTrayUiTests,
                                       public ::testing::WithParamInterface<std::pair<const char*, unsigned>> {};

TEST_P(FernLatchProgramGalleryUiTests, ThePopoverOpenedFromTheIcon) {
    const auto& [appearance, scheme] = GetParam();
    fernlatch::testing::FakeSettingsPortal portal(QString::fromStdString(session_.busAddress()), QVariant(scheme),
                                                  true);
    fernlatch::testing::X11Windows windows;
    ProgramProcess program(FERNLATCH_PROGRAM);
    program.start();
    ASSERT_TRUE(tray_.waitForItem());
    QCursor::setPos(8, 8);
    tray_.activate();
    ASSERT_TRUE(windows.waitForWindow("FernLatch"));
    constexpr int popoverDrawnMs = 300;  // the popover draws before the screen is taken
    QTest::qWait(popoverDrawnMs);
    ASSERT_TRUE(
        QGuiApplication::primaryScreen()
            ->grabWindow(0, 0, 0, 380, 640)
            .save(ostrel::testing::galleryFolder(QString::fromLatin1(appearance)) + "/tray-program-popover.png"));
    EXPECT_EQ(program.end(), 0);
}

INSTANTIATE_TEST_SUITE_P(Appearances, FernLatchProgramGalleryUiTests,
                         ::testing::Values(std::pair{"light", 2u}, std::pair{"dark", 1u}),
                         [](const auto& param) { return std::string(param.param.first); });

TEST_F(FernLatchProgramTrayUiTests, AClipboardKeyHeldByAnotherProgramIsToldAsUnavailable) {
    fernlatch::testing::RivalClient rival;
    ASSERT_TRUE(rival.grab(XK_c, ControlMask | Mod1Mask));
    ProgramProcess program(FERNLATCH_PROGRAM);
    program.start();

    ASSERT_TRUE(session_.notifications().waitForNotifications(1));
    EXPECT_EQ(session_.notifications().notifications()[0].summary, QStringLiteral("Shortcut unavailable"));
    EXPECT_EQ(session_.notifications().notifications()[0].body,
              QStringLiteral("Ctrl+Alt+C is used by another app. Pick a different one in Settings › Shortcuts."));
    EXPECT_EQ(program.end(), 0);
}

}  // namespace
}  // namespace fernlatch::menu

namespace fernlatch::menu {
namespace {

// The program in a Wayland session (sway, headless), native unless a fixture below makes it an X client of
// the session's XWayland, with wl-copy and wl-paste as the other programs and the phone paired (so that it
// starts without a window: none of its windows has the focus).
class FernLatchProgramWaylandUiTests : public FernLatchProgramUiTests {
protected:
    void SetUp() override {
        if (!sway_.started()) {
            GTEST_SKIP() << sway_.whyNot();
        }
        phone_.setBehaviour(SimulatedPhone::Behaviour::replying(SimulatedPhone::MessageReply::close));
        PeerStore(home_.folders().support).writeBook({{phone_.peerRecord().withHostname("Pixel")}});
        program_.emplace(FERNLATCH_PROGRAM, QStringList(), programEnvironment());
        program_->start();
        ASSERT_TRUE(waitUntil([&] { return fs::exists(*home_.folders().appGroup / "peers.json"); }));
    }

    void TearDown() override {
        if (program_ && program_->running()) {
            EXPECT_EQ(program_->end(), 0);
        }
    }

    virtual QProcessEnvironment programEnvironment() {
        QProcessEnvironment environment = session_.environment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        return environment;
    }

    // `fernlatch <option>` as the desktop's own shortcut runs it, again while the running copy does not
    // answer yet (it takes commands a little after it claims to be the one); the last exit code.
    int command(const QString& option) {
        int code = -1;
        (void)waitUntil([&] {
            code = ProgramProcess::run(FERNLATCH_PROGRAM, {option}, program_->environment()).exitCode;
            return code == 0;
        });
        return code;
    }

    // The window named `name` in sway's tree (any window of the program when `name` is empty), none while
    // there is none; `floating` tells where it was.
    std::optional<json> swayWindow(const std::string& name, bool& floating) {
        const json tree = json::parse(sway_.run({"swaymsg", "-t", "get_tree", "--raw"}));
        std::optional<json> found;
        std::function<void(const json&, bool)> walk = [&](const json& node, bool inFloating) {
            const bool named = name.empty() ? node.value("pid", json()) == program_->process().processId()
                                            : node.value("name", json()) == name && node.contains("pid");
            if (named) {
                found = node;
                floating = inFloating;
            }
            for (const json& child : node.value("nodes", json::array())) walk(child, inFloating);
            for (const json& child : node.value("floating_nodes", json::array())) walk(child, true);
        };
        walk(tree, false);
        return found;
    }

    fernlatch::testing::SwaySession sway_;
    SimulatedPhone phone_;
    std::optional<ProgramProcess> program_;
};

TEST_F(FernLatchProgramWaylandUiTests, TheClipboardGoesBothWaysWithoutTheFocus) {
    sway_.run({"wl-copy"}, false, "copied a while ago");
    sway_.run({"wl-copy"}, false, "copied just now");
    ASSERT_EQ(command(QStringLiteral("--send-clipboard")), 0);
    ASSERT_TRUE(session_.notifications().waitForNotifications(1));
    EXPECT_EQ(session_.notifications().notifications()[0].summary, QStringLiteral("Sent to Pixel"));
    ASSERT_TRUE(phone_.waitForFinishedConnections(1));
    const std::vector<TransportMessage> expected = {transport::Clipboard{"copied just now", "text/plain"}};
    EXPECT_EQ(phone_.messages(), expected);

    connectedSender(phone_, programKey())->send(transport::Clipboard{"from the phone", "text/plain"});
    ASSERT_TRUE(session_.notifications().waitForNotifications(2));
    EXPECT_EQ(session_.notifications().notifications()[1].body,
              QStringLiteral("from the phone\nOn your clipboard. Press Ctrl+V to paste."));
    EXPECT_EQ(sway_.run({"wl-paste", "--no-newline"}), "from the phone");
    // Windows do not close by themselves: none now, none had the focus before.
    bool floating = false;
    EXPECT_FALSE(swayWindow("", floating).has_value()) << "a window of the program was open and could have the focus";
}

// Painted in software, it loads no GL stack, which Qt's own window decorations would bring.
TEST_F(FernLatchProgramWaylandUiTests, ThePopoverFloatsAtItsOwnSizeWithoutAGlStack) {
    ASSERT_EQ(command(QStringLiteral("--popover")), 0);
    // The tree may show the window before sway has settled where it goes: waited for until it floats.
    bool floating = false;
    std::optional<json> window;
    const bool floated =
        waitUntil([&] { return (window = swayWindow("FernLatch", floating)).has_value() && floating; });
    ASSERT_TRUE(window.has_value()) << "no popover in sway's tree";
    ASSERT_TRUE(floated) << "a tiled popover: " << window->dump();
    EXPECT_LT((*window)["rect"]["width"].get<int>(), 640) << "half the screen or more";
    EXPECT_EQ(fernlatch::testing::glLibrariesMapped(program_->process().processId()), std::vector<std::string>());
}

// The popover, native and as an X client of the session's XWayland, with another app's window (an X client,
// xmessage) behind it: whatever takes the focus from it closes it, as Escape does.
class FernLatchProgramWaylandPopoverUiTests : public FernLatchProgramWaylandUiTests,
                                              public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        if (sway_.started() && sway_.xDisplay().empty()) {
            GTEST_SKIP() << "sway has no XWayland (scripts/bootstrap --tests installs xwayland)";
        }
        FernLatchProgramWaylandUiTests::SetUp();
    }

    QProcessEnvironment programEnvironment() override {
        QProcessEnvironment environment = FernLatchProgramWaylandUiTests::programEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(GetParam()));
        environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(sway_.xDisplay()));
        return environment;
    }

    void swaymsg(const std::string& command) { sway_.run({"swaymsg", command}); }
};

TEST_P(FernLatchProgramWaylandPopoverUiTests, ThePopoverClosesOnEscapeAndWhenTheFocusLeavesIt) {
    QProcess otherApp;
    QProcessEnvironment otherEnvironment = session_.environment();
    otherEnvironment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(sway_.xDisplay()));
    otherApp.setProcessEnvironment(otherEnvironment);
    otherApp.start(QStringLiteral("xmessage"),
                   {QStringLiteral("-title"), QStringLiteral("Another app"), QStringLiteral("Another app")});
    bool floating = false;
    ASSERT_TRUE(waitUntil([&] { return swayWindow("Another app", floating).has_value(); }))
        << "xmessage did not come: " << otherApp.readAllStandardError().toStdString();

    // The other app's window fills the screen; the popover floats over its middle.
    const struct {
        const char* what;
        std::function<void()> closeIt;
    } cases[] = {
        {"Escape", [&] { sway_.pressKey("Escape"); }},
        {"a click on the other app's window",
         [&] {
             swaymsg("seat - cursor set 20 20");
             swaymsg("seat - cursor press button1");
             swaymsg("seat - cursor release button1");
         }},
        {"the desktop giving the other app the focus", [&] { swaymsg("[title=\"Another app\"] focus"); }},
        {"another workspace", [&] { swaymsg("workspace 2"); }},
    };
    for (const auto& [what, closeIt] : cases) {
        SCOPED_TRACE(what);
        ASSERT_EQ(command(QStringLiteral("--popover")), 0);
        std::optional<json> popover;
        const bool focused = waitUntil([&] {
            popover = swayWindow("FernLatch", floating);
            return popover.has_value() && (*popover)["focused"] == true && floating;
        });
        ASSERT_TRUE(focused) << "the popover is not in front, floating: " << (popover ? popover->dump() : "none");
        EXPECT_LT((*popover)["rect"]["width"].get<int>(), 640) << "half the screen or more";
        closeIt();
        ASSERT_TRUE(waitUntil([&] { return !swayWindow("FernLatch", floating).has_value(); }))
            << "the popover stayed open";
    }
    otherApp.kill();
    otherApp.waitForFinished();
}

INSTANTIATE_TEST_SUITE_P(, FernLatchProgramWaylandPopoverUiTests, ::testing::Values("wayland", "xcb"),
                         [](const ::testing::TestParamInfo<const char*>& platform) {
                             return std::string(platform.param) == "wayland" ? "Native" : "XWayland";
                         });

// The send key while wl-copy, the phone and another program that owns the clipboard (ClipboardOwner: one
// that never hands its text over, one that holds an image) take the clipboard and the selection in turn.
class FernLatchProgramWaylandKeyUiTests : public FernLatchProgramWaylandUiTests {
protected:
    // Presses the key as the desktop's shortcut does and gives the notice it brought.
    QString press() {
        const std::size_t before = session_.notifications().notifications().size();
        if (command(QStringLiteral("--send-clipboard")) != 0) return QStringLiteral("the key was not taken");
        if (!session_.notifications().waitForNotifications(static_cast<int>(before) + 1)) {
            return QStringLiteral("no notice");
        }
        const auto& shown = session_.notifications().notifications().back();
        return shown.summary + " | " + shown.body;
    }
    bool onClipboard(const std::string& text) {
        return waitUntil([&] { return sway_.run({"wl-paste", "--no-newline"}) == text; });
    }
};

TEST_F(FernLatchProgramWaylandKeyUiTests, TheKeySendsTheNewestTextAndOnlyWhatTheOwnerHandedOver) {
    sway_.run({"wl-copy", "--primary"}, false, "a word");
    sway_.run({"wl-copy"}, false, "a link");
    EXPECT_EQ(press(), QStringLiteral("Sent to Pixel | a link"));
    EXPECT_EQ(sway_.run({"wl-paste", "--no-newline"}), "a link") << "the older selection went over the clipboard";

    sway_.run({"wl-copy", "--primary"}, false, "a newer word");
    EXPECT_EQ(press(), QStringLiteral("Sent to Pixel | a newer word"));
    EXPECT_TRUE(onClipboard("a newer word")) << "the newer selection is not on the clipboard";

    const std::size_t toldBefore = session_.notifications().notifications().size();
    connectedSender(phone_, programKey())->send(transport::Clipboard{"from the phone", "text/plain"});
    ASSERT_TRUE(onClipboard("from the phone"));
    // The phone's text is told too; the key's notice is the one after it.
    ASSERT_TRUE(session_.notifications().waitForNotifications(toldBefore + 1));
    EXPECT_EQ(press(), QStringLiteral("Sent to Pixel | from the phone"));
    EXPECT_EQ(sway_.run({"wl-paste", "--no-newline"}), "from the phone") << "the selection replaced the phone's text";

    ASSERT_TRUE(phone_.waitForFinishedConnections(3));
    const std::vector<TransportMessage> expected = {transport::Clipboard{"a link", "text/plain"},
                                                    transport::Clipboard{"a newer word", "text/plain"},
                                                    transport::Clipboard{"from the phone", "text/plain"}};
    EXPECT_EQ(phone_.messages(), expected);

    {
        fernlatch::testing::ChildProcess hung({FERNLATCH_CLIPBOARD_OWNER, "--wayland", "--hang", "never handed over"});
        EXPECT_EQ(press(),
                  QStringLiteral("Not sent | The app that copied it didn't hand the text over. Try copying again."));
        // Meanwhile the program answers: the popover opens while the owner still hangs.
        ASSERT_EQ(command(QStringLiteral("--popover")), 0);
        bool floating = false;
        EXPECT_TRUE(waitUntil([&] { return swayWindow("FernLatch", floating).has_value(); }));
    }
    {
        fernlatch::testing::ChildProcess image({FERNLATCH_CLIPBOARD_OWNER, "--wayland", "--image", "-"});
        EXPECT_EQ(press(),
                  QStringLiteral("Nothing to send | Your clipboard holds an image, and FernLatch sends only text."));
    }
    EXPECT_EQ(phone_.messages(), expected) << "something was sent for the hung owner or the image";
}

}  // namespace
}  // namespace fernlatch::menu
