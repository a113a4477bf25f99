// The program's services as its launch starts them, in a desktop session the test plays: the ui program's
// session bus with a notification server, a file manager and the opener of the test's own, the real
// clipboard and prompt on its X server, and simulated phones on loopback. The clock is the test's, so the
// file groups and the prompt's 55 s run on its word.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "FernLatchAppTests/AppTesting.h"
#include "FernLatchCore/ShareOutbox.h"
#include "FernLatchMenu/App/DesktopServices.h"
#include "FernLatchMenu/DesignSystem/LineLimitedText.h"
#include "FernLatchMenu/Popover/FilesTab.h"
#include "FernLatchMenu/Popover/PopoverView.h"
#include "FernLatchMenu/Services/PacedNews.h"
#include "FernLatchMenu/Services/PopoverSends.h"
#include "FernLatchMenu/Tray/StatusTray.h"
#include "Ostrel/ButtonStyles.h"
#include "Ostrel/ElidedLabel.h"
#include "OstrelTests/KitRendering.h"
#include "Platform/Folder.h"
#include "Platform/NamedSignal.h"
#include "Platform/SecureFile.h"
#include "Support/FileChecks.h"
#include "SupportCore/PhoneSender.h"
#include "SupportCore/SimulatedPhone.h"
#include "SupportQt/DesktopSession.h"
#include "SupportQt/FakeTrayHost.h"
#include "SupportQt/ManualClock.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitMs;
using fernlatch::testing::waitUntil;

namespace fs = std::filesystem;
using namespace testing;
using fernlatch::testing::DesktopSession;
using fernlatch::testing::FakeNotificationServer;
using fernlatch::testing::FakeTrayHost;
using fernlatch::testing::FakeXdgOpen;
using fernlatch::testing::ManualClock;
using fernlatch::testing::PhoneSender;
using fernlatch::testing::publisherOf;
using fernlatch::testing::SimulatedPhone;

// A frame for a card's bar before the popover's picture is taken, for the picture only.
constexpr int barFrameMs = 50;

// One file of the phone's, under a transfer id of its own.
PhoneSender::FileToSend file(const std::string& name, const std::string& content, int number) {
    PhoneSender::FileToSend sent(name, Bytes(content.begin(), content.end()));
    sent.transferId = "11111111-2222-4333-8444-" + std::string(11, '0') + std::to_string(number);
    return sent;
}

// What the Files tab's top area shows: its kind, and its title and caption or message.
QStringList topTexts(const FilesTab& tab) {
    QStringList texts{tab.topArea()->objectName()};
    for (const QLabel* label : tab.topArea()->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) texts << label->text();
    }
    for (const auto* label : tab.topArea()->findChildren<ostrel::ElidedLabel*>()) texts << label->text();
    for (const auto* text : tab.topArea()->findChildren<LineLimitedText*>()) texts << text->text();
    // The progress card draws its title itself; a screen reader hears it whole.
    if (tab.topArea()->objectName() == "progressCard") {
        texts << tab.topArea()->findChild<QWidget*>("title")->accessibleName();
    }
    return texts;
}

// Drags `files` over the drop zone and drops them there, as a file manager would.
void dropOn(QWidget& zone, const std::vector<fs::path>& files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const fs::path& file : files) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    data.setUrls(urls);
    const QPoint at(zone.width() / 2, zone.height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&zone, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&zone, &drop);
}

fs::path writeFile(const fs::path& path, std::size_t size) {
    fs::create_directories(path.parent_path());
    Bytes content(size);
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<std::uint8_t>(i * 7 % 253);
    platform::SecureFile::writeAtomically(path, content);
    return path;
}

QString labelText(const QWidget* window, const char* name) {
    const auto* label =
        window != nullptr ? window->findChild<ostrel::ElidedLabel*>(QString::fromLatin1(name)) : nullptr;
    return label != nullptr ? label->text() : QStringLiteral("<no prompt>");
}

class DesktopServicesUiTests : public ::testing::Test {
protected:
    DesktopServicesUiTests() {
        pixel_.setBehaviour(SimulatedPhone::Behaviour::replying(SimulatedPhone::MessageReply::close));
    }

