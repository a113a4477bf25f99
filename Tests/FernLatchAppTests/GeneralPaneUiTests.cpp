// The General page over the program's state: the receive folder it stores (the receive service follows
// it, ReceiverControllerIntegrationTests), the clip history's Clear, the login switch with its states,
// this computer's name and the switches.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchAppTests/AppTesting.h"
#include "FernLatchAppTests/SettingsTesting.h"
#include "FernLatchMenu/Models/DesktopWords.h"
#include "FernLatchMenu/Models/ProductTexts.h"
#include "FernLatchMenu/Services/Notifier.h"
#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenu/Windows/Settings/GeneralPane.h"
#include "Ostrel/SettingsRow.h"
#include "Ostrel/ThemeLabel.h"
#include "Ostrel/ThemeToggle.h"
#include "Platform/SecureFile.h"
#include "Platform/Uuid.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitMs;
using fernlatch::testing::waitUntil;

namespace fs = std::filesystem;
using namespace testing;

// The desktop's autostart state as the page sees it, and every change it asked for.
class FakeLoginItem : public platform::LoginItem {
public:
    // Reports only the fake's own flag, so a test can change the desktop's state behind the page's
    // back by assigning `enabled` directly.
    bool isEnabled() const override { return enabled; }
    // The request is recorded before the refusal check, so a refused change still shows up in
    // `requests`, while `enabled` keeps its old value because the throw skips the assignment.
    void setEnabled(bool on) override {
        requests.push_back(on);
        if (refuse)
            throw platform::LoginItemError(platform::LoginItemErrorCase::writeFailed, "autostart entry: refused");
        enabled = on;
    }

    // What the desktop currently reports; tests set it before `open()` to choose the switch's
    // starting state.
    bool enabled = false;
    // When true, every `setEnabled` call throws a `LoginItemError` after being recorded.
    bool refuse = false;
    // Each value the page asked for, in order, including the refused ones.
    std::vector<bool> requests;
};

// Builds an incoming clip with a fresh random id on each call, so adding two clips with different
// text gives two separate history entries.
Clip clip(const std::string& text) {
    return Clip{.id = platform::randomUuidString(),
                .text = text,
                .direction = Clip::Direction::incoming,
                .peerName = "Pixel 8",
                .peerPubkey = std::nullopt,
                .date = currentDate()};
}

// Builds a real program state in a scratch home, with a fake autostart item and a scripted folder
// dialog, then shows the page over it.
class GeneralPaneUiTests : public ::testing::Test {
protected:
    // Each initializer uses members declared before it, such as `defaults_` from `home_` and
    // `state_` from `preferences_`, so the declaration order below must stay as it is. The
    // subscription logs each receive-folder change as "folder <path>" in `events_`, which lets
    // tests check that a change was published exactly once or not at all.
    GeneralPaneUiTests()
        : defaults_(home_.defaultsFile()), preferences_(defaults_), clips_(home_.folders().clipsFile()),
          state_(preferences_, home_.folders()), sync_(state_, notifier_) {
        folderWatch_ = preferences_.saveFolder.subscribeToChanges(
            [this](const fs::path& folder) { events_.push_back("folder " + folder.string()); });
    }
    // Destroys the window, and with it the page it owns, first. Then `settle()` runs any queued
    // events while the state, history and sync the page used are still alive.
    ~GeneralPaneUiTests() override {
        window_.reset();
        settle();
    }

