// The "Report a Problem" window as the user drives it, against a report endpoint on loopback.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "DesktopPlatform/DockPresence.h"
#include "Ostrel/ButtonStyles.h"
#include "Ostrel/ElidedLabel.h"
#include "OstrelReports/ReportModel.h"
#include "OstrelReports/ReportWindowController.h"
#include "OstrelReportsTests/ReportEndpoint.h"
#include "OstrelReportsTests/ReportsTesting.h"
#include "Support/FileChecks.h"
#include "SupportQt/Waiting.h"

namespace ostrel::reports {
namespace {

using fernlatch::testing::waitMs;
using fernlatch::testing::waitUntil;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fernlatch::Bytes;
using fernlatch::toBytes;
using fernlatch::platform::DockPresence;
using fernlatch::platform::SecureFile;
using fernlatch::testing::ClosedPort;
using fernlatch::testing::entriesOf;
using fernlatch::testing::HttpAnswer;
using testing::ReportEndpoint;
using testing::ReportsHome;
using testing::secondsAgo;
using State = ReportModel::State;

// A ReportView::Delay on a clock the test moves: calls run, in the order they fall due, when advance()
// passes their time and their context still exists.
class ManualDelay {
public:
    // The closure captures this, so the `ManualDelay` must outlive whatever holds it. In the
    // fixture, delay is declared before controller, so it is built first and destroyed last.
    ReportView::Delay delay() {
        return [this](std::chrono::milliseconds period, QObject* context, std::function<void()> call) {
            // Nothing runs here: the call is only recorded with its due time, now plus the period.
            pending_.push_back({now_ + period, context, std::move(call)});
        };
    }

    void advance(std::chrono::milliseconds by) {
        now_ += by;
        // A stable sort keeps calls that fall due at the same moment in the order they were
        // scheduled.
        std::stable_sort(pending_.begin(), pending_.end(), [](const auto& a, const auto& b) { return a.due < b.due; });
        while (!pending_.empty() && pending_.front().due <= now_) {
            Pending next = std::move(pending_.front());
            // The entry is moved out and erased before it runs, so a call that schedules more can
            // grow the vector without touching the call in progress.
            pending_.erase(pending_.begin());
            // A context destroyed before the call falls due leaves the `QPointer` null, and the
            // call is dropped.
            if (next.context) next.call();
        }
    }

private:
    struct Pending {
        std::chrono::milliseconds due;
        // A `QPointer`, so a deleted context reads as null instead of dangling.
        QPointer<QObject> context;
        std::function<void()> call;
    };

    // Starts at 0 ms, and only advance() moves it.
    std::chrono::milliseconds now_{0};
    std::vector<Pending> pending_;
};

// gtest builds a new fixture for each test, so the endpoint, clock, controller and picked file
// start fresh each time.
class ReportWindowUiTests : public ::testing::Test {
protected:
    // Starts a report service with `config` after a run that noted `steps` and left `crashes`.
    void launch(Config config, const std::vector<std::string>& steps = {},
                std::vector<std::pair<Bytes, testing::Date>> crashes = {}) {
        // Emplacing a second time destroys the earlier home first, which lets one test launch
        // twice with different settings.
        home.emplace(std::move(config));
        home->start(steps, std::move(crashes));
    }

    // Valid only after launch(), since home is empty until then.
    Reports& reports() { return *home->reports; }

    // Shows the window on a new report whose picker answers `picked`.
    ReportView* show() {
        // The picker reads picked when it is asked, not when the model is made, so a test can set
        // picked after show() and before clicking attach.
        model = ReportModel::make(reports(), [this](const CrashFileRequest&) { return picked; });
        controller.show(model);
        // Keys and clicks sent before the window is active could go elsewhere.
        EXPECT_TRUE(QTest::qWaitForWindowActive(controller.window(), waitMs));
        return controller.view();
    }

    template <typename Widget>
    Widget* find(const char* name) {
        // Searches the view's children by object name. A miss records a failure that names the
        // widget.
        auto* widget = controller.view()->findChild<Widget*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    void click(const char* name) { QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton); }