    // Pairs the phones and runs the program's launch with its own services.
    void launch(std::vector<PeerRecord> phones) {
        home_.pair(std::move(phones));
        // The program's tray shell, kept at hand.
        app_.emplace(home_, Services::desktop, clock_, [this](const AppEnvironment& environment) {
            auto made = app_->desktop->trayFactory(app_->thumbnails)(environment);
            tray_ = dynamic_cast<StatusTray*>(made.get());
            return made;
        });
        app_->root->applicationDidFinishLaunching();
        ASSERT_TRUE(waitUntil([this] {
            const auto& status = app_->appState.receiveStatus().value();
            return status.kind() == AppState::ReceiveStatus::Case::listening && status.port() != 0;
        })) << "the receive service did not start";
        port_ = app_->appState.receiveStatus().value().port();
        desktopKey_ = app_->appState.keyVault().loadOrCreate().publicKey();
    }

    // A phone's part, on a thread of its own while the main loop runs.
    template <class Work>
    auto asPhone(Work work) {
        return finish(std::async(std::launch::async, std::move(work)));
    }

    template <class Result>
    Result finish(std::future<Result> result) {
        EXPECT_TRUE(waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return result.get();
    }

    // `phone` towards this computer's receive service; made on the phone's thread.
    PhoneSender senderFor(const SimulatedPhone& phone) const {
        return PhoneSender(phone.staticKey(), *desktopKey_, port_);
    }

    PhoneSender::FileExchange sendFile(const SimulatedPhone& phone, const PhoneSender::FileToSend& sent) {
        return asPhone([this, &phone, sent] { return senderFor(phone).sendFile(sent); });
    }

    void sendText(const SimulatedPhone& phone, const std::string& text) {
        asPhone([this, &phone, text] {
            return senderFor(phone).sendMessage(transport::Clipboard{text, "text/plain"});
        });
    }

    fs::path saveFolder() const { return app_->preferences.saveFolder.value(); }

    // The popover's Files tab, the popover opened from the tray icon.
    FilesTab& openFilesTab() {
        tray_->showPopover();
        EXPECT_TRUE(waitUntil([this] { return tray_->popover()->isVisible(); }));
        auto* view = qobject_cast<PopoverView*>(tray_->popover()->content());
        EXPECT_NE(view, nullptr);
        return *view->filesTab();
    }
    FakeNotificationServer& server() { return session_.notifications(); }

    DesktopSession session_;
    FakeTrayHost trayHost_{QString::fromStdString(session_.busAddress())};  // the panel's, as a desktop has
    ProgramHome home_;
    ManualClock clock_;
    SimulatedPhone pixel_;
    std::optional<Composition> app_;
    StatusTray* tray_ = nullptr;  // owned by the root
    std::uint16_t port_ = 0;
    std::optional<platform::X25519PublicKey> desktopKey_;  // the key the program made at its start
};

TEST_F(DesktopServicesUiTests, ThreeFilesInARowShowAsOneNotificationWhoseOpenOpensThePicturesAndRevealsTheLauncher) {
    launch({pixel_.pairedAs("Pixel", 1)});
    const std::vector<std::pair<std::string, std::string>> files = {
        {"IMG_1.jpg", "first"}, {"IMG_2.jpg", "second"}, {"Tools.desktop", "[Desktop Entry]\nExec=true\n"}};
    for (std::size_t index = 0; index < files.size(); ++index) {
        const auto& [name, content] = files[index];
        ASSERT_TRUE(sendFile(pixel_, file(name, content, static_cast<int>(index))).resume.has_value()) << name;
        clock_.advance(PacedNews::spacing);  // a group's notification shows again after this at the soonest
        ASSERT_TRUE(server().waitForNotifications(index + 1)) << name;
    }

    const auto& shown = server().notifications();
    ASSERT_EQ(shown.size(), 3U);
    const uint id = shown[0].id;
    const std::vector<std::tuple<uint, uint, QString, QString>> expected = {
        {0, id, "IMG_1.jpg from Pixel", "IMG_1.jpg · 5 bytes"},
        {id, id, "2 photos from Pixel", "IMG_1.jpg and 1 more · 11 bytes"},
        {id, id, "3 files from Pixel", "IMG_1.jpg and 2 more · 37 bytes"},
    };
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(std::make_tuple(shown[index].replacesId, shown[index].id, shown[index].summary, shown[index].body),
                  expected[index])
            << "notification " << index;
        EXPECT_EQ(shown[index].actions, (QStringList{"default", "", "open", "Open"}));
    }

