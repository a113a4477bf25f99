// The Devices page over the program's state and peer sync: one open row at a time, the rename alert and
// its cleaning, and a removal that reaches a simulated phone on loopback.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "FernLatchAppTests/AppTesting.h"
#include "FernLatchAppTests/SettingsTesting.h"
#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenu/Windows/Settings/DevicesPane.h"
#include "Platform/SecureFile.h"
#include "SupportCore/SimulatedPhone.h"
#include "SupportMenu/RecordingClipboard.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitMs;
using fernlatch::testing::waitUntil;

using namespace testing;
using fernlatch::testing::SimulatedPhone;

const std::string keyA = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
const std::string keyB = "q83vq83vq83vq83vq83vq83vq83vq83vq83vq83vq80=";

class DevicesPaneUiTests : public ::testing::Test {
protected:
    // Runs settle() after the page is gone but before the rest of the fixture is destroyed:
    // members go in reverse declaration order after this body, so sync_, state_, preferences_ and
    // defaults_ still exist while it runs.
    ~DevicesPaneUiTests() override {
        page_.reset();
        settle();
    }

    // Builds each object over the one before it: phones written into the home, then defaults,
    // preferences, state, sync and finally the page over the state, the sync and the recording
    // clipboard. The reverse declaration order tears them down page first.
    void start(std::vector<PeerRecord> phones) {
        home_.pair(std::move(phones));
        defaults_ = std::make_unique<platform::DefaultsStore>(home_.defaultsFile());
        preferences_ = std::make_unique<Preferences>(*defaults_);
        state_ = std::make_unique<AppState>(*preferences_, home_.folders());
        sync_ = std::make_unique<PeerSync>(*state_, notifier_);
        // Makes the sync the state's unpair notices. The removal test relies on this link when it
        // expects a page removal to reach the phone as one Unpair message.
        state_->setUnpairNotices(sync_.get());
        page_ = std::make_unique<DevicesPane>(*state_, sync_.get(), &clipboard_);
        page_->resize(541, 400);
        page_->show();
        // A failed ASSERT here only returns from start(); the calling test goes on, so a window
        // that never shows surfaces as later failures too.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page_.get(), waitMs));
        settle();
    }

    // Tests index these rows by position, with rows()[0] as the newest phone. So they rely on
    // findChildren giving the rows in the order the page lists them.
    std::vector<QAbstractButton*> rows() const {
        std::vector<QAbstractButton*> found;
        for (auto* row : page_->findChildren<QAbstractButton*>(QStringLiteral("deviceRow"))) {
            if (row->isVisible()) found.push_back(row);
        }
        return found;
    }

    // The labels' texts of each row that is shown: name and second line.
    std::vector<QStringList> rowTexts() const {
        std::vector<QStringList> texts;
        for (QAbstractButton* row : rows()) {
            // Every row must hold both a deviceName and a deviceMeta label; findChild gives null
            // otherwise, and it is dereferenced here.
            texts.push_back({row->findChild<QLabel*>(QStringLiteral("deviceName"))->text(),
                             row->findChild<QLabel*>(QStringLiteral("deviceMeta"))->text()});
        }
        return texts;
    }

    // The values of the open row's fields, or nothing when no row is open.
    QStringList openDetails() const {
        QStringList values;
        // Counts the visible detail panels, so that two open rows fail the test while their values
        // are still returned together.
        int open = 0;
        for (QWidget* details : page_->findChildren<QWidget*>(QStringLiteral("deviceDetails"))) {
            if (!details->isVisible()) continue;
            ++open;
            for (QLabel* value : details->findChildren<QLabel*>(QStringLiteral("fieldValue"))) values << value->text();
        }
        EXPECT_LE(open, 1) << "only one row is ever open";
        return values;
    }

    // The first visible detail panel's button of that object name; null when no row is open, which
    // click() then reports as a failure.
    QAbstractButton* openButton(const QString& name) const {
        for (QWidget* details : page_->findChildren<QWidget*>(QStringLiteral("deviceDetails"))) {
            if (details->isVisible()) return details->findChild<QAbstractButton*>(name);
        }
        return nullptr;
    }

    void click(QAbstractButton* button) const {
        // The assertion returns from click() only, leaving the calling test running.
        ASSERT_NE(button, nullptr);
        button->click();
        settle();
    }

