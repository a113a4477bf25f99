// The tray shell in process, on the ui tests' X server and session bus with a panel's tray on it: the icon
// and its menu as the panel shows them, the popover and its keys, the hot keys against other X clients,
// and the clipboard key sending a selection to a simulated phone.
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DesktopPlatform/FreedesktopFileOpener.h"
#include "FernLatchAppTests/AppTesting.h"
#include "FernLatchAppTests/ShownWords.h"
#include "FernLatchMenu/App/PopoverFactory.h"
#include "FernLatchMenu/DesignSystem/Format.h"
#include "FernLatchMenu/DesignSystem/ThumbnailCache.h"
#include "FernLatchMenu/Popover/PopoverView.h"
#include "FernLatchMenu/Services/ClipboardService.h"
#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenu/Services/PopoverModel.h"
#include "FernLatchMenu/Services/X11Pasteboard.h"
#include "FernLatchMenu/Tray/StatusIcon.h"
#include "FernLatchMenu/Tray/StatusTray.h"
#include "OstrelTests/KitRendering.h"
#include "Support/LogCapture.h"
#include "SupportCore/SimulatedPhone.h"
#include "SupportQt/FakeTrayHost.h"
#include "SupportQt/FakeXEmbedTray.h"
#include "SupportQt/Waiting.h"
#include "SupportQt/X11Input.h"

// After the Qt headers, whose names Xlib's macros would replace.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitUntil;

using namespace testing;
using fernlatch::testing::FakeTrayHost;
using fernlatch::testing::pressKeys;
using fernlatch::testing::RivalClient;
using fernlatch::testing::SelectingClient;
using fernlatch::testing::SimulatedPhone;
using fernlatch::testing::typeKeys;
using Message = std::pair<std::string, std::string>;

// The popover's view for these tests: a text field over the program's popover model, and a note of the
// drag counts drop mode gave the model.
struct ContentProbe {
    // Given to the popover inside the PopoverContent that probeContent returns, so the probe keeps
    // only this raw pointer. Tests type into it and compare it with the popover's content.
    QLineEdit* field = nullptr;
    // Points into the shared Parts made by probeContent. It stays valid while the popover holds
    // either of the aliasing pointers to those Parts.
    PopoverModel* model = nullptr;
    // One entry for each change of the model's externalDragCount: "count N" for a number of files,
    // "no count" when the count is cleared. The drop tests compare the whole sequence.
    std::vector<std::string> calls;
};

// A FilePicker whose chooseFiles neither opens anything nor calls its Chosen callback. It lets the
// probe's popover model be built without a file dialog.
class NoFilePicker : public FilePicker {
public:
    void chooseFiles(const std::string&, const std::optional<std::filesystem::path>&, Chosen) override {}
};

class StatusTrayUiTests : public ::testing::Test {
protected:
    // The tray host must exist before the first tray icon of the process, so it is started here,
    // ahead of launch. The subclass passes false and starts it later with startTrayHost.
    explicit StatusTrayUiTests(bool withTray = true) {
        if (withTray) startTrayHost();
    }