    // Each file landed marked as downloaded and is listed, newest first.
    ASSERT_TRUE(waitUntil([&] { return app_->appState.recentFiles().value().size() == files.size(); }));
    std::vector<std::string> listed;
    for (const FileLog& entry : app_->appState.recentFiles().value()) {
        listed.push_back(entry.path.filename().string() + " " + entry.peerName);
        EXPECT_EQ(publisherOf(entry.path), "FernLatch") << entry.path;
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"Tools.desktop Pixel", "IMG_2.jpg Pixel", "IMG_1.jpg Pixel"}));

    server().invokeAction(id, QStringLiteral("open"));
    EXPECT_EQ(session_.xdgOpen().waitForRuns(2),
              (std::vector<FakeXdgOpen::Invocation>{{(saveFolder() / "IMG_1.jpg").string()},
                                                    {(saveFolder() / "IMG_2.jpg").string()}}));
    ASSERT_TRUE(session_.fileManager().waitForShowItems(1));
    EXPECT_EQ(session_.fileManager().shownItems()[0].uris,
              QStringList{QUrl::fromLocalFile(QString::fromStdString((saveFolder() / "Tools.desktop").string()))
                              .toString(QUrl::FullyEncoded)});
}

TEST_F(DesktopServicesUiTests, OpenOnAGroupOfMoreThanFiveFilesShowsThemAllInTheFileManagerInOneCall) {
    launch({pixel_.pairedAs("Pixel", 1)});
    QStringList uris;
    for (int index = 0; index < 6; ++index) {
        const std::string name = "IMG_" + std::to_string(index) + ".jpg";
        ASSERT_TRUE(sendFile(pixel_, file(name, "photo " + name, index)).resume.has_value()) << name;
        clock_.advance(PacedNews::spacing);
        ASSERT_TRUE(server().waitForNotifications(static_cast<std::size_t>(index) + 1)) << name;
        uris
            << QUrl::fromLocalFile(QString::fromStdString((saveFolder() / name).string())).toString(QUrl::FullyEncoded);
    }
    const auto& shown = server().notifications();
    EXPECT_EQ(shown.back().summary, "6 photos from Pixel");

    server().invokeAction(shown.back().id, QStringLiteral("open"));
    ASSERT_TRUE(session_.fileManager().waitForShowItems(1));
    EXPECT_EQ(session_.fileManager().shownItems().size(), 1U);
    EXPECT_EQ(session_.fileManager().shownItems()[0].uris, uris);
    EXPECT_TRUE(session_.xdgOpen().runs().empty()) << "an application started per file";
}

TEST_F(DesktopServicesUiTests, TryAgainRunsTheRetryOnceAndMarkupInABodyArrivesEscaped) {
    launch({pixel_.pairedAs("Pixel", 1)});
    int retries = 0;
    app_->desktop->notifier().sendFailed("Pixel", sendTexts::OutOfReach::unreached, [&retries] { ++retries; });
    ASSERT_TRUE(server().waitForNotifications(1));
    const auto failed = server().notifications()[0];
    EXPECT_EQ(failed.summary, "Couldn't reach Pixel");
    EXPECT_EQ(failed.body, "Check that it's on the same Wi-Fi, then try again.");
    EXPECT_EQ(failed.actions, (QStringList{"default", "", "retry", "Try Again"}));

    server().invokeAction(failed.id, QStringLiteral("retry"));
    ASSERT_TRUE(waitUntil([&retries] { return retries == 1; }));
    server().invokeAction(failed.id, QStringLiteral("retry"));
    server().invokeAction(failed.id, QStringLiteral("default"));
    constexpr int laterClicksMs = 100;  // the second and third click arrive meanwhile and must run nothing
    QTest::qWait(laterClicksMs);
    EXPECT_EQ(retries, 1);

    sendText(pixel_, "<b>bold</b> & more");
    ASSERT_TRUE(server().waitForNotifications(2));
    EXPECT_EQ(server().notifications()[1].summary, "Copied from Pixel");
    EXPECT_EQ(server().notifications()[1].body,
              "&lt;b&gt;bold&lt;/b&gt; &amp; more\nOn your clipboard. Press Ctrl+V to paste.");
}