    QString labelText(const char* name) { return find<QLabel>(name)->text(); }

    bool waitForState(State::Case state) {
        // Compares only the state's case, so a test can wait for sent without knowing the
        // reference inside it.
        return waitUntil([&] { return model->state().is == state; });
    }

    ReportEndpoint endpoint;  // outlives the service, whose uploads may still talk to it
    std::optional<ReportsHome> home;
    ManualDelay delay;
    ReportWindowController controller{delay.delay()};
    std::shared_ptr<ReportModel> model;
    // Empty unless a test sets it, so by default the picker answers nothing.
    std::optional<fs::path> picked;
};

// The message box opens empty, for the user's words, with the crash attached beneath it.
TEST_F(ReportWindowUiTests, AReportOfAStoredCrashIsSentAndItsReferenceShown) {
    const Bytes crash = toBytes(R"({"signal":11,"frames":[]})");
    launch(endpoint.config(), {"Opened the popover", "Sent a file"}, {{crash, secondsAgo(60s)}});
    // The answer comes 300 ms late, which leaves time to see the sending state, the disabled Send
    // and the spinner.
    endpoint.enqueue(HttpAnswer(201, R"({"ref":"FL-7Q2K"})").after(300ms));
    show();
    EXPECT_EQ(model->message(), "");
    EXPECT_EQ(find<QPlainTextEdit>("message")->toPlainText().toStdString(), "");
    QTest::keyClicks(find<QPlainTextEdit>("message"), "It quit while sending");
    EXPECT_EQ(find<ElidedLabel>("crashName")->text().toStdString(),
              "Crash report from the crash " + model->crash()->name);

    click("send");
    EXPECT_EQ(model->state(), State::sending());
    EXPECT_FALSE(find<QAbstractButton>("send")->isEnabled());
    EXPECT_TRUE(find<QWidget>("sendSpinner")->isVisible());
    QTest::keyClick(find<QLineEdit>("email"), Qt::Key_Return);  // no second report while one is sending

    ASSERT_TRUE(waitForState(State::Case::sent));
    EXPECT_EQ(model->state(), State::sent("FL-7Q2K"));
    // The receipt replaces the form only after the model reaches sent.
    ASSERT_TRUE(controller.view()->showsReceipt());
    EXPECT_EQ(labelText("receiptTitle"), "Sent to Pellwick") << "the maker the About page and the package name";
    EXPECT_EQ(labelText("receiptText"),
              "Thanks for telling us. Every report is read; if you left your email, you'll hear back there.");
    EXPECT_EQ(labelText("reference"), "FL-7Q2K");

    // Exactly one request arrived, so the Return pressed while sending added none.
    const auto received = endpoint.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].signatureVerifies);
    EXPECT_EQ(received[0].fields.at("kind"), "crash");
    EXPECT_EQ(received[0].fields.at("message"), "It quit while sending");
    // The steps given to launch come back as JSON under "details", in the order they were noted.
    EXPECT_EQ(received[0].fields.at("details"), R"({"steps":["Opened the popover","Sent a file"]})");
    ASSERT_EQ(received[0].files.size(), 1u);
    EXPECT_EQ(received[0].files[0], (OutgoingReport::File{"crash", "crash.json", crash}));
    // Once the report is sent, its stored crash is gone from the store.
    EXPECT_TRUE(reports().crashes().all().empty());
}

