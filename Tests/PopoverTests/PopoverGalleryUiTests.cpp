// Pictures of the whole popover in its states, light and dark, at scale 2, for people to look at:
// <build>/Tests/gallery/{light,dark}/popover-<state>.png. Each must come out at the popover's width and
// speak the desktop's words.
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "DesignSystemTests/DesignTesting.h"
#include "FernLatchAppTests/ShownWords.h"
#include "FernLatchMenu/DesignSystem/Palette.h"
#include "FernLatchMenu/Popover/PopoverView.h"
#include "FernLatchMenu/Tray/PopoverHost.h"
#include "PopoverTests/PopoverViewTesting.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitMs;

namespace fs = std::filesystem;
using testing::phone;
using testing::PopoverViews;
using testing::settle;
using Phase = FileSendControl::Phase;
using Status = PopoverModel::ComposeStatus;
using Notice = PopoverModel::Notice;

// How long a picture is given to draw its thumbnails before it is taken.
constexpr int thumbnailsDrawMs = 50;

// The second argument of phone orders the tiles: in the view tests the peer with the higher number
// is shown first and selected. A scene keeps only the first phones.size() entries, so one phone is
// always "Pixel 8 Pro". The third name holds tags, so the pictures show whether names are drawn as
// text.
std::vector<PeerRecord> threePhones() {
    PeerRecord pixel = phone("key-a", 3, "Pixel 8 Pro");
    pixel.peer_android = "14";
    PeerRecord tablet = phone("key-b", 2, "Galaxy Tab S9");
    tablet.peer_android = "13";
    return {pixel, tablet, phone("key-c", 1, "<b>Work</b> phone")};
}

void fillHistory(PopoverViews& popover) {
    // QImage::save does not create folders, so the receive folder is made before the one real
    // picture is written into it.
    const fs::path folder = popover.home.home.home() / "Downloads" / "FernLatch";
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(QColor(0x3E, 0x8B, 0xF0));
    fs::create_directories(folder);
    // Only this file exists on disk, so only its history row has a picture to draw as a thumbnail;
    // the other records name files that are not written here.
    picture.save(QString::fromStdString((folder / "Beach at sunset.png").string()));
    const Date now = currentDate();
    using std::chrono::minutes;
    // Ids run from 4 (oldest, 26 hours ago) to 1 (now), with 5 hours and 3 minutes between them,
    // so the rows cover several ages of date.
    popover.state->recordFile({.id = "4",
                               .path = folder / "notes.txt",
                               .bytes = 2400,
                               .date = now - minutes(60 * 26),
                               .direction = FileLog::Direction::sent,
                               .peerName = "Galaxy Tab S9",
                               .peerPubkey = "key-b"});
    // An empty peer name with no key is a received file whose sender is not known.
    popover.state->recordFile({.id = "3",
                               .path = folder / "Quarterly report final version 2.pdf",
                               .bytes = 1234567,
                               .date = now - minutes(300),
                               .direction = FileLog::Direction::received,
                               .peerName = "",
                               .peerPubkey = std::nullopt});
    popover.state->recordFile({.id = "2",
                               .path = folder / "Beach at sunset.png",
                               .bytes = 3400000,
                               .date = now - minutes(3),
                               .direction = FileLog::Direction::received,
                               .peerName = "Pixel 8 Pro",
                               .peerPubkey = "key-a"});
    popover.state->recordFile({.id = "1",
                               .path = folder / "IMG_2041.jpg",
                               .bytes = 2100000,
                               .date = now,
                               .direction = FileLog::Direction::sent,
                               .peerName = "Pixel 8 Pro",
                               .peerPubkey = "key-a"});
    popover.state->tellRecordedFiles();
    // Three clips cover a text with tags, a link too long for one line, and one from 30 hours ago.
    popover.history.seed({
        Clip{"c1", "Meet at the <b>station</b> at 6", Clip::Direction::incoming, "Pixel 8 Pro", std::string("key-a"),
             now},
        Clip{"c2", "https://example.org/a/very/long/link/that/goes/on/and/on/and/on", Clip::Direction::outgoing,
             "Pixel 8 Pro", std::string("key-a"), now - minutes(4)},
        Clip{"c3", "Shopping: milk, eggs, bread", Clip::Direction::incoming, "Galaxy Tab S9", std::string("key-b"),
             now - minutes(60 * 30)},
    });
}

// A scene is built in order: phones and history, then setUp on the model before the view exists,
// then shown once the view is on screen and settled.
struct Scene {
    const char* name;
    int phones;  // 0, 1 or 3
    bool history;
    // May be empty, as the scenes with nothing to set up leave it; the loop tests it before
    // calling.
    std::function<void(PopoverViews&)> setUp;
    // After the popover came into view (which refills a compose box that is not sending).
    std::function<void(PopoverViews&)> shown = {};
};