    // Opens the rename alert of the open row, types `name` and presses `answer`.
    void rename(const QString& name, const QString& answer = QStringLiteral("Rename")) const {
        click(openButton(QStringLiteral("renameButton")));
        SettingsAlert* alert = waitForAlert();
        ASSERT_NE(alert, nullptr);
        // The alert's accessory must be a QLineEdit; the cast result is used without a check.
        qobject_cast<QLineEdit*>(alert->accessory())->setText(name);
        press(*alert, answer);
    }

    // A copy of the stored names, keyed by the phone's public key; empty when the user named
    // nothing.
    std::map<std::string, std::string> names() const { return preferences_->displayNames().value(); }

    ProgramHome home_;
    std::unique_ptr<platform::DefaultsStore> defaults_;
    std::unique_ptr<Preferences> preferences_;
    std::unique_ptr<AppState> state_;
    // Declared before notifier_, which is built with a reference to it.
    Events events_;
    RecordingNotifier notifier_{events_};
    std::unique_ptr<PeerSync> sync_;
    RecordingClipboard clipboard_;
    std::unique_ptr<DevicesPane> page_;
};

TEST_F(DevicesPaneUiTests, OneRowIsOpenAtATimeAndTheFirstToBeginWith) {
    // keyA's pairing time 1718000000000 is later than keyB's 1710000000000, so Pixel 8 is listed
    // first and opens on its own. Neither call sets an address, yet both rows show 192.168.1.20.
    start({phone(keyA, 1718000000000, "Pixel 8", {.android = "14"}), phone(keyB, 1710000000000, "Galaxy Tab")});
    EXPECT_EQ(rowTexts(), (std::vector<QStringList>{{"Pixel 8", "Android 14 \u00B7 192.168.1.20"},
                                                    {"Galaxy Tab", "Android \u00B7 192.168.1.20"}}));
    EXPECT_EQ(page_->openPhone(), keyA);
    // The first two field values of the open row are the address with its port and the key
    // fingerprint.
    EXPECT_EQ(openDetails().mid(0, 2), (QStringList{"192.168.1.20:47819", "0001 0203 0405 0607"}));
    EXPECT_EQ(rows()[0]->accessibleName(), "Pixel 8, Android 14 \u00B7 192.168.1.20");
    EXPECT_EQ(rows()[0]->accessibleDescription(), "expanded");
    EXPECT_EQ(rows()[1]->accessibleDescription(), "collapsed");

    // A click on the row that is already open closes it; the next click opens it again.
    click(rows()[0]);
    EXPECT_EQ(page_->openPhone(), std::nullopt) << "a click on the open row closes it";
    EXPECT_TRUE(openDetails().isEmpty());
    click(rows()[0]);
    EXPECT_EQ(page_->openPhone(), keyA);
    click(rows()[1]);
    EXPECT_EQ(page_->openPhone(), keyB) << "another row opens instead";
    EXPECT_EQ(openDetails().mid(0, 2), (QStringList{"192.168.1.20:47819", "ABCD EFAB CDEF ABCD"}));
    EXPECT_EQ(rows()[0]->accessibleDescription(), "collapsed");
}

TEST_F(DevicesPaneUiTests, ARenameIsCleanedAndKeptOnThisComputerOnly) {
    start({phone(keyA, 1718000000000, "SM-S911B", {.android = "14"})});
    // A cancelled rename stores nothing, even with a name typed.
    rename(QStringLiteral("Work"), QStringLiteral("Cancel"));
    EXPECT_TRUE(names().empty());

    click(openButton(QStringLiteral("renameButton")));
    SettingsAlert* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "Rename SM-S911B");
    EXPECT_EQ(alert->information(), "Only on this computer. The phone keeps its own name, SM-S911B.");
    EXPECT_EQ(buttonTitles(*alert), (QStringList{"Rename", "Cancel"}));
    auto* field = qobject_cast<QLineEdit*>(alert->accessory());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(field->placeholderText(), "SM-S911B");
    EXPECT_EQ(field->size(), QSize(260, 24));
    // Runs of spaces, tabs and newlines become one space and the ends are trimmed, so this becomes
    // "Pixel 8".
    field->setText(QStringLiteral("  Pixel \t  8 \n"));
    press(*alert, QStringLiteral("Rename"));
    EXPECT_EQ(names(), (std::map<std::string, std::string>{{keyA, "Pixel 8"}}));
    EXPECT_EQ(rowTexts().front().front(), "Pixel 8") << "the row follows the new name";

    rename(QString(50, QChar(u'\u00E9')));  // 50 characters: the first 40 are kept
    EXPECT_EQ(names().at(keyA), QString(40, QChar(u'\u00E9')).toStdString());
    rename(QStringLiteral("   "));
    rename(QString(40, QChar(u'\u00E9')));  // the name it has now
    EXPECT_EQ(names().at(keyA), QString(40, QChar(u'\u00E9')).toStdString()) << "blank and unchanged names do nothing";

    // Typing the phone's own hostname removes the user's entry instead of storing a copy of it.
    rename(QStringLiteral("SM-S911B"));
    EXPECT_TRUE(names().empty()) << "the phone's own name clears the user's name";
    EXPECT_TRUE(notifier_.messages.empty()) << "the phone is not told";
}