TEST_F(DesktopServicesUiTests, ClipboardTextCrossesBothWaysAndAPhonesTextReachesTheClipboardOnlyWhenAllowed) {
    const PeerRecord pixel = pixel_.pairedAs("Pixel", 1);
    launch({pixel});
    QGuiApplication::clipboard()->setText(QStringLiteral("the user's own"));

    // This computer to the phone.
    std::optional<TextSendOutcome> outcome;
    app_->desktop->clipboard().send("from the desktop", pixel, "Pixel", true,
                                    [&outcome](TextSendOutcome ended) { outcome = ended; });
    ASSERT_TRUE(waitUntil([&outcome] { return outcome.has_value(); }));
    EXPECT_EQ(outcome, TextSendOutcome::sent);
    ASSERT_TRUE(pixel_.waitForFinishedConnections(1));
    const std::vector<TransportMessage> sentText = {transport::Clipboard{"from the desktop", "text/plain"}};
    EXPECT_EQ(pixel_.messages(), sentText);

    // The phone to this computer, while received text may go onto the clipboard (the default).
    sendText(pixel_, "first line\nsecond line");
    ASSERT_TRUE(server().waitForNotifications(1));
    EXPECT_EQ(server().notifications()[0].summary, "Copied from Pixel");
    EXPECT_EQ(server().notifications()[0].body, "first line\nOn your clipboard. Press Ctrl+V to paste.");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "first line\nsecond line");

    // And while it may not.
    app_->preferences.copyReceivedText = false;
    sendText(pixel_, "only kept");
    ASSERT_TRUE(server().waitForNotifications(2));
    EXPECT_EQ(server().notifications()[1].summary, "Text from Pixel");
    EXPECT_EQ(server().notifications()[1].body, "only kept\nSaved in Clips, where Copy puts it on your clipboard.");
    EXPECT_EQ(server().notifications()[1].replacesId, server().notifications()[0].id)
        << "a phone's texts share one notification, each replacing the one before";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "first line\nsecond line");

    std::vector<std::string> history;
    for (const Clip& clip : app_->clips.clips().value()) {
        history.push_back(clip.text + (clip.direction == Clip::Direction::outgoing ? " (sent)" : " (received)"));
    }
    EXPECT_EQ(history, (std::vector<std::string>{"only kept (received)", "first line\nsecond line (received)",
                                                 "from the desktop (sent)"}));
}

TEST_F(DesktopServicesUiTests, ATextOfOneCharacterOfMegabytesIsCutOnTheClipboardTheNotificationAndTheHistory) {
    launch({pixel_.pairedAs("Pixel", 1)});
    std::string huge = "a";
    for (int i = 0; i < 4'000'000; ++i) huge += "\u0301";  // one user-perceived character of 8 MB
    huge += " and more";
    sendText(pixel_, huge);
    ASSERT_TRUE(server().waitForNotifications(1));

    std::string kept = "a";
    for (int i = 0; i < 31; ++i) kept += "\u0301";
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), kept);
    const std::string body = server().notifications()[0].body.toStdString();
    EXPECT_TRUE(body.starts_with(kept + "\n")) << body.substr(0, 200);
    EXPECT_LT(body.size(), 200U);
    ASSERT_EQ(app_->clips.clips().value().size(), 1U);
    EXPECT_EQ(app_->clips.clips().value().front().text, kept);
}

TEST_F(DesktopServicesUiTests, AForgottenPhoneIsToldAtOnceOrWhenItListensAgain) {
    SimulatedPhone asleep(SimulatedPhone::Start::later);
    asleep.setBehaviour(SimulatedPhone::Behaviour::replying(SimulatedPhone::MessageReply::close));
    const PeerRecord pixel = pixel_.pairedAs("Pixel", 1);
    const PeerRecord tablet = asleep.pairedAs("Tablet", 2);
    SimulatedPhone third;
    third.setBehaviour(SimulatedPhone::Behaviour::replying(SimulatedPhone::MessageReply::close));
    launch({pixel, tablet, third.pairedAs("Galaxy", 3)});

    EXPECT_EQ(app_->appState.forget(pixel.peer_pubkey, true), std::nullopt);
    ASSERT_TRUE(pixel_.waitForFinishedConnections(1));
    EXPECT_EQ(pixel_.messages(), std::vector<TransportMessage>{transport::Unpair{}});

    EXPECT_EQ(app_->appState.forget(tablet.peer_pubkey, true), std::nullopt);
    ASSERT_TRUE(waitUntil([this] { return app_->preferences.pendingUnpairs().size() == 1; }));
    ASSERT_TRUE(waitUntil([this] { return !app_->desktop->peerSync().flushing(); }));
    EXPECT_EQ(app_->preferences.pendingUnpairs().begin()->first, tablet.peer_pubkey);

    // The tablet listens again; the next text from a phone flushes the notices.
    asleep.start();
    ASSERT_TRUE(waitUntil([this] {
        const auto& status = app_->appState.receiveStatus().value();
        return status.kind() == AppState::ReceiveStatus::Case::listening && status.port() != 0;
    }));
    port_ = app_->appState.receiveStatus().value().port();
    sendText(third, "hello");
    ASSERT_TRUE(asleep.waitForFinishedConnections(1));
    EXPECT_EQ(asleep.messages(), std::vector<TransportMessage>{transport::Unpair{}});
    EXPECT_TRUE(waitUntil([this] { return app_->preferences.pendingUnpairs().empty(); }));
}