    // The composition goes first, and then deferred deletes are flushed. Widgets queued with
    // deleteLater by the tray and popover are thus deleted while the hotkey, peer sync, clipboard
    // service and pasteboard still exist; those members are destroyed only after this body, in
    // reverse order of declaration.
    ~StatusTrayUiTests() override {
        app_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The program's composition with this tray shell and, as its clipboard key, the real flow over this
    // process's X clipboard and the phones paired in the home.
    void launch(bool updaterStarts = true) {
        // The factory reads app_ for the notifier and app state, so it relies on running only
        // after app_ is assigned here. launch checks afterwards that it did run by asserting tray_
        // is set.
        app_ = std::make_unique<Composition>(
            home_, Services::recording, platform::Clock::system(), [this](const AppEnvironment& environment) {
                // The shell gets the composition's notifier and a clipboard hotkey built over this
                // process's real X pasteboard. Its makeContent swaps the program's popover view
                // for the probe's text field.
                auto made = std::make_unique<StatusTray>(
                    environment,
                    StatusTray::Services{.notifier = &app_->notifier,
                                         .clipboardHotkey = &clipboardHotkey(environment),
                                         .makeContent = [this](const AppEnvironment&, PopoverWindow& window) {
                                             return probeContent(window);
                                         }});
                // Taken before the unique_ptr is handed back, so tests can reach the tray after
                // the composition has taken ownership.
                tray_ = made.get();
                return made;
            });
        // The recording updater is made to fail its start with noFeed before launching finishes.
        // That is what drops "Check for Updates…" from the status menu in the test that passes
        // false.
        if (!updaterStarts) app_->updates->startFailure = ostrel::updates::UpdateError::noFeed();
        // Finishing the launch builds the shell through the factory above; without it tray_ stays
        // null and the assertion below fails.
        app_->root->applicationDidFinishLaunching();
        ASSERT_NE(tray_, nullptr);
    }

    // Builds the clipboard chain in dependency order: PeerSync, then the ClipboardService over it
    // and the X pasteboard, then the hotkey over that service. Each is kept in a member so it
    // outlives this call, and the returned reference points into hotkey_. probeContent and the
    // gallery's factory both dereference clipboardService_, so this must run before the popover
    // content is made.
    ClipboardHotkey& clipboardHotkey(const AppEnvironment& environment) {
        peerSync_ = std::make_unique<PeerSync>(app_->appState, app_->notifier);
        clipboardService_ =
            std::make_unique<ClipboardService>(environment.clips, environment.preferences, app_->notifier, *pasteboard_,
                                               app_->appState.identity(), *peerSync_);
        hotkey_ = std::make_unique<ClipboardHotkey>(
            ClipboardHotkey::Parts{.clipboard = *clipboardService_,
                                   .appState = app_->appState,
                                   .notifier = app_->notifier,
                                   .preview = [](std::string_view text) { return Format::preview(text); }});
        return *hotkey_;
    }

    // The popover's content for the tests: a PopoverModel and its drop rules in one shared Parts,
    // with a fixed-size QLineEdit as the view. It records pointers to both the field and the model
    // in probe_.
    PopoverContent probeContent(PopoverWindow& window) {
        // Keeps the model, its drop rules and the count subscription in one allocation, so they
        // live and die together.
        struct Parts {
            // Members are built in declaration order, so model exists before drops takes it.
            // Declaring drops above model would hand it an unconstructed model.
            Parts(PopoverModel::Parts parts, PopoverWindow& window) : model(std::move(parts)), drops(model, window) {}
            PopoverModel model;
            PopoverDropRules drops;
            Subscription countWatch;
        };
        // filePicker is this fixture's NoFilePicker, so nothing in the model can open a real
        // dialog.
        auto parts = std::make_shared<Parts>(PopoverModel::Parts{.appState = app_->appState,
                                                                 .sends = app_->sendQueue,
                                                                 .sender = app_->popoverSends,
                                                                 .clipboard = *clipboardService_,
                                                                 .notifier = app_->notifier,
                                                                 .filePicker = picker_},
                                             window);
        // Stored in Parts so the watch lasts exactly as long as the model. A count of 2 is logged
        // as "count 2", an empty optional as "no count".
        parts->countWatch = parts->model.externalDragCount.subscribeToChanges([this](const std::optional<int>& files) {
            probe_.calls.push_back(files ? "count " + std::to_string(*files) : std::string("no count"));
        });
        auto field = std::make_unique<QLineEdit>();
        field->setObjectName(QStringLiteral("composeField"));
        // The popover takes the size its view asks for, so the first test expects exactly 300 by
        // 120.
        field->setFixedSize(300, 120);
        probe_.field = field.get();
        probe_.model = &parts->model;
        // Both pointers use shared_ptr's aliasing constructor: each points at one member but
        // shares ownership of the whole Parts. The model, the drops and the subscription are freed
        // only when both are released.
        return PopoverContent{.view = std::move(field),
                              .model = std::shared_ptr<PopoverModel>(parts, &parts->model),
                              .drops = std::shared_ptr<PopoverDropRules>(parts, &parts->drops)};
    }

    // Reads visibility at this instant. Tests expecting a change use waitForPopover instead, since
    // showing and hiding can land on a later turn of the event loop.
    bool popoverShown() const { return tray_->popover()->isVisible(); }
    bool waitForPopover(bool shown) const {
        // True once visibility equals `shown`, false if waitUntil gives up first.
        return waitUntil([&] { return popoverShown() == shown; });
    }
    bool waitForMessages(std::size_t count) const {
        // At least `count`, not exactly: tests that care compare the whole message list
        // afterwards.
        return waitUntil([&] { return app_->notifier.messages.size() >= count; });
    }

    // The fake host joins the bus at the address in DBUS_SESSION_BUS_ADDRESS. Emplacing it later
    // is how a tray appears after the program has started.
    void startTrayHost() { trayHost_.emplace(QString::fromUtf8(::getenv("DBUS_SESSION_BUS_ADDRESS"))); }

    std::optional<FakeTrayHost> trayHost_;  // before the first tray icon of the process
    ProgramHome home_;
    // Connected when the fixture is constructed and capped at ClipboardService::readLimit.
    // Declared before the services that take it by reference, so it is destroyed after them.
    std::unique_ptr<Pasteboard> pasteboard_ = X11Pasteboard::connect(ClipboardService::readLimit);
    std::unique_ptr<ClipboardService> clipboardService_;
    std::unique_ptr<PeerSync> peerSync_;
    std::unique_ptr<ClipboardHotkey> hotkey_;
    NoFilePicker picker_;
    ContentProbe probe_;
    StatusTray* tray_ = nullptr;  // owned by the root
    // Declared last so that, even apart from the reset in the destructor, it would be destroyed
    // before the members its parts refer to.
    std::unique_ptr<Composition> app_;
};

TEST_F(StatusTrayUiTests, TheIconAppearsInTheTrayAndAClickOpensAndClosesThePopoverAtThePointer) {
    launch();
    ASSERT_TRUE(trayHost_->waitForItem()) << "the icon did not register with the tray";
    // Properties are read back from the host as a panel would see them, not from the Qt object.
    EXPECT_EQ(trayHost_->itemProperty(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    EXPECT_EQ(tray_->trayIcon()->toolTip(), QStringLiteral("FernLatch"));
    EXPECT_FALSE(tray_->trayIcon()->icon().isNull());

    // The pointer is placed where the host reports the click, so 200, 150 is the expected
    // position.
    QCursor::setPos(200, 150);
    trayHost_->activate(200, 150);
    ASSERT_TRUE(waitForPopover(true));
    EXPECT_EQ(tray_->popover()->content(), probe_.field);
    EXPECT_EQ(tray_->popover()->size(), QSize(300, 120)) << "the size its view asks for";
    EXPECT_EQ(tray_->popover()->pos(), QPoint(200, 150)) << "a tray over D-Bus tells no place, so at the pointer";

    // A second activation while the popover is open toggles it shut.
    trayHost_->activate(200, 150);
    EXPECT_TRUE(waitForPopover(false));
}

TEST_F(StatusTrayUiTests, TheRightClickMenuListsItsItemsInOrderAndClosesThePopover) {
    launch();
    ASSERT_TRUE(trayHost_->waitForItem());
    tray_->showPopover();
    ASSERT_TRUE(waitForPopover(true));

    // The "-" entry sits where the separator falls, between "Report a Problem…" and the quit item.
    EXPECT_EQ(trayHost_->menuLabels(),
              (QStringList{"Settings…", "Check for Updates…", "Report a Problem…", "-", "Quit FernLatch"}));
    EXPECT_FALSE(popoverShown()) << "opening the menu closes the popover";

    // Each item is triggered through the host, the way a panel would do it, rather than by calling
    // the tray.
    ASSERT_TRUE(trayHost_->triggerMenuItem(QStringLiteral("Settings…")));
    ASSERT_TRUE(waitUntil(
        [&] { return app_->root->settingsWindow() != nullptr && app_->root->settingsWindow()->isVisible(); }));
    ASSERT_TRUE(trayHost_->triggerMenuItem(QStringLiteral("Check for Updates…")));
    EXPECT_TRUE(waitUntil([&] { return app_->updates->checks > 0; }));

    tray_->showPopover();
    ASSERT_TRUE(waitForPopover(true));
    // A control-click.
    typeKeys({QStringLiteral("keydown"), QStringLiteral("ctrl")});
    trayHost_->activate();
    EXPECT_TRUE(waitUntil([&] { return tray_->statusMenu()->isVisible(); }));
    typeKeys({QStringLiteral("keyup"), QStringLiteral("ctrl")});
    EXPECT_FALSE(popoverShown());
    tray_->statusMenu()->close();
    trayHost_->activate();
    // After the menu is closed, a plain activation toggles the popover again.
    EXPECT_TRUE(waitForPopover(true)) << "the next click opens the popover";
}

TEST_F(StatusTrayUiTests, AClickOnReceivedTextShowsTheClipsAndTheRouterClosesThePopover) {
    launch();
    // Acts as a click on a received-text notification; the tray answers by opening the popover on
    // the clips tab.
    app_->notifier.clickReceivedText();
    ASSERT_TRUE(waitForPopover(true));
    EXPECT_EQ(probe_.model->tab.value(), PopoverModel::Tab::clips);
    // The router's close reaches the tray's popover even though the call does not go through the
    // tray.
    app_->root->router().closePopover();
    EXPECT_TRUE(waitForPopover(false));
    tray_->showPopover();
    ASSERT_TRUE(waitForPopover(true));
    app_->root->router().showSettings(std::nullopt);
    EXPECT_TRUE(waitForPopover(false)) << "the settings window takes its place";
}

TEST_F(StatusTrayUiTests, CheckForUpdatesIsLeftOutWhenTheUpdaterDidNotStart) {
    launch(/*updaterStarts=*/false);
    ASSERT_TRUE(trayHost_->waitForItem());
    // Against the full menu only "Check for Updates…" is missing; the separator and the quit item
    // remain.
    EXPECT_EQ(trayHost_->menuLabels(), (QStringList{"Settings…", "Report a Problem…", "-", "Quit FernLatch"}));
}

TEST_F(StatusTrayUiTests, ThePopoverKeyOpensAndClosesThePopoverFromAnyProgram) {
    launch();
    // The combination is sent through the X server, so it reaches the tray's global grab as it
    // would from any other client.
    pressKeys(QStringLiteral("ctrl+alt+a"));
    ASSERT_TRUE(waitForPopover(true));
    // The open popover holds the keyboard; the key still closes it.
    pressKeys(QStringLiteral("ctrl+alt+a"));
    ASSERT_TRUE(waitForPopover(false));
    pressKeys(QStringLiteral("ctrl+alt+a"));
    EXPECT_TRUE(waitForPopover(true));
}

TEST_F(StatusTrayUiTests, EscapeOrAClickElsewhereClosesThePopoverButNotWhilePinnedForADrag) {
    launch();
    QCursor::setPos(100, 100);
    tray_->showPopover();
    ASSERT_TRUE(waitForPopover(true));
    pressKeys(QStringLiteral("Escape"));
    ASSERT_TRUE(waitForPopover(false));

    tray_->showPopover();
    ASSERT_TRUE(waitForPopover(true));
    // Moves to 600, 500 and clicks button 1. The popover opened at 100, 100 with a 300 by 120 view
    // spans x 100 to 400 and y 100 to 220, so this click lands outside it.
    typeKeys({QStringLiteral("mousemove"), QStringLiteral("600"), QStringLiteral("500"), QStringLiteral("click"),
              QStringLiteral("1")});
    ASSERT_TRUE(waitForPopover(false));

    QCursor::setPos(100, 100);
    tray_->showPopover();
    ASSERT_TRUE(waitForPopover(true));
    // Pinning is what drop mode does. While pinned, the outside click must neither close nor move
    // the popover.
    tray_->popover()->setPinned(true);
    typeKeys({QStringLiteral("mousemove"), QStringLiteral("600"), QStringLiteral("500"), QStringLiteral("click"),
              QStringLiteral("1")});
    constexpr int outsideClickMs = 200;  // the click would have closed a popover not pinned by then
    // When nothing is supposed to happen there is no event to wait for, so a fixed wait gives the
    // click time to act.
    QTest::qWait(outsideClickMs);
    EXPECT_TRUE(popoverShown()) << "pinned";
    EXPECT_EQ(tray_->popover()->pos(), QPoint(100, 100));
    // Unpinning alone does not close the popover; only the next outside click does.
    tray_->popover()->setPinned(false);
    EXPECT_TRUE(popoverShown());
    typeKeys({QStringLiteral("mousemove"), QStringLiteral("600"), QStringLiteral("500"), QStringLiteral("click"),
              QStringLiteral("1")});
    EXPECT_TRUE(waitForPopover(false)) << "transient again";
}

TEST_F(StatusTrayUiTests, TextFieldsInThePopoverTakeTheEditingKeys) {
    launch();
    QCursor::setPos(100, 100);
    tray_->showPopover();
    ASSERT_TRUE(waitForPopover(true));
    // Focus goes to the field first, since the typed keys go to whichever widget has the keyboard.
    probe_.field->setFocus();
    typeKeys({QStringLiteral("type"), QStringLiteral("hello")});
    ASSERT_TRUE(waitUntil([&] { return probe_.field->text() == QStringLiteral("hello"); }));
    // Select all, then cut, moves "hello" to the clipboard and empties the field. Two pastes give
    // "hellohello", and one undo removes only the last paste, leaving "hello".
    pressKeys(QStringLiteral("ctrl+a"));
    pressKeys(QStringLiteral("ctrl+x"));
    ASSERT_TRUE(waitUntil([&] { return probe_.field->text().isEmpty(); }));
    pressKeys(QStringLiteral("ctrl+v"));
    pressKeys(QStringLiteral("ctrl+v"));
    EXPECT_TRUE(waitUntil([&] { return probe_.field->text() == QStringLiteral("hellohello"); }));
    pressKeys(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(waitUntil([&] { return probe_.field->text() == QStringLiteral("hello"); }));
}

TEST_F(StatusTrayUiTests, ClipboardKeySendsTheSelectionOfAnotherProgramToThePhone) {
    SimulatedPhone phone;
    // The simulated phone answers a message by closing the connection.
    phone.setBehaviour(SimulatedPhone::Behaviour::replying(SimulatedPhone::MessageReply::close));
    // Paired before launch, so the phone is already known when the app starts.
    home_.pair({phone.peerRecord()});
    launch();
    ASSERT_TRUE(tray_->clipHotkeyId().has_value());

    // Another X client holds this text as its selection. Its leading spaces and second line reach
    // the phone unchanged, while the notification shows only "selected in a terminal".
    SelectingClient terminal(QStringLiteral("  selected in a terminal\nsecond line"));
    pressKeys(QStringLiteral("ctrl+alt+c"));
    ASSERT_TRUE(waitForMessages(1));
    EXPECT_EQ(app_->notifier.messages, (std::vector<Message>{{"Sent to simulated-phone", "selected in a terminal"}}));
    // The phone's messages are read only after its connection has finished, so the list is
    // complete.
    ASSERT_TRUE(phone.waitForFinishedConnections(1));
    const std::vector<TransportMessage> expected = {
        transport::Clipboard{"  selected in a terminal\nsecond line", "text/plain"}};
    EXPECT_EQ(phone.messages(), expected);
}

TEST_F(StatusTrayUiTests, AKeyHeldByAnotherProgramIsUnavailableAndAChangedKeyIsRegisteredAgain) {
    {
        RivalClient rival;
        // The rival holds Ctrl+Alt+C, which is XK_c with Control and Mod1, before launch. The
        // tray's grab of its clipboard key therefore fails and it posts "Shortcut unavailable".
        // The block's end destroys the rival, which lets go of the key.
        ASSERT_TRUE(rival.grab(XK_c, ControlMask | Mod1Mask));
        launch();
        EXPECT_FALSE(tray_->clipHotkeyId().has_value());
        EXPECT_EQ(app_->notifier.messages,
                  (std::vector<Message>{
                      {"Shortcut unavailable",
                       "Ctrl+Alt+C is used by another app. Pick a different one in Settings › Shortcuts."}}));
    }
    app_->notifier.messages.clear();

    // Another choice is registered at once, and pressing it runs the clipboard key (nothing is paired).
    app_->preferences.clipHotkey = HotkeyCombo{9, HotkeyCombo::control | HotkeyCombo::shift};
    // Setting the preference alone registers the new combination; no relaunch is needed.
    ASSERT_TRUE(tray_->clipHotkeyId().has_value());
    // Text is put on the clipboard and the selection is cleared, so only the clipboard holds text.
    // With nobody paired, the key ends in "No phone paired".
    QApplication::clipboard()->setText(QStringLiteral("on the clipboard"));
    QApplication::clipboard()->clear(QClipboard::Selection);
    pressKeys(QStringLiteral("ctrl+shift+v"));
    ASSERT_TRUE(waitForMessages(1));
    EXPECT_EQ(app_->notifier.messages, (std::vector<Message>{{"No phone paired", "Pair a phone in FernLatch first."}}));

    // Ctrl+Alt+C was given back when the rival let go and is not taken again; Ctrl+Shift+V is released on the next
    // change.
    RivalClient other;
    // A rival that can take Ctrl+Alt+C shows the tray did not grab it back when the first rival
    // let go. The failing grab of Ctrl+Shift+V shows the tray still holds that one.
    EXPECT_TRUE(other.grab(XK_c, ControlMask | Mod1Mask));
    EXPECT_FALSE(other.grab(XK_v, ControlMask | ShiftMask));
    // Changing the preference again releases Ctrl+Shift+V, which the next grab then gets.
    app_->preferences.clipHotkey = HotkeyCombo::clipboardDefault();
    EXPECT_TRUE(other.grab(XK_v, ControlMask | ShiftMask)) << "the previous key was released";
}

TEST_F(StatusTrayUiTests, WithoutAnXDisplayThereAreNoHotKeysAndNoOtherProgramIsBlamed) {
    // Copied into a string before DISPLAY is unset, so it can be put back after launch.
    const std::string display = ::getenv("DISPLAY");
    ::unsetenv("DISPLAY");
    fernlatch::testing::LogCapture log;
    // Launches with no X display. The log shows the popover key was still tried and failed, and no
    // notification blames another program.
    launch();
    ::setenv("DISPLAY", display.c_str(), 1);
    EXPECT_FALSE(tray_->clipHotkeyId().has_value());
    EXPECT_TRUE(app_->notifier.messages.empty());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"no X display: global hot keys are unavailable",
                                                     "hotkey Ctrl+Alt+A registered=false"}));
    tray_->showPopover();
    EXPECT_TRUE(waitForPopover(true)) << "the rest of the tray works";
}

TEST_F(StatusTrayUiTests, ADragIsRefusedWithoutAPhoneWhileASendRunsAndWithoutLocalFiles) {
    launch();
    // Four kinds of drag: a local file, plain text that only looks like a path, a remote link, and
    // a local file mixed with a remote link. Of these only the first is ever accepted.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg"))});
    QMimeData text;
    text.setText(QStringLiteral("/tmp/a.jpg"));
    QMimeData link;
    link.setUrls({QUrl(QStringLiteral("https://example.org/a.jpg"))});
    QMimeData mixed;
    mixed.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg")), QUrl(QStringLiteral("https://example.org/b"))});

    EXPECT_FALSE(tray_->dropRules().dragEntered(files)) << "no phone is paired";
    home_.pair({phone("key-a", 1)});
    // The home is paired after launch, so the running app state must reload its peers to see the
    // phone.
    app_->appState.reloadPeers();
    // A send runs while its phone keeps the file's end unanswered.
    SimulatedPhone pixel;
    // The phone keeps the file's end unanswered until release, holding the send queue busy while a
    // drag is tried.
    pixel.setBehaviour(SimulatedPhone::Behaviour::endingWith(SimulatedPhone::Ending::holdAfterDone));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile sent(folder.filePath(QStringLiteral("a.jpg")));
    ASSERT_TRUE(sent.open(QIODevice::WriteOnly));
    sent.write("x");
    sent.close();
    // The one-byte file in a temporary folder is sent to the simulated phone paired as "Pixel".
    ASSERT_TRUE(app_->popoverSends.send({sent.fileName().toStdString()}, {pixel.pairedAs("Pixel")}));
    ASSERT_TRUE(waitUntil([&] { return app_->sendQueue.phase().value().busy(); }));
    EXPECT_FALSE(tray_->dropRules().dragEntered(files)) << "a send runs";
    pixel.release();
    ASSERT_TRUE(waitUntil([&] { return !app_->sendQueue.isBusy(); }));
    EXPECT_FALSE(tray_->dropRules().dragEntered(text));
    EXPECT_FALSE(tray_->dropRules().dragEntered(link));
    EXPECT_FALSE(tray_->dropRules().dragEntered(mixed));
    // Refused drags never set the drag count and never open the popover.
    EXPECT_TRUE(probe_.calls.empty());
    EXPECT_FALSE(popoverShown());
    // With a phone and no send running, the same local file that was refused earlier is now
    // accepted.
    EXPECT_TRUE(tray_->dropRules().dragEntered(files)) << "after the send";
}

TEST_F(StatusTrayUiTests, ADropTargetShowsTheCountPinsThePopoverAndSendsTheDroppedFiles) {
    home_.pair({phone("key-a", 1)});
    launch();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QMimeData files;
    QList<QUrl> urls;
    for (const QString& name : {QStringLiteral("a.jpg"), QStringLiteral("b.pdf")}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        urls.append(QUrl::fromLocalFile(file.fileName()));
    }
    files.setUrls(urls);

    // Accepting the drag opens the popover, pins it, switches to the files tab and sets the count
    // to 2.
    ASSERT_TRUE(tray_->dropRules().dragEntered(files));
    EXPECT_TRUE(popoverShown());
    EXPECT_TRUE(tray_->popover()->pinned());
    EXPECT_EQ(probe_.model->tab.value(), PopoverModel::Tab::files);
    // Leaving clears the count at once; the pin is held briefly so the pointer can travel into the
    // popover, then released.
    tray_->dropRules().dragExited();
    EXPECT_TRUE(tray_->popover()->pinned()) << "for a moment, while the pointer travels into the popover";
    ASSERT_TRUE(waitUntil([&] { return !tray_->popover()->pinned(); }));

    ASSERT_TRUE(tray_->dropRules().dragEntered(files));
    // The drop clears the count and the pin and queues both files. The four calls are: enter
    // "count 2", exit "no count", enter "count 2", drop "no count".
    EXPECT_TRUE(tray_->dropRules().performDrop(files));
    EXPECT_FALSE(tray_->popover()->pinned());
    EXPECT_EQ(probe_.calls, (std::vector<std::string>{"count 2", "no count", "count 2", "no count"}));
    EXPECT_TRUE(app_->sendQueue.isBusy()) << "the dropped files are on their way to the phone";
    // The queued send is cancelled, so it does not outlive this test.
    app_->sendQueue.cancel();
    EXPECT_TRUE(waitUntil([&] { return !app_->sendQueue.isBusy(); }));
}

// The program's popover with a phone paired, and the status menu, as the screen shows them.
TEST_F(StatusTrayUiTests, GalleryOfThePopoverAndTheStatusMenu) {
    // The paired phone's name appears in the drawn popover.
    home_.pair({phone("key-a", 1, "Pixel 8 Pro")});
    ThumbnailCache thumbnails;
    platform::FreedesktopFileOpener opener(QDBusConnection::sessionBus());
    // Unlike launch, this builds the tray with the program's own popoverContentFactory, so the
    // real view is drawn.
    app_ = std::make_unique<Composition>(
        home_, Services::recording, platform::Clock::system(), [&](const AppEnvironment& environment) {
            ClipboardHotkey& hotkey = clipboardHotkey(environment);
            auto made = std::make_unique<StatusTray>(
                environment, StatusTray::Services{.notifier = &app_->notifier,
                                                  .clipboardHotkey = &hotkey,
                                                  .makeContent = popoverContentFactory({.appState = app_->appState,
                                                                                        .sends = app_->sendQueue,
                                                                                        .sender = app_->popoverSends,
                                                                                        .clipboard = *clipboardService_,
                                                                                        .notifier = app_->notifier,
                                                                                        .thumbnails = thumbnails,
                                                                                        .opener = opener})});
            tray_ = made.get();
            return made;
        });
    app_->root->applicationDidFinishLaunching();
    QCursor::setPos(40, 30);
    tray_->showPopover();
    ASSERT_TRUE(waitForPopover(true));
    constexpr int drawnMs = 100;  // the popover and the menu lay out and draw before they are measured and taken
    QTest::qWait(drawnMs);
    // The width comes from PopoverView::popoverWidth and the height from the real view's size
    // hint.
    EXPECT_EQ(tray_->popover()->width(), PopoverView::popoverWidth);
    EXPECT_EQ(tray_->popover()->height(), tray_->popover()->content()->sizeHint().height());
    QWidget* focus = QApplication::focusWidget();
    // Either the view itself or a widget inside it must hold focus.
    EXPECT_TRUE(focus == tray_->popover()->content() || tray_->popover()->content()->isAncestorOf(focus))
        << "the popover's view has the keyboard";
    // Screenshots go to the gallery folder for the light look.
    const QString folder = ostrel::testing::galleryFolder(QStringLiteral("light"));
    ASSERT_TRUE(tray_->popover()->grab().save(folder + "/tray-popover.png"));
    pressKeys(QStringLiteral("Escape"));
    EXPECT_TRUE(waitForPopover(false)) << "Escape closes it";

    tray_->showStatusMenu();
    ASSERT_TRUE(waitUntil([&] { return tray_->statusMenu()->isVisible(); }));
    QTest::qWait(drawnMs);
    ASSERT_TRUE(tray_->statusMenu()->grab().save(folder + "/tray-status-menu.png"));
    // Window id 0 grabs the screen itself, here its top-left 500 by 300 pixels.
    ASSERT_TRUE(
        QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 500, 300).save(folder + "/tray-status-menu-screen.png"));
    tray_->statusMenu()->close();