    // Shows the page in a window of its own, active like the settings window when `active`.
    void open(bool active = true) {
        // A fresh top-level window on each call; the page is parented to it, so resetting
        // `window_` deletes the page too.
        window_ = std::make_unique<QWidget>();
        // The folder chooser lambda records the folder the dialog would start in and returns
        // `chosen_`, so an empty `chosen_` acts like a cancelled dialog.
        page_ = new GeneralPane(
            state_, clips_, &sync_, nullptr, login_,
            [this](const fs::path& start) {
                starts_.push_back(start);
                return chosen_;
            },
            window_.get());
        page_->resize(541, 760);
        window_->resize(541, 760);
        window_->show();
        // An `ASSERT` failure here only leaves `open()`; the calling test goes on with whatever
        // page exists.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get(), waitMs));
        // Tests that pass `false` skip activation, so the page can run without an active window.
        if (active) {
            window_->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get(), waitMs));
        }
        settle();
    }

    // Returns the first row whose title matches exactly, or reports a failure and returns null.
    // `hint` and `toggle` dereference the result, so a missing row crashes right after that
    // failure.
    ostrel::SettingsRow* row(const QString& title) const {
        for (auto* found : page_->findChildren<ostrel::SettingsRow*>()) {
            if (found->titleLabel()->text() == title) return found;
        }
        ADD_FAILURE() << "no row " << title.toStdString();
        return nullptr;
    }
    QString hint(const QString& title) const { return row(title)->hintLabel()->text(); }
    // Looks the button up by object name, so it may be null; `click` asserts against that.
    QAbstractButton* button(const char* name) const { return page_->findChild<QAbstractButton*>(name); }
    // Takes the first `ThemeToggle` found under the row, which assumes each switch row holds just
    // one.
    ostrel::ThemeToggle* toggle(const QString& title) const { return row(title)->findChild<ostrel::ThemeToggle*>(); }

    // Uses `click()` rather than mouse events, then settles so the page's reactions have run
    // before the checks.
    void click(QAbstractButton* target) const {
        ASSERT_NE(target, nullptr);
        target->click();
        settle();
    }

    ProgramHome home_;
    platform::DefaultsStore defaults_;
    Preferences preferences_;
    ClipHistory clips_;
    AppState state_;
    Events events_;
    RecordingNotifier notifier_{events_};
    PeerSync sync_;
    FakeLoginItem login_;
    // What the next folder dialog returns; `std::nullopt` stands for Cancel.
    std::optional<fs::path> chosen_;
    // The start folder of each dialog the page opened, in order.
    std::vector<fs::path> starts_;
    // Kept as a member so the folder-change logging lasts as long as the fixture.
    Subscription folderWatch_;
    std::unique_ptr<QWidget> window_;
    GeneralPane* page_ = nullptr;  // owned by window_
};

TEST_F(GeneralPaneUiTests, AnotherReceiveFolderIsStoredOnce) {
    const fs::path downloads = home_.home.home() / "Downloads";
    const fs::path other = home_.home.home() / "Phone drops";
    fs::create_directories(other);
    preferences_.saveFolder = downloads / "FernLatch";
    // Assigning the folder above already logged an event; clearing it means only changes made
    // through the page get counted.
    events_.clear();
    open();
    // The hint shows the parent and the folder joined by a single right-pointing angle quote,
    // while the button shows only the last path part.
    EXPECT_EQ(hint("Save received files to"), "Downloads \u203A FernLatch");
    EXPECT_EQ(button("folderButton")->text(), "FernLatch");
    // A reader hears what the button chooses, not the folder's name alone, and where the folder is.
    EXPECT_EQ(button("folderButton")->accessibleName(), "Save received files to FernLatch");
    EXPECT_EQ(button("folderButton")->accessibleDescription(), "Downloads \u203A FernLatch");

    chosen_ = std::nullopt;  // cancelled
    click(button("folderButton"));
    EXPECT_EQ(starts_, std::vector<fs::path>{downloads / "FernLatch"}) << "the dialog starts in the folder in use";
    // A cancelled dialog must not touch the stored folder, so no change event appears.
    EXPECT_TRUE(events_.empty());

    chosen_ = other;
    click(button("folderButton"));
    EXPECT_EQ(events_, (Events{"folder " + other.string()}));
    EXPECT_EQ(preferences_.saveFolder.value(), other);
    // A new store opened on the same file proves the path was written under
    // `fernlatch.saveFolderPath`, not just held in memory.
    EXPECT_EQ(platform::DefaultsStore(home_.defaultsFile()).string("fernlatch.saveFolderPath"), other.string());
    // For this folder the hint is the bare folder name with no parent part, unlike the Downloads
    // case above.
    EXPECT_EQ(hint("Save received files to"), "Phone drops");
    EXPECT_EQ(button("folderButton")->text(), "Phone drops");
    EXPECT_EQ(button("folderButton")->accessibleName(), "Save received files to Phone drops");
}

TEST_F(GeneralPaneUiTests, TheReceiveFolderHintSaysWhyFilesCannotBeSavedThere) {
    preferences_.saveFolder = home_.home.home() / "Downloads" / "FernLatch";
    open();
    // The problem text is appended after an em dash and removed again once cleared, as the next
    // checks show.
    state_.setReceiveFolderProblem("The receive folder is read-only.");
    settle();
    EXPECT_EQ(hint("Save received files to"), "Downloads \u203A FernLatch \u2014 The receive folder is read-only.");
    state_.setReceiveFolderProblem(std::nullopt);
    settle();
    EXPECT_EQ(hint("Save received files to"), "Downloads \u203A FernLatch");
}

