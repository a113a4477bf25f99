// Renders the share window's views to PNG files under <build>/Tests/gallery/{light,dark}/ for people to
// look at: the picker for 0 to 6 phones (the helper shows none for one phone, but the view can), the two
// status views and two notices. The tests only check that the files were written.
#include <QPixmap>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ostrel/FileTypeIcon.h"
#include "OstrelTests/KitRendering.h"
#include "Share/FileThumbnail.h"
#include "Share/ShareError.h"
#include "Share/SharePickerView.h"
#include "Share/ShareStatusView.h"
#include "Share/ShareWindow.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::share {
namespace {

using fernlatch::testing::waitMs;

using ostrel::testing::AppearanceScope;
using platform::Appearance;

std::vector<ShareOutbox::SharePeer> galleryPhones(int count) {
    const ShareOutbox::SharePeer all[] = {
        {"Pixel 8", "key-1", "Android 14"},
        {"Galaxy Tab S9", "key-2", "Android 13"},
        {"Work phone", "key-3", ""},
        {"A phone whose name is far too long to fit on one line of the card", "key-4", "192.168.1.44"},
        {"Moto G", "key-5", "Android 12"},
        {"Old Nexus", "key-6", "Android 8.1"},
    };
    return {std::begin(all), std::begin(all) + count};
}

bool save(QWidget* view, int height, const QString& name, const QString& appearance) {
    ShareWindow window;
    window.present(view, height);
    ostrel::testing::layOut(window, window.size());
    const QImage image = ostrel::testing::renderAt(window, 2.0, Qt::magenta);
    return image.save(ostrel::testing::galleryFolder(appearance) + "/" + name + ".png");
}

TEST(ShareGalleryUiTests, RendersThePickerAndTheStatusViews) {
    for (const auto& [appearance, name] :
         {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
        AppearanceScope pinned(appearance);
        for (int count = 0; count <= 6; ++count) {
            auto* picker = new SharePickerView(QStringLiteral("holiday.jpeg"), galleryPhones(count), {}, {});
            EXPECT_TRUE(save(picker, picker->contentHeight(), QString("share-picker-%1").arg(count), name)) << count;
        }
        const auto saveStatus = [&, folder = name](ShareStatusView* status, const char* file) {
            EXPECT_TRUE(save(status, status->contentHeight(), file, folder)) << file;
        };
        saveStatus(new ShareStatusView("Sending to phone…"), "share-status-one-phone");
        saveStatus(new ShareStatusView("Sending…"), "share-status-chosen");
        saveStatus(ShareStatusView::failure(QString::fromStdString(filesLeftOut(
                                                {leftOut::linkInFolder("/home/ada/Pictures/Trip/latest.jpg")}, 24)),
                                            [] {}),
                   "share-notice-left-out");
        saveStatus(
            ShareStatusView::failure(
                QString::fromStdString(
                    ShareError::nothingRead({leftOut::emptyFolder("/home/ada/Pictures/Trip to the coast, summer 2026")})
                        .what()),
                [] {}),
            "share-notice-empty-folder");
    }
}

// A folder shared from a file manager, as the screen shows it: at the screen's own scale (run the program
// with QT_SCALE_FACTOR=1.5 for the second set), the picker with the folder, then the notice of what it left
// out and the failure of a folder with nothing to send. Writes share-folder-<view>@<scale>x.png.
TEST(ShareGalleryUiTests, RendersAFolderShareAtTheScreensScale) {
    const QString left = QString::fromStdString(
        filesLeftOut({leftOut::linkInFolder("/home/ada/Pictures/Trip_to_the_coast/latest.jpg"),
                      leftOut::unreadable("/home/ada/Pictures/Trip_to_the_coast/Day 2/IMG_20260714_101112.jpg",
                                          std::make_error_code(std::errc::permission_denied))},
                     48));
    const QString empty = QString::fromStdString(
        ShareError::nothingRead({leftOut::emptyFolder("/home/ada/Pictures/Trip_to_the_coast/Empty")}).what());
    for (const auto& [appearance, name] :
         {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
        AppearanceScope pinned(appearance);
        const auto shoot = [&, folder = name](QWidget* view, int height, const char* file) {
            ShareWindow window;
            window.present(view, height);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, waitMs));
            const QPixmap shot = window.grab();
            const QString scale = QString::number(shot.devicePixelRatio());
            EXPECT_TRUE(
                shot.save(ostrel::testing::galleryFolder(folder) + "/share-folder-" + file + "@" + scale + "x.png"));
        };
        auto* picker = new SharePickerView(QStringLiteral("Trip_to_the_coast"), galleryPhones(2), {}, {});
        picker->thumb()->setIcon(ostrel::fileTypeIcon(QStringLiteral("inode/directory")));
        shoot(picker, picker->contentHeight(), "picker");
        for (const auto& [text, file] : {std::pair{left, "left-out"}, std::pair{empty, "empty"}}) {
            ShareStatusView* notice = ShareStatusView::failure(text, [] {});
            shoot(notice, notice->contentHeight(), file);
        }
    }
}

}  // namespace
}  // namespace fernlatch::share