    ASSERT_TRUE(tray_->trayIcon()->icon().pixmap(QSize(54, 54)).save(folder + "/tray-icon.png"));
    app_.reset();  // before the cache and the opener it was given
}

// A resource and a theme name that both do not exist make statusIcon fall back to drawn letters.
TEST_F(StatusTrayUiTests, WithoutItsDrawingTheIconIsTheLettersFL) {
    const QImage letters = statusIcon(QStringLiteral(":/tray/missing.svg"), QStringLiteral("no-such-icon-name"))
                               .pixmap(QSize(54, 54))
                               .toImage();
    ASSERT_TRUE(letters.save(ostrel::testing::galleryFolder(QStringLiteral("light")) + "/tray-icon-letters.png"));
    const QImage drawn = statusIcon().pixmap(QSize(54, 54)).toImage();
    EXPECT_NE(letters, drawn);
    int inked = 0;
    for (int y = 0; y < letters.height(); ++y) {
        // Counts pixels with any alpha. More than 50 of the 54 by 54, that is 2916, means the
        // letters were actually drawn.
        for (int x = 0; x < letters.width(); ++x) inked += qAlpha(letters.pixel(x, y)) > 0 ? 1 : 0;
    }
    EXPECT_GT(inked, 50) << "the letters are drawn";
}

