// Renders the "Report a Problem" window to PNG files under <build>/Tests/gallery/{light,dark}/ for people
// to look at: the form with a stored crash, the form with the preview open and a failure, the form while
// sending, the receipts (sent with and without a reference, offline), and the form where reporting isn't
// set up; and the form as the screen shows it, at its scale. The tests only check that the files were
// written.
#include <QPixmap>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "OstrelReports/ReportModel.h"
#include "OstrelReports/ReportWindowController.h"
#include "OstrelReportsTests/ReportsTesting.h"
#include "OstrelTests/KitRendering.h"

namespace ostrel::reports {
namespace {

using namespace std::chrono_literals;
using fernlatch::platform::Appearance;
using ostrel::testing::AppearanceScope;
using State = ReportModel::State;

class ReportGalleryUiTests : public ::testing::Test {
protected:
    ReportGalleryUiTests() {
        home.start({"Opened the popover", "Chose Pixel 8", "Sent a file"},
                   {{fernlatch::toBytes(std::string(2900, ' ')), testing::secondsAgo(600s)}});
        Diary& diary = home.reports->diary();
        diary.note("Opened settings");
        for (const char* error : {"Couldn't reach Pixel 8: Connection timed out", "Pixel 8 declined holiday.jpeg"}) {
            diary.log(Diary::Level::error, error, true);
        }
        diary.waitForWrites();
        home.reports->settingsSummary = [] {
            return std::map<std::string, std::string>{{"askBeforeReceiving", "true"}, {"phones", "2"}};
        };
    }

    // Shows `model` in the window and writes the window's image as <name>.png.
    bool save(const std::shared_ptr<ReportModel>& model, const QString& name, const QString& appearance) {
        ReportWindowController controller;
        controller.show(model);
        QWidget& window = *controller.window();
        QApplication::processEvents();
        const QImage image = ostrel::testing::renderAt(window, 2.0, Qt::magenta);
        return image.save(ostrel::testing::galleryFolder(appearance) + "/" + name + ".png");
    }

    // Report settings as a build that reports has them; the endpoint is never reached.
    static Config reportingConfig() {
        Config config = testing::testConfig();
        config.url = "https://reports.example.org/v1/reports";
        config.app = "fernlatch";
        config.key = "gallery-signing-key";
        return config;
    }

    testing::ReportsHome home{reportingConfig()};
};

TEST_F(ReportGalleryUiTests, RendersTheFormThePreviewAndTheReceipts) {
    for (const auto& [appearance, name] :
         {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
        AppearanceScope pinned(appearance);
        auto form = ReportModel::make(*home.reports);
        EXPECT_TRUE(save(form, "report-form", name));

        auto preview = ReportModel::make(*home.reports);
        preview->setEmail("me@example.org");
        preview->setShowDetails(true);
        preview->setState(State::failed("The report wasn't accepted (500): busy"));
        EXPECT_TRUE(save(preview, "report-preview", name));

        auto sending = ReportModel::make(*home.reports);
        sending->setState(State::sending());
        EXPECT_TRUE(save(sending, "report-sending", name));

        auto sent = ReportModel::make(*home.reports);
        sent->setState(State::sent("FL-7Q2K"));
        EXPECT_TRUE(save(sent, "report-sent", name));

        auto unreferenced = ReportModel::make(*home.reports);
        unreferenced->setState(State::sent(""));
        EXPECT_TRUE(save(unreferenced, "report-sent-no-reference", name));

        auto waiting = ReportModel::make(*home.reports);
        waiting->setState(State::waiting());
        EXPECT_TRUE(save(waiting, "report-offline", name));

        testing::ReportsHome unconfigured{testing::testConfig()};
        unconfigured.start({});
        EXPECT_TRUE(save(ReportModel::make(*unconfigured.reports), "report-not-set-up", name));
    }
}

// The form as the screen shows it, at the screen's own scale (run the program with QT_SCALE_FACTOR=1.5 for
// the second picture): report-form@<scale>x.png.
TEST_F(ReportGalleryUiTests, WritesTheFormAtTheScreensScale) {
    AppearanceScope pinned(Appearance::light);
    ReportWindowController controller;
    controller.show(ReportModel::make(*home.reports));
    QWidget& window = *controller.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    const QPixmap shot = window.grab();
    EXPECT_TRUE(shot.save(ostrel::testing::galleryFolder("light") + "/report-form@" +
                          QString::number(shot.devicePixelRatio()) + "x.png"));
}

}  // namespace
}  // namespace ostrel::reports