TEST_F(DevicesPaneUiTests, ControlsAndDirectionMarksNeverReachAPhonesName) {
    // The hostname holds a right-to-left override and a trailing newline; both are dropped before
    // it is shown.
    start({phone(keyA, 1718000000000, "SM\u202E-S911B\n", {.android = "14"})});
    EXPECT_EQ(rowTexts().front().front(), "SM-S911B") << "a name stored raw by an earlier run";

    click(openButton(QStringLiteral("renameButton")));
    SettingsAlert* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "Rename SM-S911B");
    EXPECT_TRUE(alert->information().endsWith("The phone keeps its own name, SM-S911B."));
    auto* field = qobject_cast<QLineEdit*>(alert->accessory());
    ASSERT_NE(field, nullptr);
    // The override, the bell and the isolate mark are removed and the tab becomes a space: "Work"
    // + " phone" + " 8" gives "Work phone 8".
    field->insert(QString::fromUtf8("Work\u202E\u0007 phone\u2066\t8"));  // as pasted
    EXPECT_EQ(field->text(), "Work phone 8") << "cleaned as it was typed";
    press(*alert, QStringLiteral("Rename"));
    EXPECT_EQ(names(), (std::map<std::string, std::string>{{keyA, "Work phone 8"}}));
}

// The field's paste key, menu and middle click insert the program's clipboard and selection, cleaned as
// typed, and its copy and cut put the selected text there; the toolkit's own clipboard is never read or
// written.
TEST_F(DevicesPaneUiTests, TheNameFieldMeetsTheClipboardOnlyThroughTheProgram) {
    start({phone(keyA, 1, "Pixel 8")});
    // A marker on the toolkit's own clipboard, checked unchanged after every case.
    QGuiApplication::clipboard()->setText(QStringLiteral("the toolkit's own"));
    // Cleaned on paste to "Work phone", as a typed name would be.
    clipboard_.held = "Work\u202E\u0007 phone";
    // The selection that a middle click pastes; its tab becomes a space, giving "selected last".
    clipboard_.selected = "selected\tlast";
    click(openButton(QStringLiteral("renameButton")));
    SettingsAlert* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    auto* field = qobject_cast<QLineEdit*>(alert->accessory());
    ASSERT_NE(field, nullptr);
    // Opens the field's context menu with a mouse event and triggers each action whose text equals
    // `name` exactly. The ASSERT inside returns from this lambda only.
    const auto menuEntry = [field](const char* name) {
        QContextMenuEvent opened(QContextMenuEvent::Mouse, QPoint(4, 4), field->mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(field, &opened);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            if (action->text() == QString::fromLatin1(name)) action->trigger();
        }
        menu->close();
    };
    // Returns a closure so that each case holds its key press to run later.
    const auto key = [field](Qt::Key key) {
        return [field, key] { QTest::keyClick(field, key, Qt::ControlModifier); };
    };
    const struct {
        const char* what;
        QString selected;  // the field's text, all selected, before the edit
        std::function<void()> edit;
        QString text;
        std::vector<std::string> copies;
    } cases[] = {
        {"the paste key", "", key(Qt::Key_V), "Work phone", {}},
        {"the menu's Paste", "", [&] { menuEntry("Paste"); }, "Work phone", {}},
        {"a middle click", "", [field] { QTest::mouseClick(field, Qt::MiddleButton); }, "selected last", {}},
        {"the copy key", "copied", key(Qt::Key_C), "copied", {"copied"}},
        {"the cut key", "cut", key(Qt::Key_X), "", {"cut"}},
        {"the menu's Copy", "from the menu", [&] { menuEntry("Copy"); }, "from the menu", {"from the menu"}},
    };
    // Each case starts from its text fully selected and no recorded copies, so a paste replaces
    // the whole text and a cut leaves the field empty.
    for (const auto& each : cases) {
        field->setText(each.selected);
        field->selectAll();
        clipboard_.copies.clear();
        each.edit();
        EXPECT_EQ(field->text(), each.text) << each.what;
        EXPECT_EQ(clipboard_.copies, each.copies) << each.what;
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "the toolkit's own");
    press(*alert, QStringLiteral("Cancel"));
}