// WCAG's relative luminance of a colour, and the contrast ratio of two.
double luminance(const QColor& color) {
    const auto linear = [](double channel) {
        // Undoes the sRGB curve of a channel in 0 to 1. For example 0.5 becomes ((0.5 + 0.055) /
        // 1.055)^2.4, about 0.214.
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    // Weighted sum of the linear channels. Grey 0x80 gives about 0.216, white 1 and black 0.
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double first = luminance(a);
    const double second = luminance(b);
    // Ordered so the ratio is at least 1. White on black gives 1.05 / 0.05 = 21; white on grey
    // 0x80 gives 1.05 / 0.266, about 3.95.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// How well the icon stands out on `panel`: the contrast to the panel that a quarter of the icon's visible
// pixels (half opaque or more) reach once drawn on it. A mark of one tone close to the panel's stays near
// 1; a mark whose face or outline differs from the panel reaches that tone's contrast.
double standOut(const QImage& icon, const QColor& panel) {
    // The icon is painted over a filled panel with the default source-over mode, so partly
    // transparent pixels are measured as they blend with the panel.
    QImage onPanel(icon.size(), QImage::Format_RGB32);
    onPanel.fill(panel);
    QPainter(&onPanel).drawImage(0, 0, icon);
    std::vector<double> ratios;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            if (qAlpha(icon.pixel(x, y)) >= 128) ratios.push_back(contrast(QColor(onPanel.pixel(x, y)), panel));
        }
    }
    // An icon with no pixel at least half opaque counts as not standing out at all.
    if (ratios.empty()) return 1;
    std::sort(ratios.begin(), ratios.end());
    // On the ascending list, index size × 3 / 4 leaves a quarter of the values at or above it.
    // With 100 ratios that is index 75; with one ratio, index 0. It is always below size, so never
    // out of range.
    return ratios[ratios.size() * 3 / 4];
}