TEST_F(ReportWindowUiTests, CopyReferencePutsExactlyTheReferenceOnTheClipboardAndSaysCopiedFor2Seconds) {
    launch(endpoint.config());
    endpoint.enqueue(HttpAnswer(201, R"({"ref":"FL-7Q2K"})"));
    show();
    click("send");
    ASSERT_TRUE(waitForState(State::Case::sent));
    // The clipboard first holds other text, so the later check proves the copy wrote it.
    QApplication::clipboard()->setText(QStringLiteral("something else"));
    auto* copy = find<StyledButton>("copyReference");
    EXPECT_EQ(copy->text(), "Copy reference");

    click("copyReference");
    EXPECT_EQ(QApplication::clipboard()->text(), "FL-7Q2K");
    EXPECT_EQ(copy->text(), "Copied");
    delay.advance(1999ms);
    EXPECT_EQ(copy->text(), "Copied");
    click("copyReference");  // a second copy; the first reset still ends "Copied"
    // The first click at 0 ms set a reset due at 2000 ms, and the second at 1999 ms set one due at
    // 3999 ms. This step reaches 2000, so the first reset runs and the label reverts even though
    // the last copy was 1 ms ago.
    delay.advance(1ms);
    EXPECT_EQ(copy->text(), "Copy reference");
    // At 4000 ms the second reset runs too, and the label stays as it was.
    delay.advance(2000ms);
    EXPECT_EQ(copy->text(), "Copy reference");
    EXPECT_EQ(QApplication::clipboard()->text(), "FL-7Q2K");
}

TEST_F(ReportWindowUiTests, ADownServerGivesTheOfflineReceiptAndQueuesTheReport) {
    // Nothing listens on the closed port, so the post is refused, which counts as offline and
    // moves the report into the queue.
    ClosedPort closed;
    Config config = endpoint.config();
    config.url = closed.url(ReportEndpoint::path);
    launch(config, {}, {{toBytes("{}"), secondsAgo(60s)}});
    show();
    click("send");
    ASSERT_TRUE(waitForState(State::Case::waiting));
    ASSERT_TRUE(controller.view()->showsReceipt());
    EXPECT_EQ(labelText("receiptTitle"), "Saved, it'll be sent when you're online");
    EXPECT_EQ(labelText("receiptText"),
              "You're offline. FernLatch sends the report the next time it opens with a connection.");
    // The offline receipt has no reference to show or copy, only a button to close it.
    EXPECT_EQ(controller.view()->findChild<QAbstractButton*>("copyReference"), nullptr);
    EXPECT_EQ(controller.view()->findChild<QLabel*>("reference"), nullptr);
    EXPECT_NE(controller.view()->findChild<QAbstractButton*>("done"), nullptr);
    // The queued report is one entry in the outbox folder.
    EXPECT_EQ(entriesOf(home->folder / "outbox").size(), 1u);
    EXPECT_TRUE(reports().crashes().all().empty());  // it went into the queue with the report
}

TEST_F(ReportWindowUiTests, ReturnSendsOutsideTheMessageEditorAndClosesTheReceipt) {
    launch(endpoint.config());
    show();
    EXPECT_TRUE(find<QAbstractButton>("send")->isEnabled());  // also with nothing written
    EXPECT_EQ(find<QPlainTextEdit>("message")->placeholderText(), "What went wrong, or what did you expect?");
    EXPECT_EQ(find<QLineEdit>("email")->placeholderText(), "Your email, for a reply (optional)");
    QTest::keyClicks(find<QPlainTextEdit>("message"), "First line");
    // Inside the message editor, Return adds a line break, and the model stays in editing with
    // nothing sent.
    QTest::keyClick(find<QPlainTextEdit>("message"), Qt::Key_Return);
    QTest::keyClicks(find<QPlainTextEdit>("message"), "second line");
    EXPECT_EQ(model->message(), "First line\nsecond line");
    EXPECT_EQ(model->state(), State::editing());

    QTest::keyClicks(find<QLineEdit>("email"), "me@example.org");
    // In the email field, Return sends the report.
    QTest::keyClick(find<QLineEdit>("email"), Qt::Key_Return);
    ASSERT_TRUE(waitForState(State::Case::sent));
    const auto received = endpoint.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].fields.at("message"), "First line\nsecond line");
    EXPECT_EQ(received[0].fields.at("email"), "me@example.org");
    EXPECT_EQ(received[0].fields.at("kind"), "problem");

    // On the receipt, Return on the focused widget closes the window.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(controller.window()->isVisible());
}