TEST_F(DesktopServicesUiTests, WithAskingOnThePromptAcceptsDeclinesOrLapsesAndAnotherPhoneWaitsItsTurn) {
    SimulatedPhone galaxy;
    launch({pixel_.pairedAs("Pixel", 1), galaxy.pairedAs("Galaxy", 2)});
    app_->preferences.askBeforeReceiving = true;
    ApprovalPanel& panel = app_->desktop->approvalPanel();

    auto fromPixel =
        std::async(std::launch::async, [this] { return senderFor(pixel_).sendFile(file("a.jpg", "aaaaa", 1)); });
    ASSERT_TRUE(waitUntil([&panel] { return panel.window() != nullptr; }));
    EXPECT_EQ(labelText(panel.window(), "title"), "Pixel wants to send");
    EXPECT_EQ(labelText(panel.window(), "detail"), "a.jpg · 5 bytes");

    // The other phone's offer waits while the prompt asks about the first.
    auto fromGalaxy = std::async(std::launch::async,
                                 [this, &galaxy] { return senderFor(galaxy).sendFile(file("b.jpg", "bbbbbb", 2)); });
    constexpr int secondOfferMs = 200;  // the second offer would have been prompted for or answered by then
    QTest::qWait(secondOfferMs);
    EXPECT_EQ(labelText(panel.window(), "title"), "Pixel wants to send");
    EXPECT_EQ(fromGalaxy.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    for (auto* button : panel.window()->findChildren<ostrel::StyledButton*>()) {
        if (button->text() == "Decline") QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_TRUE(finish(std::move(fromPixel)).declined);
    EXPECT_FALSE(fs::exists(saveFolder() / "a.jpg"));

    // Then the waiting phone's turn; Return accepts while the prompt has the focus.
    ASSERT_TRUE(waitUntil([&panel] { return labelText(panel.window(), "title") == "Galaxy wants to send"; }));
    QWidget* prompt = panel.window();
    prompt->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(prompt, waitMs));
    QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : prompt, Qt::Key_Return);
    EXPECT_TRUE(finish(std::move(fromGalaxy)).resume.has_value());
    ASSERT_TRUE(waitUntil([this] { return !app_->appState.recentFiles().value().empty(); }));
    const FileLog& landed = app_->appState.recentFiles().value().front();
    EXPECT_EQ(landed.path, saveFolder() / "b.jpg");
    EXPECT_EQ(landed.peerName, "Galaxy");
    EXPECT_EQ(publisherOf(landed.path), "FernLatch");

    // A prompt nobody answers declines after 55 s.
    auto again = std::async(std::launch::async, [this] { return senderFor(pixel_).sendFile(file("c.jpg", "ccc", 3)); });
    ASSERT_TRUE(waitUntil([&panel] { return panel.window() != nullptr; }));
    clock_.advance(std::chrono::seconds(54));
    EXPECT_NE(panel.window(), nullptr);
    clock_.advance(std::chrono::seconds(1));
    EXPECT_EQ(panel.window(), nullptr);
    EXPECT_TRUE(finish(std::move(again)).declined);
    EXPECT_FALSE(fs::exists(saveFolder() / "c.jpg"));
}

}  // namespace
}  // namespace fernlatch::menu