struct Panel {
    const char* name;
    QColor color;
};
// From white to black, covering light, middle and dark panels.
const Panel panels[] = {{"white", QColor(0xFF, 0xFF, 0xFF)},
                        {"light", QColor(0xEB, 0xEB, 0xEB)},
                        {"grey", QColor(0x80, 0x80, 0x80)},
                        {"dark", QColor(0x2B, 0x2B, 0x2B)},
                        {"black", QColor(0x00, 0x00, 0x00)}};

TEST(StatusIconUiTests, ThePixelsTraysGetStandOutThreeToOneOnLightAndDarkPanelsAtEverySize) {
    // Each side is one of the sizes a tray may ask for, checked on every panel.
    for (int side : {16, 22, 24, 32, 48}) {
        const QImage icon = statusIcon().pixmap(QSize(side, side)).toImage();
        ASSERT_EQ(icon.size(), QSize(side, side));
        for (const Panel& panel : panels) {
            const double ratio = standOut(icon, panel.color);
            EXPECT_GE(ratio, 3.0) << side << " px on the " << panel.name << " panel";
            std::cout << "tray icon " << side << " px on the " << panel.name << " panel: " << ratio << ":1\n";
        }
    }
    // The measure tells a mark of one dark tone apart: it is lost on a dark panel.
    QImage plain = statusIconImage(QString::fromLatin1(statusIconResource), 24);
    QPainter tint(&plain);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(plain.rect(), Qt::black);
    // The painter is ended before the image is measured.
    tint.end();
    // Black on the 0x2B panel: luminance about 0.024, so the ratio is (0.024 + 0.05) / 0.05, about
    // 1.48, below 1.5.
    EXPECT_LT(standOut(plain, QColor(0x2B, 0x2B, 0x2B)), 1.5);
}