// Without report settings nothing could be sent: the form says so before anything is typed, says nothing
// of where a report would go, takes no text, no details and no Send, and Return sends nothing; Escape still
// closes it. With them, the note names the maker.
TEST_F(ReportWindowUiTests, WhereReportingIsNotSetUpTheFormSaysSoBeforeAnythingIsTyped) {
    launch(endpoint.config());
    show();
    EXPECT_EQ(labelText("privacyNote"),
              "It goes to Pellwick, the maker of FernLatch, and nowhere else. No "
              "screenshots, files or clipboard contents are sent.");
    controller.window()->close();

    // `testConfig()` is relaunched here in place of the endpoint's settings. Every check below
    // shows the form with nothing to send to.
    launch(testing::testConfig());
    show();
    EXPECT_EQ(labelText("notSetUp"), "Reporting isn't set up in this build. Nothing can be sent from this window.");
    EXPECT_TRUE(find<QLabel>("notSetUp")->isVisible());
    EXPECT_EQ(controller.view()->findChild<QLabel*>("privacyNote"), nullptr);
    for (const char* off : {"message", "email", "includeDetails", "toggleDetails", "attach", "send"}) {
        EXPECT_FALSE(find<QWidget>(off)->isEnabled()) << off;
    }
    // Focus starts on Cancel, since every other control is off.
    EXPECT_EQ(QApplication::focusWidget(), find<QWidget>("cancel"));
    // Return on the view neither sends nor shows a failure.
    QTest::keyClick(controller.view(), Qt::Key_Return);
    EXPECT_EQ(model->state(), State::editing());
    EXPECT_FALSE(find<QLabel>("failure")->isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(controller.window()->isVisible());
}

TEST_F(ReportWindowUiTests, EscapeCancelsAndTheWindowIsKept) {
    launch(endpoint.config());
    // The count is read before show(), so the window's own effect on it can be measured.
    const int openBefore = DockPresence::openCount();
    show();
    QPointer<QWidget> window = controller.window();
    EXPECT_EQ(window->windowTitle(), "Report a Problem");
    EXPECT_EQ(window->width(), 520);
    // While the window is shown, `DockPresence` counts one more open window, and hiding it gives
    // that back.
    EXPECT_EQ(DockPresence::openCount(), openBefore + 1);
    QTest::keyClick(find<QPlainTextEdit>("message"), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(DockPresence::openCount(), openBefore);
    // Escape hides the window but keeps the same object for the next show.
    EXPECT_EQ(controller.window(), window.data());
    EXPECT_TRUE(endpoint.received().empty());
}

TEST_F(ReportWindowUiTests, AFailureShowsAsPlainTextUnderTheFormAsItWas) {
    launch(endpoint.config(), {}, {{toBytes("{}"), secondsAgo(60s)}});
    endpoint.enqueue(HttpAnswer(500, "Try later: <b>busy</b>", "text/plain"));
    show();
    model->setMessage("");
    QTest::keyClicks(find<QPlainTextEdit>("message"), "It froze");
    click("send");
    ASSERT_TRUE(waitForState(State::Case::failed));
    auto* failure = find<QLabel>("failure");
    EXPECT_TRUE(failure->isVisible());
    EXPECT_EQ(failure->text(), "The report wasn't accepted (500): Try later: <b>busy</b>");
    // Plain text format keeps the body's <b> tags as shown characters rather than markup.
    EXPECT_EQ(failure->textFormat(), Qt::PlainText);
    EXPECT_EQ(failure->palette().color(QPalette::WindowText), Theme::danger.resolved());
    EXPECT_EQ(find<QPlainTextEdit>("message")->toPlainText(), "It froze");
    EXPECT_TRUE(find<QAbstractButton>("send")->isEnabled());
    // After a failure, the stored crash stays for another try.
    EXPECT_EQ(reports().crashes().all().size(), 1u);  // kept for another try
}

TEST_F(ReportWindowUiTests, AnErrorPageRefusalIsOneShortLineAndTheFormKeepsItsSize) {
    launch(endpoint.config());
    std::string page = "<html>\r\n<head><title>413 Request Entity Too Large</title></head>\r\n<body>\r\n";
    while (page.size() < 8000) page += "<p>The request was larger than this server takes.</p>\r\n";
    endpoint.enqueue(HttpAnswer(413, page + "</body></html>\r\n", "text/html"));
    show();
    QWidget* window = controller.window();
    const int formHeight = window->height();
    click("send");
    ASSERT_TRUE(waitForState(State::Case::failed));
    auto* failure = find<QLabel>("failure");
    const QString shown = failure->text();
    EXPECT_TRUE(shown.startsWith("The report wasn't accepted (413): 413 Request Entity Too Large The request was"))
        << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_FALSE(shown.contains('\n'));
    EXPECT_FALSE(shown.contains('<'));
    // The prefix "The report wasn't accepted (413): " is 34 characters. 34 plus at most 200 of the
    // answer plus one ellipsis gives 235, inside 240.
    EXPECT_LE(shown.size(), 240);

    // The failure line takes a few lines of the form at most, and "Send" stays at the bottom, in view.
    ASSERT_TRUE(waitUntil([&] {
        // Waits until the label has taken its wrapped height and the window has grown by that
        // height plus 14 px.
        return failure->height() == failure->heightForWidth(failure->width()) &&
               window->height() == formHeight + 14 + failure->height();
    })) << window->height()
        << " from " << formHeight;
    EXPECT_LE(failure->height(), 4 * failure->fontMetrics().lineSpacing());
    auto* send = find<QAbstractButton>("send");
    const QRect sendInWindow(send->mapTo(window, QPoint(0, 0)), send->size());
    EXPECT_TRUE(window->rect().contains(sendInWindow));
    // `QRect::bottom()` is top + height - 1, hence the - 1. Send's lower edge sits 20 px above the
    // window's bottom.
    EXPECT_EQ(window->height() - sendInWindow.bottom() - 1, 20);
}

TEST_F(ReportWindowUiTests, ARejectedPickedFileShowsTheFailureAndKeepsTheAttachment) {
    launch(endpoint.config(), {}, {{toBytes("{}"), secondsAgo(60s)}});
    show();
    picked = home->home.root() / "big.ips";
    // One byte over `attachmentLimit`, so the model refuses the file.
    SecureFile::writeAtomically(*picked, Bytes(ReportModel::attachmentLimit + 1, std::uint8_t{'x'}));
    click("attach");
    EXPECT_EQ(labelText("failure"), "That crash report is too large to send (over 512 KB).");
    EXPECT_TRUE(find<QWidget>("failure")->isVisible());
    // After the refusal, the stored crash is still attached and its name still shown.
    EXPECT_TRUE(find<ElidedLabel>("crashName")->isVisible());
    EXPECT_TRUE(find<ElidedLabel>("crashName")->text().startsWith("Crash report from the crash on "));

    // 150 letters plus "-the-end.ips" make 162 characters. The label elides the middle, keeping
    // the start and the end.
    const std::string longName = std::string(150, 'n') + "-the-end.ips";
    picked = home->home.root() / longName;
    SecureFile::writeAtomically(*picked, toBytes("{}"));
    click("attach");
    auto* name = find<ElidedLabel>("crashName");
    EXPECT_EQ(name->text().toStdString(), "Crash report " + longName);
    EXPECT_TRUE(name->shownText().startsWith("Crash report nnn")) << name->shownText().toStdString();
    EXPECT_TRUE(name->shownText().endsWith("the-end.ips")) << name->shownText().toStdString();
    EXPECT_TRUE(name->shownText().contains(QChar(0x2026)));

    // Removing the crash only detaches it: the picked file stays on disk.
    click("removeCrash");
    EXPECT_FALSE(name->isVisible());
    EXPECT_TRUE(fs::exists(*picked));
    EXPECT_EQ(reports().crashes().all().size(), 1u);  // the stored crash was replaced, not removed
}

TEST_F(ReportWindowUiTests, ShowWhatsSentOpensThePreviewAndHideClosesIt) {
    launch(endpoint.config(), {"Sent a file"});
    show();
    // The window's height before the preview opens is the baseline for both slides.
    const int closedHeight = controller.window()->height();
    // The window takes the form's new height this soon after the slide ends.
    constexpr int windowFollowsMs = 1000;
    auto* toggle = find<QAbstractButton>("toggleDetails");
    EXPECT_EQ(toggle->text(), "Show what's sent");
    EXPECT_FALSE(find<QWidget>("preview")->isVisible());

    click("toggleDetails");
    EXPECT_EQ(toggle->text(), "Hide");
    ASSERT_TRUE(waitUntil([&] { return !controller.view()->isAnimating(); }));
    auto* preview = find<QPlainTextEdit>("preview");
    EXPECT_TRUE(preview->isVisible());
    // Once the slide ends, the preview's container is 170 px tall. The window then grows by that
    // plus 14 px.
    EXPECT_EQ(preview->parentWidget()->height(), 170);
    EXPECT_EQ(preview->toPlainText().toStdString(), model->preview());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return controller.window()->height() == closedHeight + 170 + 14; }, windowFollowsMs))
        << controller.window()->height() << " from " << closedHeight;

    // Unticking the details box updates the open preview at once.
    click("includeDetails");
    EXPECT_FALSE(model->includeDetails());
    EXPECT_TRUE(preview->toPlainText().endsWith("\n\nNo technical details."));

    click("toggleDetails");
    EXPECT_EQ(toggle->text(), "Show what's sent");
    ASSERT_TRUE(waitUntil([&] { return !controller.view()->isAnimating(); }));
    EXPECT_FALSE(preview->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.window()->height() == closedHeight; }, windowFollowsMs));
}