namespace fernlatch::menu {
namespace {

// The popover's drop zone, through the tray's drop target and the program's send queue.
TEST_F(DesktopServicesUiTests, TwoFilesDroppedOnThePopoverShowTheirCardThenSentThenTheDropZoneEightSecondsLater) {
    // The phone stops reading part of the way into each file (beyond what the sockets buffer), so that
    // the card can be seen while the send runs, at its first file: the second, under way beside it once the
    // phone has taken the first, does not end either.
    pixel_.setBehaviour(SimulatedPhone::Behaviour::holdingAfter(1024 * 1024));
    launch({pixel_.pairedAs("Pixel", 1)});
    const fs::path pictures = session_.home().root() / "Pictures";
    const fs::path one = writeFile(pictures / "one.jpg", 16 * 1024 * 1024);
    const fs::path two = writeFile(pictures / "two.jpg", 4 * 1024 * 1024);
    FilesTab& tab = openFilesTab();
    ASSERT_EQ(tab.topArea()->objectName(), "dropZone");
    QWidget& popover = *tray_->popover();
    const int zoneHeight = popover.height();

    dropOn(*tab.topArea(), {one, two});
    ASSERT_TRUE(waitUntil([&] { return tab.topArea()->objectName() == "progressCard"; }))
        << topTexts(tab).join(" | ").toStdString();
    const QStringList card = topTexts(tab);
    EXPECT_TRUE(card.contains("Sending 2 files to Pixel")) << card.join(" | ").toStdString();
    EXPECT_TRUE(std::any_of(card.begin(), card.end(), [](const QString& text) {
        return text.startsWith("1 of 2 \u00B7 ");
    })) << card.join(" | ").toStdString();

    pixel_.release();
    ASSERT_TRUE(waitUntil([&] { return tab.topArea()->objectName() == "doneCard"; }))
        << topTexts(tab).join(" | ").toStdString();
    EXPECT_TRUE(topTexts(tab).contains("Sent 2 files to Pixel")) << topTexts(tab).join(" | ").toStdString();
    // The popover takes the height of what it now shows: the done card is taller than the drop zone.
    EXPECT_TRUE(waitUntil([&] {
        return popover.height() > zoneHeight && popover.height() == popover.sizeHint().height();
    })) << popover.height()
        << " for " << popover.sizeHint().height();
    ASSERT_TRUE(pixel_.waitUntilIdle());
    EXPECT_EQ(pixel_.doneTransfers().size(), 2U);
    const auto offers = pixel_.offers();
    ASSERT_EQ(offers.size(), 2U);
    EXPECT_EQ(pixel_.fileBytes(offers[0].transfer_id), platform::SecureFile::readAll(one));
    EXPECT_EQ(pixel_.fileBytes(offers[1].transfer_id), platform::SecureFile::readAll(two));

    // The model's clock is the program's: the card returns to the drop zone 8 s after it was shown.
    clock_.advance(std::chrono::milliseconds(7999));
    constexpr int notDueMs = 20;  // a card due to go would have gone by then
    QTest::qWait(notDueMs);
    EXPECT_EQ(tab.topArea()->objectName(), "doneCard");
    clock_.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return tab.topArea()->objectName() == "dropZone"; }));
}