// A tray that finds icons by name gets the theme's symbolic mark; what every tray gets as pixels is drawn
// here on a light and a dark panel (gallery/light/tray-icon-on-{light,dark}-panel.png).
TEST_F(StatusTrayUiTests, TheIconGoesByItsThemeNameWhereTheThemeHasItAndReadsOnLightAndDarkPanels) {
    // The theme search paths and name are global to the process, so they are saved here and put
    // back once the item has reported.
    const QStringList savedPaths = QIcon::themeSearchPaths();
    const QString savedTheme = QIcon::themeName();
    QTemporaryDir themes;
    ASSERT_TRUE(themes.isValid());
    const QString folder = themes.path() + "/hicolor/symbolic/apps";
    // Builds a one-folder hicolor theme in a temporary folder, holding the icon under
    // statusIconName.
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        // The index lists one scalable folder for sizes 8 to 512. The scope closes the file, so it
        // is written out before Qt reads the theme.
        QFile index(themes.path() + "/hicolor/index.theme");
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write(
            "[Icon Theme]\nName=Hicolor\nDirectories=symbolic/apps\n\n"
            "[symbolic/apps]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
    }
    ASSERT_TRUE(QFile::copy(QString::fromLatin1(statusIconResource), folder + "/" + statusIconName + ".svg"));
    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setThemeName(QStringLiteral("hicolor"));

    launch();
    ASSERT_TRUE(trayHost_->waitForItem());
    // With the theme holding the icon, the item offers it by name.
    EXPECT_EQ(trayHost_->itemProperty(QStringLiteral("IconName")).toString(), QString::fromLatin1(statusIconName));
    QIcon::setThemeSearchPaths(savedPaths);
    QIcon::setThemeName(savedTheme);

    // The largest image the item offers, as a panel draws it.
    const QImage offered = trayHost_->iconPixmap();
    ASSERT_FALSE(offered.isNull()) << "the item offers no pixels";
    const QString gallery = ostrel::testing::galleryFolder(QStringLiteral("light"));
    for (const Panel& panel : panels) {
        // Five times as wide and twice as tall as the icon, with the icon at x = 2 × width and y =
        // height / 2. For a 22 px icon that is 110 by 44, with the icon at 44, 11, centred.
        QImage shot(offered.width() * 5, offered.height() * 2, QImage::Format_RGB32);
        shot.fill(panel.color);
        QPainter(&shot).drawImage(offered.width() * 2, offered.height() / 2, offered);
        ASSERT_TRUE(shot.save(gallery + "/tray-icon-on-" + panel.name + "-panel.png"));
        EXPECT_GE(standOut(offered, panel.color), 3.0) << panel.name;
    }
}