TEST_F(DevicesPaneUiTests, ARemovalAsksFirstAndThenReachesThePhone) {
    SimulatedPhone simulated;
    // The simulated phone closes after each message, which lets the removal's connection finish
    // and be counted.
    simulated.setBehaviour(SimulatedPhone::Behaviour::replying(SimulatedPhone::MessageReply::close));
    PeerRecord removed = simulated.peerRecord().withHostname("Pixel 8");
    // Older than keyA's time of 1, so this phone is the second row and must be opened by a click.
    removed.paired_at_epoch_ms = 0;  // the older of the two, listed second
    start({phone(keyA, 1, "Galaxy Tab"), removed});
    click(rows()[1]);
    ASSERT_EQ(page_->openPhone(), removed.peer_pubkey);

    click(openButton(QStringLiteral("removeButton")));
    SettingsAlert* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "Remove Pixel 8?");
    EXPECT_EQ(alert->information(),
              "It's removed from this computer, and this computer from the phone. Pair again to use it.");
    EXPECT_EQ(buttonTitles(*alert), (QStringList{"Remove", "Cancel"}));
    press(*alert, QStringLiteral("Cancel"));
    // Cancel leaves both phones in the state.
    EXPECT_EQ(state_->peers().value().size(), 2u);

    click(openButton(QStringLiteral("removeButton")));
    alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    press(*alert, QStringLiteral("Remove"));

    // The state has dropped the phone as soon as Remove is pressed; only the notice to the phone
    // is waited for below.
    ASSERT_EQ(state_->peers().value().size(), 1u);
    EXPECT_EQ(state_->peers().value().front().peer_pubkey, keyA);
    EXPECT_EQ(rowTexts().size(), 1u);
    EXPECT_EQ(page_->openPhone(), keyA) << "the newest remaining phone opens";
    ASSERT_TRUE(simulated.waitForFinishedConnections(1));
    // Waits until the sync has stopped flushing, so the pending-unpair check below sees its final
    // state.
    ASSERT_TRUE(waitUntil([this] { return !sync_->flushing(); }));
    EXPECT_EQ(simulated.messages(), std::vector<TransportMessage>{transport::Unpair{}});
    EXPECT_TRUE(preferences_->pendingUnpairs().empty()) << "the phone heard it";
}

// The peer file cannot be rewritten: the alert says why, and the phone stays, its row open.
TEST_F(DevicesPaneUiTests, ARemovalThatFailsSaysWhyAndThePhoneStays) {
    start({phone(keyA, 1, "Pixel 8")});
    // Overwrites the peer file with an empty list, so that loading the book throws a
    // PeerStoreError.
    platform::SecureFile::writeAtomically(home_.folders().support / "peer.json", toBytes("[]"));
    std::string why;
    try {
        (void)PeerStore(home_.folders().support).loadBook();
    } catch (const PeerStoreError& error) {
        // The alert is expected to show exactly this text, built from the same error the page
        // meets.
        why = "forget peer: " + std::string(error.what());
    }
    // Loading must have failed; otherwise the expected alert text would be empty.
    ASSERT_FALSE(why.empty());

    click(openButton(QStringLiteral("removeButton")));
    SettingsAlert* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    press(*alert, QStringLiteral("Remove"));
    alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "Couldn't remove Pixel 8");
    EXPECT_EQ(alert->information(), QString::fromStdString(why));
    EXPECT_EQ(buttonTitles(*alert), QStringList{"OK"});
    press(*alert, QStringLiteral("OK"));

    EXPECT_EQ(rowTexts().size(), 1u);
    EXPECT_EQ(page_->openPhone(), keyA);
    // The failed removal leaves no unpair queued for the phone.
    EXPECT_TRUE(preferences_->pendingUnpairs().empty()) << "no notice for a phone still paired";
}

TEST_F(DevicesPaneUiTests, APhoneRemovedElsewhereGoesAndLeavesNoRowOpen) {
    start({phone(keyA, 2, "Pixel 8"), phone(keyB, 1, "Galaxy Tab")});
    click(rows()[1]);
    EXPECT_EQ(state_->forget(state_->peers().value()[1].peer_pubkey, false), std::nullopt);
    settle();
    EXPECT_EQ(rowTexts().size(), 1u);
    EXPECT_EQ(page_->openPhone(), std::nullopt);
}

}  // namespace
}  // namespace fernlatch::menu