// What the share helper stages for another phone while the popover's send runs goes beside it, counted on
// the card at once ("then 1 more"), and shows on the same card once the popover's send has ended, each with
// the files under way; pictures of the card for each: <build>/Tests/gallery/light/popover-queue-*.png.
TEST_F(DesktopServicesUiTests, ABatchStagedDuringAPopoverSendIsCountedGoesBesideItAndShowsOnTheCardAfterIt) {
    pixel_.setBehaviour(SimulatedPhone::Behaviour::holdingAfter(1024 * 1024));
    SimulatedPhone tablet;
    tablet.setBehaviour(SimulatedPhone::Behaviour::holdingAfter(1024 * 1024));
    launch({pixel_.pairedAs("Pixel", 2), tablet.pairedAs("Galaxy Tab", 1)});
    const fs::path movie = writeFile(session_.home().root() / "Videos" / "holiday.mp4", 16 * 1024 * 1024);
    FilesTab& tab = openFilesTab();
    QWidget& popover = *tray_->popover();
    const QString gallery = ostrel::testing::galleryFolder(QStringLiteral("light"));
    const auto cardShows = [&](const char* kind, const QString& title) {
        return waitUntil([&] { return tab.topArea()->objectName() == kind && topTexts(tab).contains(title); });
    };

    dropOn(*tab.topArea(), {movie});
    ASSERT_TRUE(cardShows("progressCard", "Sending 1 file to Pixel")) << topTexts(tab).join(" | ").toStdString();
    EXPECT_TRUE(topTexts(tab).contains("holiday.mp4")) << topTexts(tab).join(" | ").toStdString();
    QTest::qWait(barFrameMs);
    EXPECT_TRUE(popover.grab().save(gallery + "/popover-queue-1-popover-send.png"));

    // The share helper stages a batch for the tablet and tells the program.
    std::atomic<bool> told = false;
    const platform::NamedSignalObserver listening(std::string(ShareOutbox::pendingNotification),
                                                  [&told](const std::string&) { told = true; });
    const fs::path batch = ShareOutbox::outboxRoot(*home_.folders().appGroup) / "B1";
    writeFile(batch / "photo.jpg", 24 * 1024 * 1024);  // more than the sockets buffer beyond the hold
    writeFile(batch / "notes.txt", 2000);
    platform::SecureFile::writeAtomically(
        batch / ShareOutbox::manifestName,
        toBytes(ShareOutbox::encodeManifest(
            {"B1", 1718000000000, {"photo.jpg", "notes.txt"}, std::vector<std::string>{tablet.publicKeyBase64()}})));
    ShareOutbox::postPending();
    ASSERT_TRUE(waitUntil([&] { return told.load(); }));
    ASSERT_TRUE(cardShows("progressCard", "Sending 1 file to Pixel, then 1 more"))
        << topTexts(tab).join(" | ").toStdString();
    EXPECT_TRUE(tablet.waitUntil([&] { return tablet.fileByteCount() > 0; })) << "the batch waited for another phone";
    QTest::qWait(barFrameMs);
    EXPECT_TRUE(popover.grab().save(gallery + "/popover-queue-1-then-batch.png"));

    pixel_.release();
    ASSERT_TRUE(cardShows("progressCard", "Sending 2 files to Galaxy Tab")) << topTexts(tab).join(" | ").toStdString();
    const QStringList batchCard = topTexts(tab);
    EXPECT_TRUE(std::any_of(batchCard.begin(), batchCard.end(), [](const QString& text) {
        return text.startsWith("photo.jpg");
    })) << batchCard.join(" | ").toStdString();
    QTest::qWait(barFrameMs);
    EXPECT_TRUE(popover.grab().save(gallery + "/popover-queue-2-batch.png"));
    ASSERT_TRUE(pixel_.waitUntilIdle());
    EXPECT_EQ(pixel_.doneTransfers().size(), 1U);

    tablet.release();
    ASSERT_TRUE(cardShows("doneCard", "Sent 2 files to Galaxy Tab")) << topTexts(tab).join(" | ").toStdString();
    QTest::qWait(barFrameMs);
    EXPECT_TRUE(popover.grab().save(gallery + "/popover-queue-3-batch-done.png"));
    ASSERT_TRUE(waitUntil([&] { return !fs::exists(batch); }));
    ASSERT_TRUE(server().waitForNotifications(1));
    EXPECT_EQ(server().notifications().back().summary, "Sent 2 files to Galaxy Tab");
    ASSERT_TRUE(tablet.waitUntilIdle());
    EXPECT_EQ(tablet.doneTransfers().size(), 2U);
}

// A send from the popover that an earlier run did not finish is kept on disk: the launch sends the rest,
// which the card says, and what reached the phone before is not sent again.
TEST_F(DesktopServicesUiTests, TheRestOfASendAnEarlierRunLeftGoesAtLaunchAndTheCardSaysSo) {
    pixel_.setBehaviour(SimulatedPhone::Behaviour::holdingAfter(1024 * 1024));
    const fs::path pictures = session_.home().root() / "Pictures";
    const fs::path one = writeFile(pictures / "one.jpg", 1000);
    const fs::path two = writeFile(pictures / "two.jpg", 16 * 1024 * 1024);
    const fs::path kept = home_.folders().support / PopoverSends::keptFolderName / "EARLIER";
    platform::SecureFile::writeAtomically(
        kept / ShareOutbox::manifestName,
        toBytes(ShareOutbox::encodeManifest(
            {"EARLIER", 1, {one.string(), two.string()}, std::vector<std::string>{pixel_.publicKeyBase64()}})));
    ShareOutbox::recordSent(*platform::Folder::open(kept), pixel_.publicKeyBase64(), one.string());
    launch({pixel_.pairedAs("Pixel", 1)});
    FilesTab& tab = openFilesTab();

    ASSERT_TRUE(waitUntil([&] {
        return tab.topArea()->objectName() == "progressCard" && topTexts(tab).contains("Sending the rest to Pixel");
    })) << topTexts(tab).join(" | ").toStdString();
    QTest::qWait(barFrameMs);
    EXPECT_TRUE(tray_->popover()->grab().save(ostrel::testing::galleryFolder(QStringLiteral("light")) +
                                              "/popover-earlier-send.png"));
    pixel_.release();
    ASSERT_TRUE(waitUntil([&] { return tab.topArea()->objectName() == "doneCard"; }))
        << topTexts(tab).join(" | ").toStdString();
    EXPECT_TRUE(topTexts(tab).contains("Sent 1 file to Pixel")) << topTexts(tab).join(" | ").toStdString();
    ASSERT_TRUE(waitUntil([&] { return !fs::exists(kept); })) << "the kept send was not let go";
    ASSERT_TRUE(pixel_.waitUntilIdle());
    const auto offers = pixel_.offers();
    ASSERT_EQ(offers.size(), 1U) << "what the phone had was sent again";
    EXPECT_EQ(offers[0].name, "two.jpg");
    EXPECT_EQ(pixel_.fileBytes(offers[0].transfer_id), platform::SecureFile::readAll(two));
}