TEST_F(GeneralPaneUiTests, TheFolderInUseChosenAgainHoweverSpelledChangesNothing) {
    const fs::path folder = home_.home.home() / "Downloads" / "FernLatch";
    fs::create_directories(folder);
    const fs::path link = home_.home.root() / "drops";
    // The link lives under the root, outside home, but it resolves to the same folder.
    fs::create_directory_symlink(folder, link);
    preferences_.saveFolder = folder;
    events_.clear();
    open();
    // The plain path, the link, a trailing slash and a `..` detour all name the folder in use. So
    // each pick must publish nothing and leave the stored spelling as it was.
    for (const fs::path& again : {folder, link, fs::path(folder.string() + "/"), folder / ".." / "FernLatch"}) {
        chosen_ = again;
        click(button("folderButton"));
        EXPECT_TRUE(events_.empty()) << again;
        EXPECT_EQ(preferences_.saveFolder.value(), folder) << again;
    }
}

TEST_F(GeneralPaneUiTests, ClearAsksFirstThenEmptiesTheClipHistory) {
    clips_.add(clip("one"));
    open();
    // The count is in the singular for one clip and in the plural from two on, as the second round
    // checks.
    EXPECT_EQ(hint("Clip history"), "1 clip saved on this computer.");
    click(button("clearButton"));
    SettingsAlert* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "Clear clip history?");
    EXPECT_EQ(alert->information(), "All 1 clip will be removed from this computer. This can't be undone.");
    EXPECT_EQ(buttonTitles(*alert), (QStringList{"Clear", "Cancel"}));
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal) << "a sheet on the settings window";
    press(*alert, QStringLiteral("Cancel"));
    // Cancel leaves the history untouched.
    EXPECT_EQ(clips_.clips().value().size(), 1u);

    // The hint follows the history live; the page is not reopened.
    clips_.add(clip("two"));  // a clip arrives while the page is open
    settle();
    EXPECT_EQ(hint("Clip history"), "2 clips saved on this computer.");
    click(button("clearButton"));
    alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->information(), "All 2 clips will be removed from this computer. This can't be undone.");
    press(*alert, QStringLiteral("Clear"));

    // The in-memory list and the page's hint and button update as soon as Clear is pressed, while
    // the file follows later.
    EXPECT_TRUE(clips_.clips().value().empty());
    EXPECT_EQ(hint("Clip history"), "Nothing saved.");
    EXPECT_FALSE(button("clearButton")->isEnabled());
    // The write runs on the history's own thread.
    EXPECT_TRUE(waitUntil([this] {
        return fs::exists(clips_.filePath()) &&
               nlohmann::json::parse(asText(platform::SecureFile::readAll(clips_.filePath())), nullptr, false) ==
                   nlohmann::json::array();
    }));
}

TEST_F(GeneralPaneUiTests, WithoutAnActiveWindowTheConfirmationIsModalToTheProgram) {
    clips_.add(clip("one"));
    open(false);
    // With no active window, the confirmation must still appear, as an application-modal dialog
    // instead of a window-modal sheet.
    QApplication::setActiveWindow(nullptr);
    click(button("clearButton"));
    SettingsAlert* alert = waitForAlert();
    ASSERT_NE(alert, nullptr) << "shown rather than skipped";
    EXPECT_EQ(alert->windowModality(), Qt::ApplicationModal);
    press(*alert, QStringLiteral("Clear"));
    EXPECT_TRUE(clips_.clips().value().empty());
}

TEST_F(GeneralPaneUiTests, TheLoginSwitchShowsTheDesktopsStateAndItsRefusal) {
    login_.enabled = true;
    open();
    // The switch reads `isEnabled()` at open, so `enabled = true` above shows it as on.
    EXPECT_TRUE(toggle("Open at login")->isChecked()) << "it starts from the desktop's state";
    EXPECT_EQ(hint("Open at login"), "Keeps your computer ready to receive.");

    click(toggle("Open at login"));
    EXPECT_EQ(login_.requests, std::vector<bool>{false});
    EXPECT_FALSE(toggle("Open at login")->isChecked());

    // On a refused change, the request is recorded but the fake stays off. The switch falls back
    // to that real state, and the hint gives the refusal message in place of the usual text.
    login_.refuse = true;
    click(toggle("Open at login"));
    EXPECT_EQ(login_.requests, (std::vector<bool>{false, true}));
    EXPECT_FALSE(toggle("Open at login")->isChecked()) << "back to the real state";
    EXPECT_EQ(hint("Open at login"), "Your desktop didn't allow this. Try again from its autostart settings.");

    login_.refuse = false;
    // The switch still shows off while the desktop now reports on. The click asks for on, and the
    // page sees the desktop already has it, so it sends no third request and just shows on.
    login_.enabled = true;  // switched on from elsewhere meanwhile
    click(toggle("Open at login"));
    EXPECT_EQ(login_.requests.size(), 2u) << "on already: nothing to do";
    EXPECT_TRUE(toggle("Open at login")->isChecked());
}