// Writes every scene in one appearance.
void writeGallery(platform::Appearance appearance, const QString& folderName) {
    // File 2 of 3, 4200000 of 9800000 bytes. Two scenes capture it by reference, which is sound
    // only because their lambdas run inside this function while it is alive.
    const Phase running =
        Phase::running("Pixel 8 Pro", {.fileIndex = 2, .fileCount = 3, .bytesDone = 4200000, .bytesTotal = 9800000});
    // The text holds tags and a line break; the notice scenes all show this one clip.
    const Clip received{"n1",
                        "Meet at the <b>station</b> at 6,\nplatform 4",
                        Clip::Direction::incoming,
                        "Pixel 8 Pro",
                        std::string("key-a"),
                        currentDate()};
    // Used either as a scene's setUp on its own or called first inside a longer one.
    const auto clips = [](PopoverViews& popover) { popover.model->tab = PopoverModel::Tab::clips; };
    // Each scene gets a fresh PopoverViews, so nothing one scene sets carries into the next.
    const std::vector<Scene> scenes = {
        {"no-phones", 0, false, {}},
        {"files-one-phone", 1, false, {}},
        {"files-three-phones", 3, true, {}},
        {"files-dragging", 3, true, [](PopoverViews& p) { p.model->externalDragCount = 2; }},
        {"files-progress", 3, true,
         [&](PopoverViews& p) {
             // The start is set to the fake clock's now and the clock then moved 3 seconds, so the
             // card has an elapsed time to show.
             p.sends.startAt(p.clock.now());
             p.sends.showUnderWay({"IMG_2042.jpg", "IMG_2043.jpg"});
             p.sends.show(running);
             p.clock.advance(std::chrono::seconds(3));
         }},
        {"files-progress-more", 1, false,
         [&](PopoverViews& p) {
             p.sends.startAt(p.clock.now());
             p.sends.showWaiting(1);
             p.sends.showUnderWay({"Holiday in the mountains, day 3 (edited).mov", "IMG_2043.jpg", "IMG_2044.jpg"});
             p.sends.show(running);
             p.clock.advance(std::chrono::seconds(3));
         }},
        {"files-waking", 1, false,
         [](PopoverViews& p) {
             p.sends.showUnderWay({"notes.txt"});
             // The positional values follow the field order used above: fileIndex 1, fileCount 1,
             // bytesDone 0, bytesTotal 5000.
             p.sends.show(Phase::waking("Pixel", {1, 1, 0, 5000}));
         }},
        {"files-done", 3, true, [](PopoverViews& p) { p.sends.show(Phase::done(3, 9800000, 12.4, "Pixel 8 Pro")); }},
        {"files-failed", 3, true,
         [](PopoverViews& p) {
             p.sends.show(
                 Phase::failed("Couldn't reach Pixel 8 Pro. Check that it's on the same Wi-Fi.", "Pixel 8 Pro", true));
         }},
        {"clips-empty", 1, false, clips},
        {"clips-ready", 3, true,
         [&](PopoverViews& p) {
             clips(p);
             p.pasteboard.holdText("Meet at the <b>station</b> at 6");
         }},
        {"clips-sending", 3, true,
         [&](PopoverViews& p) {
             clips(p);
             // A compose box that is sending is not refilled when the popover appears, so this
             // status can be set before the view exists.
             p.model->composeText = "See you at the station";
             p.model->composeStatus = Status::sending();
         }},
        {"clips-sent", 3, true, clips,
         [](PopoverViews& p) {
             // Set in shown, not setUp, because showing the popover refills a compose box that is
             // not sending and would replace this text and status.
             p.model->composeText = "See you at the station";
             p.model->composeStatus = Status::sent("Pixel 8 Pro");
         }},
        {"clips-failed", 3, true, clips,
         [](PopoverViews& p) {
             p.model->composeText = "See you at the station";
             p.model->composeStatus = Status::failed("Couldn't reach Pixel 8 Pro. Check that it's on the same Wi-Fi.");
         }},
        {"clips-long-text", 3, true,
         [&](PopoverViews& p) {
             clips(p);
             std::string text;
             while (text.size() < 9000) text += "Grüße aus dem Süden, the long letter goes on and on. ";
             p.pasteboard.holdText(text);
         }},
        {"clips-password", 3, true,
         [&](PopoverViews& p) {
             clips(p);
             p.pasteboard.holdPassword("hunter2");
         }},
        {"clips-text-copied", 3, true,
         [&](PopoverViews& p) {
             clips(p);
             // The copied and not-copied scenes differ only in this second argument.
             p.model->notice = Notice::textReceived(received, true);
         }},
        {"clips-text-not-copied", 3, true,
         [&](PopoverViews& p) {
             clips(p);
             p.model->notice = Notice::textReceived(received, false);
         }},
        {"clips-text-long-name", 3, true,
         [&](PopoverViews& p) {
             clips(p);
             // A copy of the shared clip with only the sender's name lengthened.
             Clip fromLongName = received;
             fromLongName.peerName = "Ada's Pixel 8 Pro in the blue case";
             p.model->notice = Notice::textReceived(fromLongName, true);
         }},
    };
    {
        // Both scopes stay in force across every scene and end with this block.
        testing::AppearanceScope scope(appearance);
        testing::MotionScope still(false);  // the progress bar at its value, not on its way there
        for (const Scene& scene : scenes) {
            std::vector<PeerRecord> phones = threePhones();
            // resize keeps the first entries: 0 leaves no phone, 1 leaves "Pixel 8 Pro", 3 leaves
            // all.
            phones.resize(static_cast<std::size_t>(scene.phones));
            PopoverViews popover(phones);
            // With no phones the service is shown stopped, as the header reads "No phones paired"
            // then.
            popover.state->setReceiveStatus(scene.phones > 0 ? AppState::ReceiveStatus::listening(47819)
                                                             : AppState::ReceiveStatus::stopped());
            if (scene.history) fillHistory(popover);
            if (scene.setUp) scene.setUp(popover);
            // The view is made after setUp, so it is built from the state already set rather than
            // updating into it.
            PopoverView view(popover.environment());
            view.setAttribute(Qt::WA_DontShowOnScreen);
            view.show();
            // The first settle lets the view lay out before shown runs; the wait and the second
            // settle let thumbnails and the changes from shown draw.
            settle();
            if (scene.shown) scene.shown(popover);
            QTest::qWait(thumbnailsDrawMs);
            settle();
            view.resize(PopoverView::popoverWidth, view.sizeHint().height());  // as the tray's popover sizes it
            settle();
            // An ASSERT here returns from writeGallery, so a wrong width stops the remaining
            // scenes of this appearance.
            ASSERT_EQ(view.width(), 360) << scene.name;
            testing::expectNoFalseWords(view, scene.name);
            // Drawn at scale 2 over the theme's window background, whatever the screen's own
            // scale.
            const QImage image = testing::renderAt(view, 2.0, Theme::windowBg.resolved());
            const QString file = testing::galleryFolder(folderName) + "/popover-" + scene.name + ".png";
            ASSERT_TRUE(image.save(file)) << file.toStdString();
        }
    }
}