// The card offers Try Again beside OK, and it sends the files once the phone listens.
TEST_F(DesktopServicesUiTests, FilesDroppedForAPhoneThatIsNotListeningAreNotSentUntilTryAgain) {
    SimulatedPhone away(SimulatedPhone::Start::later);
    launch({away.pairedAs("Tab", 1)});
    const fs::path one = writeFile(session_.home().root() / "Documents" / "notes.txt", 100);
    FilesTab& tab = openFilesTab();
    // A received text's notice shows the Clips; files dragged in bring the Files back.
    tray_->showClips();
    ASSERT_TRUE(waitUntil([&] { return !tab.isVisible(); }));
    EXPECT_EQ(app_->preferences.popoverTab.value(), "clips");

    dropOn(*tab.topArea(), {one});
    EXPECT_TRUE(waitUntil([&] { return tab.isVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return tab.topArea()->objectName() == "failureCard"; }))
        << topTexts(tab).join(" | ").toStdString();
    QStringList texts = topTexts(tab);
    texts.sort();
    EXPECT_EQ(texts,
              (QStringList{"Couldn't reach Tab. Check that it's on the same Wi-Fi.", "Not sent", "failureCard"}));
    EXPECT_EQ(away.acceptedConnections(), 0U);
    QStringList titles;
    for (const QAbstractButton* button : tab.topArea()->findChildren<QAbstractButton*>()) titles << button->text();
    EXPECT_EQ(titles, (QStringList{"Try Again", "OK"}));
    away.start();
    tab.topArea()->findChild<QAbstractButton*>("tryAgain")->click();
    ASSERT_TRUE(waitUntil([&] { return tab.topArea()->objectName() == "doneCard"; }))
        << topTexts(tab).join(" | ").toStdString();
    EXPECT_TRUE(topTexts(tab).contains("Sent 1 file to Tab")) << topTexts(tab).join(" | ").toStdString();
    ASSERT_TRUE(away.waitUntilIdle());
    EXPECT_EQ(away.doneTransfers().size(), 1U);
}

// On Wayland Qt leaves its own window decorations out, which would load the GL stack, unless the user's
// environment says otherwise.
TEST(DesktopServicesPlatformTests, QtsOwnWaylandDecorationsStayOutUnlessTheEnvironmentAsksForThem) {
    constexpr const char* variable = "QT_WAYLAND_DISABLE_WINDOWDECORATION";
    const std::optional<QByteArray> before =
        qEnvironmentVariableIsSet(variable) ? std::optional(qgetenv(variable)) : std::nullopt;
    const std::pair<std::optional<QByteArray>, QByteArray> cases[] = {{std::nullopt, "1"}, {"0", "0"}, {"1", "1"}};
    for (const auto& [set, expected] : cases) {
        if (set) {
            qputenv(variable, *set);
        } else {
            qunsetenv(variable);
        }
        DesktopServices::choosePlatform();
        EXPECT_EQ(qgetenv(variable), expected);
    }
    if (before) {
        qputenv(variable, *before);
    } else {
        qunsetenv(variable);
    }
}

}  // namespace
}  // namespace fernlatch::menu