TEST_F(ReportWindowUiTests, CancelWhileSendingClosesTheWindowAndTheSendStillFinishes) {
    launch(endpoint.config(), {}, {{toBytes("{}"), secondsAgo(60s)}});
    endpoint.enqueue(HttpAnswer(201, R"({"ref":"FL-1"})").after(300ms));
    show();
    click("send");
    // Cancel is pressed while the request is still waiting on the server.
    click("cancel");
    EXPECT_FALSE(controller.window()->isVisible());
    // The send goes on after the window closes and still removes the crash.
    ASSERT_TRUE(waitForState(State::Case::sent));
    EXPECT_TRUE(reports().crashes().all().empty());
}

TEST_F(ReportWindowUiTests, EveryShowMakesAFreshReportInTheSameCentredWindow) {
    launch(endpoint.config(), {}, {{toBytes("{}"), secondsAgo(60s)}});
    // Opened through `Reports`, not the fixture's controller, to check the window `Reports` keeps.
    reports().showWindow();
    ReportWindowController* window = reports().window();
    ASSERT_NE(window, nullptr);
    QWidget* native = window->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(native, waitMs));
    QPointer<ReportView> first = window->view();
    first->model()->setMessage("half written");
    // Half-typed text and a moved window, so the second show can prove it resets both.
    native->move(0, 0);

    reports().showWindow();
    EXPECT_EQ(window->window(), native);
    EXPECT_NE(window->view(), first.data());
    EXPECT_NE(window->view()->model(), nullptr);
    // Each show builds a new view and model in the same native window.
    EXPECT_EQ(window->view()->model()->message(), "") << "not what was written in the report before";
    EXPECT_TRUE(window->view()->model()->crash());  // the same stored crash again
    const QRect screen = native->screen()->availableGeometry();
    // The window is centred again on its screen, to within 2 px of Manhattan distance.
    EXPECT_LE((native->geometry().center() - screen.center()).manhattanLength(), 2);

    // The reference is given as markup and must appear as literal text.
    reports().showReceiptPreview("<b>R-1</b>");
    EXPECT_EQ(window->window(), native);
    ASSERT_TRUE(window->view()->showsReceipt());
    auto* reference = window->view()->findChild<QLabel*>("reference");
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->text(), "<b>R-1</b>");
    EXPECT_EQ(reference->textFormat(), Qt::PlainText);
    native->close();
}

}  // namespace
}  // namespace ostrel::reports