// The popover as the tray shows it, at the screen's own scale (run the program with QT_SCALE_FACTOR=1.5 for
// the second set): the card of a send of camera files, and the Clips tab with a copied text in the compose
// box; popover-<scene>@<scale>x.png.
TEST(PopoverGalleryUiTests, WritesTheCardOfCameraFilesAndTheClipsTabAtTheScreensScale) {
    // Each scene here has only a name and a setUp; every one gets three phones, listening and
    // history.
    const struct {
        const char* name;
        std::function<void(PopoverViews&)> setUp;
    } scenes[] = {
        {"files-progress-camera",
         [](PopoverViews& popover) {
             popover.sends.startAt(popover.clock.now());
             popover.sends.showUnderWay({"IMG_20261214_0041_beach.jpg", "IMG_20261214_0042_beach.jpg"});
             // File 12 of 50, 41000000 of 170000000 bytes, and the clock moves 9 seconds for the
             // elapsed time.
             popover.sends.show(Phase::running(
                 "Pixel 8 Pro", {.fileIndex = 12, .fileCount = 50, .bytesDone = 41000000, .bytesTotal = 170000000}));
             popover.clock.advance(std::chrono::seconds(9));
         }},
        {"clips-ready",
         [](PopoverViews& popover) {
             popover.model->tab = PopoverModel::Tab::clips;
             popover.pasteboard.holdText("Meet at the <b>station</b> at 6");
         }},
    };
    for (const auto& [appearance, folderName] :
         {std::pair{platform::Appearance::light, "light"}, std::pair{platform::Appearance::dark, "dark"}}) {
        // Each appearance's scope ends before the next one begins, so dark pictures are not taken
        // in light.
        testing::AppearanceScope scope(appearance);
        testing::MotionScope still(false);
        for (const auto& [name, setUp] : scenes) {
            PopoverViews popover(threePhones());
            popover.state->setReceiveStatus(AppState::ReceiveStatus::listening(47819));
            fillHistory(popover);
            setUp(popover);
            auto view = std::make_unique<PopoverView>(popover.environment());
            // The view goes into the tray's own window, so the grab carries the real screen's
            // pixel ratio.
            PopoverHost host(std::move(view));
            host.showAt(QRect());
            // The window must be exposed before grabbing, or the picture could come out blank.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, waitMs));
            QTest::qWait(thumbnailsDrawMs);
            settle();
            const QPixmap shot = host.grab();
            // The ratio goes into the name: 1 gives "@1x", and under QT_SCALE_FACTOR=1.5 it gives
            // "@1.5x".
            const QString file = testing::galleryFolder(folderName) + "/popover-" + name + "@" +
                                 QString::number(shot.devicePixelRatio()) + "x.png";
            ASSERT_TRUE(shot.save(file)) << file.toStdString();
            // Closing the host before the next scene keeps a single popover window on screen.
            host.close();
        }
    }
}

TEST(PopoverGalleryUiTests, WritesThePopoverInEachStateLight) {
    // Writes to the light gallery folder, and each scene also checks the width and words.
    writeGallery(platform::Appearance::light, "light");
}

TEST(PopoverGalleryUiTests, WritesThePopoverInEachStateDark) {
    // The same scenes under the dark appearance, in their own folder.
    writeGallery(platform::Appearance::dark, "dark");
}

}  // namespace
}  // namespace fernlatch::menu