// The program started before the desktop's panel: it says once that there is no tray and how to open it,
// and its icon comes as soon as a tray does.
class StatusTrayWithoutTrayUiTests : public StatusTrayUiTests {
protected:
    // No tray host is started, so launch finds no tray.
    StatusTrayWithoutTrayUiTests() : StatusTrayUiTests(false) {}
};

TEST_F(StatusTrayWithoutTrayUiTests, NoTrayIsToldOnceAndTheIconComesWithTheTray) {
    fernlatch::testing::LogCapture log;
    launch();
    EXPECT_EQ(tray_->trayIcon(), nullptr);
    EXPECT_EQ(app_->notifier.messages,
              (std::vector<Message>{{"FernLatch is running without its icon",
                                     "This desktop has no tray to show it in. Press Ctrl+Alt+A to open FernLatch."}}));
    // Both the title and the body of each notice are checked for words false on this desktop.
    for (const auto& [title, body] : app_->notifier.messages) {
        testing::expectNoFalseWords(title, "no-tray notice");
        testing::expectNoFalseWords(body, "no-tray notice");
    }
    const std::vector<std::string> lines = log.lines();
    EXPECT_NE(std::ranges::find(lines, "no tray on this desktop: the icon waits for one; Ctrl+Alt+A opens the popover"),
              lines.end());
    // Without a tray the popover key still opens and closes the popover.
    pressKeys(QStringLiteral("ctrl+alt+a"));
    ASSERT_TRUE(waitForPopover(true)) << "the key opens the popover without a tray";
    pressKeys(QStringLiteral("ctrl+alt+a"));
    ASSERT_TRUE(waitForPopover(false));

    // The tray appears only now, after launch; the icon must register with it without a relaunch.
    startTrayHost();
    ASSERT_TRUE(trayHost_->waitForItem()) << "the icon did not come with the tray";
    ASSERT_NE(tray_->trayIcon(), nullptr);
    EXPECT_TRUE(tray_->trayIcon()->isVisible());
    EXPECT_EQ(trayHost_->itemProperty(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    trayHost_->activate(200, 150);
    EXPECT_TRUE(waitForPopover(true)) << "the icon works";
    // The notice is not repeated once the tray comes.
    EXPECT_EQ(app_->notifier.messages.size(), 1u) << "told once";
}

// GNOME has no tray of its own: there the notice also says what gives it one, whatever else the desktop
// names itself.
TEST_F(StatusTrayWithoutTrayUiTests, OnGnomeTheNoticeSaysWhatGivesItATray) {
    const std::string pressKey = "This desktop has no tray to show it in. Press Ctrl+Alt+A to open FernLatch.";
    const std::string withHint = pressKey + " GNOME shows the icon once its AppIndicator extension is on.";
    // The hint appears for "GNOME", "ubuntu:GNOME" and "GNOME-Classic:gnome", but not for KDE,
    // sway or an empty value.
    for (const auto& [desktops, body] :
         {std::pair{"GNOME", withHint}, std::pair{"ubuntu:GNOME", withHint}, std::pair{"GNOME-Classic:gnome", withHint},
          std::pair{"KDE", pressKey}, std::pair{"sway", pressKey}, std::pair{"", pressKey}}) {
        EXPECT_EQ(StatusTray::noTrayBody("Ctrl+Alt+A", desktops), body) << desktops;
    }
    // The variable is set only around launch. If it was unset before, qgetenv returns a null
    // array, and the variable is unset again rather than restored as empty.
    const QByteArray saved = qgetenv("XDG_CURRENT_DESKTOP");
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    launch();
    if (saved.isNull()) {
        qunsetenv("XDG_CURRENT_DESKTOP");
    } else {
        qputenv("XDG_CURRENT_DESKTOP", saved);
    }
    EXPECT_EQ(app_->notifier.messages, (std::vector<Message>{{"FernLatch is running without its icon", withHint}}));
    testing::expectNoFalseWords(withHint, "no-tray notice on GNOME");
}

// A panel whose tray is of the older, XEmbed kind, started after the program: the icon comes and asks it to
// be docked, and the program said only once that there was no tray.
TEST_F(StatusTrayWithoutTrayUiTests, TheIconComesWithAnXEmbedTrayThatStartsLater) {
    launch();
    ASSERT_EQ(tray_->trayIcon(), nullptr);
    // Launched without a tray, the app has given exactly one notice.
    ASSERT_EQ(app_->notifier.messages.size(), 1u);

    // An XEmbed tray appears after launch, and the icon must come to it on its own.
    fernlatch::testing::FakeXEmbedTray panel;
    ASSERT_TRUE(waitUntil([&] { return tray_->trayIcon() != nullptr; })) << "no icon with the tray";
    EXPECT_TRUE(tray_->trayIcon()->isVisible());
    EXPECT_TRUE(panel.waitForDockRequest()) << "the icon did not ask the tray to dock it";
    EXPECT_EQ(app_->notifier.messages.size(), 1u) << "told once";
}

}  // namespace
}  // namespace fernlatch::menu