TEST_F(GeneralPaneUiTests, RenamingThisComputerStoresTheCleanedName) {
    preferences_.deviceName = "Desk";
    open();
    EXPECT_EQ(row("Desk")->hintLabel()->text(), "Used when you pair a new phone.");
    click(button("renameButton"));
    SettingsAlert* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "Rename this computer");
    EXPECT_EQ(
        alert->information(),
        "Phones you pair from now on will see this name. Phones already paired keep the name they gave this computer.");
    EXPECT_EQ(qobject_cast<QLineEdit*>(alert->accessory())->placeholderText(), "Desk");
    // The name is trimmed and inner whitespace runs collapse to one space, so "  Studio \t  desk
    // " is stored as "Studio desk".
    qobject_cast<QLineEdit*>(alert->accessory())->setText(QStringLiteral("  Studio \t  desk  "));
    press(*alert, QStringLiteral("Rename"));
    EXPECT_EQ(preferences_.deviceName.value(), "Studio desk");
    // The row's title is the computer's name, so the renamed row is found by its new title.
    EXPECT_NE(row("Studio desk"), nullptr);
}

TEST_F(GeneralPaneUiTests, ControlsAndDirectionMarksNeverReachThisComputersName) {
    // The stored name holds a right-to-left override and a newline; both are left out of the row
    // title and the placeholder, which read "Desk".
    preferences_.deviceName = "Desk\u202E\n";  // as an earlier run may have stored it
    open();
    EXPECT_NE(row("Desk"), nullptr);
    click(button("renameButton"));
    SettingsAlert* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    auto* field = qobject_cast<QLineEdit*>(alert->accessory());
    EXPECT_EQ(field->placeholderText(), "Desk");
    // The field filters on input as well: the override, the bell and the right-to-left mark are
    // dropped, leaving "Studio desk".
    field->insert(QString::fromUtf8("Studio\u202E\u0007 desk\u200F"));
    EXPECT_EQ(field->text(), "Studio desk");
    press(*alert, QStringLiteral("Rename"));
    EXPECT_EQ(preferences_.deviceName.value(), "Studio desk");
}

TEST_F(GeneralPaneUiTests, TheSwitchesWriteTheirSettingsAndFollowChangesMadeElsewhere) {
    open();
    EXPECT_EQ(hint("Ask before receiving"), "Files from your phones arrive without asking.");
    click(toggle("Ask before receiving"));
    EXPECT_TRUE(preferences_.askBeforeReceiving.value());
    // Read back through a new store, so this checks the value on disk under
    // `fernlatch.askBeforeReceiving`.
    EXPECT_EQ(platform::DefaultsStore(home_.defaultsFile()).boolValue("fernlatch.askBeforeReceiving"), true);
    // Not "each file": a phone whose file was accepted sends on without asking for a while.
    EXPECT_EQ(hint("Ask before receiving"),
              "Accept or decline files as they arrive. After you accept one, that phone sends without asking for 2 "
              "minutes.");

    // The button the received-file notification has, as the notifier titles it.
    EXPECT_EQ(hint("Notify when files arrive"), "With an " + words::text(texts::notificationOpenTitle) + " button.");
    // Pins the notifier's button title, so the hint above reads "With an Open button."
    EXPECT_EQ(texts::notificationOpenTitle, "Open");
    // These three switches start on, and each one's accessible name is its row title.
    for (const char* title : {"Copy received text to clipboard", "Notify when files arrive", "Play a sound"}) {
        EXPECT_TRUE(toggle(title)->isChecked()) << title;
        EXPECT_EQ(toggle(title)->accessibleName(), title);
    }
    click(toggle("Play a sound"));
    EXPECT_FALSE(preferences_.playSound.value());

    int writes = 0;
    Subscription watch = preferences_.notifyOnReceive.subscribe([&](bool) { ++writes; });
    // Resetting after subscribing drops any call made while subscribing, so the count below covers
    // only the outside change.
    writes = 0;
    preferences_.notifyOnReceive = false;  // from elsewhere
    settle();
    EXPECT_FALSE(toggle("Notify when files arrive")->isChecked());
    // Exactly one call means the switch updated itself to off without assigning the setting a
    // second time.
    EXPECT_EQ(writes, 1) << "the switch that follows does not write the setting back";
}

}  // namespace
}  // namespace fernlatch::menu
