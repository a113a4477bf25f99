// The Files tab over a popover model whose send control notes its jobs: the drop zone, the three cards
// and their way back, the caption, the recent files and the receive folder.
#include <QDBusConnection>
#include <QDropEvent>
#include <QFontMetrics>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>

#include "DesktopPlatform/FreedesktopFileOpener.h"
#include "FernLatchMenu/DesignSystem/HistoryRow.h"
#include "FernLatchMenu/DesignSystem/NoticeCard.h"
#include "FernLatchMenu/DesignSystem/Palette.h"
#include "FernLatchMenu/DesignSystem/ProgressBar.h"
#include "FernLatchMenu/Popover/FilesTab.h"
#include "FernLatchMenu/Popover/PopoverView.h"
#include "FernLatchMenu/Tray/PopoverHost.h"
#include "Ostrel/ElidedLabel.h"
#include "Ostrel/ThemeLabel.h"
#include "PopoverTests/PopoverViewTesting.h"
#include "Support/PrivateSessionBus.h"
#include "SupportQt/FakeFileManager.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitMs;

namespace fs = std::filesystem;
using testing::child;
using testing::phone;
using testing::PopoverViews;
using testing::settle;
using Phase = FileSendControl::Phase;
using Progress = FileSendControl::Progress;

// Every card and the drop zone sit in the same top area and are told apart only by object name, so
// the tests compare it against "dropZone", "progressCard", "doneCard", "failureCard" or
// "canceledCard" to learn which one shows.
QString topName(const FilesTab& tab) {
    return tab.topArea()->objectName();
}

// The whole title, as a screen reader hears it.
QString cardTitle(const FilesTab& tab) {
    // The accessible name is read rather than the label's text, so the checks see the title before
    // any shortening to fit the card's width.
    return child(*tab.topArea(), "title")->accessibleName();
}

// text() is the whole caption as set; the elided label's shownText() is what fits, which these
// checks don't use.
QString caption(const FilesTab& tab) {
    return child<ostrel::ElidedLabel>(*tab.topArea(), "caption")->text();
}

// The layout requests that reach a window: each one lays the whole window out again.
class LayoutRequests : public QObject {
public:
    // The filter is installed on the window itself, so each event sent to it passes through
    // eventFilter first; the count starts at zero when the object is made.
    explicit LayoutRequests(QWidget& window) { window.installEventFilter(this); }
    int count = 0;

protected:
    // Returning false lets every event, LayoutRequest included, reach the window unchanged: the
    // object only counts and never swallows.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) ++count;
        return false;
    }
};

QMimeData* filesData(const std::vector<fs::path>& files) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const fs::path& file : files) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    data->setUrls(urls);
    return data;
}

// Drags `files` over the tab's drop zone and drops them there, as a file manager would.
void dropOn(QWidget& zone, const std::vector<fs::path>& files) {
    // The events only borrow the mime data, so it must outlive both sendEvent calls; the
    // unique_ptr frees it when dropOn returns.
    std::unique_ptr<QMimeData> data(filesData(files));
    const QPointF at(zone.width() / 2.0, zone.height() / 2.0);
    // The enter comes before the drop, as in a real drag, and both land at the zone's centre.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&zone, &enter);
    QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&zone, &drop);
}

// A drop becomes one send job. Published phases switch the top area to the progress card, then the
// done card, and eight seconds later back to the drop zone.
TEST(FilesTabUiTests, TwoDroppedFilesShowTheirProgressThenTheirDoneCardThenTheDropZoneEightSecondsLater) {
    PopoverViews popover({phone("key-a", 1, "Pixel")});
    auto tab = popover.make<FilesTab>();
    ASSERT_EQ(topName(*tab), "dropZone");
    // touch creates each file and returns its path, so the drop names files that exist.
    const fs::path folder = popover.home.home.home() / "Pictures";
    const fs::path one = testing::touch(folder / "one.jpg");
    const fs::path two = testing::touch(folder / "two.jpg");

    QWidget& zone = *tab->topArea();
    // The tray's drop target decides: a web link is refused, local files are counted.
    QMimeData link;
    // A web URL carries no local file, so the enter is refused and the zone keeps its idle text.
    link.setUrls({QUrl(QStringLiteral("https://example.com/one.jpg"))});
    QDragEnterEvent linkEnter(QPoint(10, 10), Qt::CopyAction, &link, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&zone, &linkEnter);
    EXPECT_FALSE(linkEnter.isAccepted());
    // The drop zone is a button: its text is the prompt, and a click opens the picker (see the
    // drop zone test below).
    EXPECT_EQ(static_cast<QAbstractButton&>(zone).text(), "Drop files here to send to Pixel");
    std::unique_ptr<QMimeData> hovering(filesData({one, two}));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, hovering.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&zone, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(static_cast<QAbstractButton&>(zone).text(), "Release to send 2 files to Pixel");
    dropOn(zone, {one, two});
    // Both files go in one job, in the order dropped, addressed to the one paired phone.
    ASSERT_EQ(popover.sends.jobs.size(), 1U);
    EXPECT_EQ(popover.sends.jobs[0].files, (std::vector<fs::path>{one, two}));
    EXPECT_EQ(popover.sends.jobs[0].phones[0].peer_hostname, "Pixel");

    // What the send control publishes as the job goes.
    popover.sends.startAt(popover.clock.now());
    popover.sends.show(
        Phase::running("Pixel", {.fileIndex = 1, .fileCount = 2, .bytesDone = 0, .bytesTotal = 2000000}));
    settle();
    ASSERT_EQ(topName(*tab), "progressCard");
    EXPECT_EQ(cardTitle(*tab), "Sending 2 files to Pixel");
    EXPECT_EQ(caption(*tab), "1 of 2 \u00B7 0 bytes of 2 MB");
    // The card's pointer is kept so the next check can prove a new phase updates this widget
    // instead of building another.
    QWidget* card = tab->topArea();
    popover.sends.show(
        Phase::running("Pixel", {.fileIndex = 1, .fileCount = 2, .bytesDone = 500000, .bytesTotal = 2000000}));
    settle();
    EXPECT_EQ(tab->topArea(), card) << "the card is updated in place";
    // 500000 of 2000000 bytes gives 0.25.
    EXPECT_DOUBLE_EQ(child<ProgressBar>(*card, {})->fraction(), 0.25);
    // The caption keeps time by itself, once a second.
    popover.clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(caption(*tab), "1 of 2 \u00B7 500 KB of 2 MB \u00B7 about 6 seconds left");

    // Cancel asks the send to stop; the card stays until the send control says how it ended.
    QAbstractButton* cancel = tab->topArea()->findChild<QAbstractButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Cancel");
    cancel->click();
    settle();
    // The click is only recorded by the send control; the card changes only when a new phase is
    // published.
    EXPECT_EQ(popover.sends.cancels, 1);
    EXPECT_EQ(topName(*tab), "progressCard");

    // Arguments: file count, bytes, seconds, phone. 3.2 seconds shows as "3 seconds".
    popover.sends.show(Phase::done(2, 2000000, 3.2, "Pixel"));
    settle();
    ASSERT_EQ(topName(*tab), "doneCard");
    EXPECT_EQ(cardTitle(*tab), "Sent 2 files to Pixel");
    EXPECT_EQ(child<QLabel>(*tab->topArea(), "detail")->text(), "2 MB in 3 seconds");
    // 7999 ms keeps the done card and one more millisecond removes it, pinning the dismissal to
    // exactly eight seconds.
    popover.clock.advance(std::chrono::milliseconds(7999));
    settle();
    EXPECT_EQ(topName(*tab), "doneCard");
    popover.clock.advance(std::chrono::milliseconds(1));
    settle();
    EXPECT_EQ(topName(*tab), "dropZone");
}

// A failure card has no timer and stays until OK. A Done click that arrives after a newer phase
// was published must not dismiss that newer send's card.
TEST(FilesTabUiTests, AFailedSendShowsNotSentUntilOKAndDoneDoesNotEndANewerSend) {
    PopoverViews popover({phone("key-a", 1, "Pixel")});
    auto tab = popover.make<FilesTab>();

    popover.sends.show(Phase::failed("Couldn't reach Pixel. Check that it's on the same Wi-Fi.", "Pixel"));
    settle();
    ASSERT_EQ(topName(*tab), "failureCard");
    // The static_cast is only sound because the object name was checked to be the failure card
    // just above.
    auto* card = static_cast<NoticeCard*>(tab->topArea());
    EXPECT_EQ(testing::noticeTexts(*card),
              (QStringList{"Couldn't reach Pixel. Check that it's on the same Wi-Fi.", "Not sent"}));
    // A minute is far past the done card's eight seconds, yet the failure card stays.
    popover.clock.advance(std::chrono::minutes(1));
    settle();
    EXPECT_EQ(topName(*tab), "failureCard");
    auto buttons = card->findChildren<QAbstractButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), "OK");
    buttons[0]->click();
    settle();
    EXPECT_EQ(topName(*tab), "dropZone");

    // Done pressed after a new send began leaves that send's card.
    popover.sends.show(Phase::done(1, 10, 1, "Pixel"));
    settle();
    QAbstractButton* done = tab->topArea()->findChild<QAbstractButton*>();
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->text(), "Done");
    // The waking phase is published before Done is clicked, with no settle between, so the click
    // reaches the old done card while the control already holds a newer send.
    popover.sends.show(Phase::waking("Pixel", {.fileIndex = 1, .fileCount = 1, .bytesDone = 0, .bytesTotal = 10}));
    done->click();
    settle();
    ASSERT_EQ(topName(*tab), "progressCard");
    EXPECT_EQ(cardTitle(*tab), "Waking Pixel\u2026");
}

// A failure that trying again can mend offers Try Again beside OK; a cancelled send says what went.
TEST(FilesTabUiTests, AFailureOffersTryAgainWhereItCanHelpAndACancelSaysWhatWent) {
    // The failure's third argument, true here, marks one that trying again can mend; only then is
    // Try Again offered.
    PopoverViews popover({phone("key-a", 1, "Pixel")});
    auto tab = popover.make<FilesTab>();
    popover.sends.show(Phase::failed("Couldn't reach Pixel. Check that it's on the same Wi-Fi.", "Pixel", true));
    settle();
    ASSERT_EQ(topName(*tab), "failureCard");
    QStringList titles;
    for (const QAbstractButton* button : tab->topArea()->findChildren<QAbstractButton*>()) titles << button->text();
    // The list follows findChildren order, so Try Again is expected before OK.
    EXPECT_EQ(titles, (QStringList{"Try Again", "OK"}));
    // The retry is counted by the control at once, without a settle.
    child<QAbstractButton>(*tab->topArea(), "tryAgain")->click();
    EXPECT_EQ(popover.sends.retries, 1);

    popover.sends.show(Phase::canceled("Canceled \u2014 13 of 50 sent to Pixel", "Pixel"));
    settle();
    ASSERT_EQ(topName(*tab), "canceledCard");
    // The canceled card's title shows the text passed with the phase, word for word.
    EXPECT_EQ(child<ostrel::ThemeLabel>(*tab->topArea(), "title")->text(), "Canceled \u2014 13 of 50 sent to Pixel");
    QAbstractButton* ok = tab->topArea()->findChild<QAbstractButton*>();
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    ok->click();
    settle();
    EXPECT_EQ(topName(*tab), "dropZone");
}

// progressLine is a free function of the progress, the send's start and the present time, so each
// case fixes its own elapsed time. The estimate is left out with nothing to send, with done at or
// over total, and after 1 byte in 1000 ms; it appears for 1000 bytes after 1001 ms.
TEST(FilesTabUiTests, TheCaptionAddsTheTimeLeftOnlyWhileItMeansSomething) {
    using namespace std::chrono_literals;
    // One hour past the steady clock's epoch; only the differences to it matter.
    const auto start = std::chrono::steady_clock::time_point(1h);
    const struct {
        Progress progress;
        std::chrono::milliseconds elapsed;
        QString expected;
    } cases[] = {
        {{1, 1, 0, 0}, 5000ms, "1 of 1 \u00B7 0 bytes of 0 bytes"},
        {{1, 1, 1, 1000}, 1000ms, "1 of 1 \u00B7 1 byte of 1 KB"},
        {{1, 1, 0, 1000}, 5000ms, "1 of 1 \u00B7 0 bytes of 1 KB"},
        {{2, 5, 1000, 1000}, 5000ms, "2 of 5 \u00B7 1 KB of 1 KB"},
        {{2, 5, 1500, 1000}, 5000ms, "2 of 5 \u00B7 2 KB of 1 KB"},
        {{1, 3, 1000, 91000}, 1001ms, "1 of 3 \u00B7 1 KB of 91 KB \u00B7 about 2 minutes left"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FilesTab::progressLine(c.progress, start, start + c.elapsed), c.expected);
    }
    // While no byte moves, a time left would only grow: the caption says the send waits for the phone.
    EXPECT_EQ(FilesTab::progressLine({1, 3, 1000, 91000}, start, start + 60s, true),
              "1 of 3 \u00B7 1 KB of 91 KB \u00B7 waiting for the phone");
    EXPECT_EQ(FilesTab::progressLine({3, 3, 91000, 91000}, start, start + 60s, true), "3 of 3 \u00B7 91 KB of 91 KB");
}

// The card says what its send is doing: waiting for the files a share's helper still copies, or sending the
// rest of a send that an earlier run did not finish; a send that moves no byte for a while says it waits for
// the phone, and says how long is left again once bytes move.
TEST(FilesTabUiTests, TheCardSaysWhenItsSendWaitsForFilesOrThePhoneOrIsTheRestOfAnEarlierOne) {
    using namespace std::chrono_literals;
    // A send's card title follows its phase: waiting for files, running, or running with earlier
    // set. The caption gives up its estimate after stillShown without new bytes and brings it back
    // once bytes move.
    PopoverViews popover({phone("key-a", 1, "Pixel")});
    auto tab = popover.make<FilesTab>();
    popover.sends.startAt(popover.clock.now());
    popover.sends.show(Phase::waiting("Pixel", {1, 3, 0, 3000}));
    settle();
    ASSERT_EQ(topName(*tab), "progressCard");
    EXPECT_EQ(cardTitle(*tab), "Waiting for files to send to Pixel\u2026");

    Phase rest = Phase::running("Pixel", {1, 3, 1000, 3000});
    // earlier marks the rest of a send an earlier run left unfinished, which changes the title
    // only.
    rest.earlier = true;
    popover.sends.show(rest);
    settle();
    EXPECT_EQ(cardTitle(*tab), "Sending the rest to Pixel");
    popover.clock.advance(2s);
    // 1000 of 3000 bytes in 2 s is 500 B/s; the 2000 left take 4 seconds.
    EXPECT_EQ(caption(*tab), "1 of 3 \u00B7 1 KB of 3 KB \u00B7 about 4 seconds left");
    // The clock moves on with no new phase, so the bytes stand still for stillShown.
    popover.clock.advance(FilesTab::stillShown);
    EXPECT_EQ(caption(*tab), "1 of 3 \u00B7 1 KB of 3 KB \u00B7 waiting for the phone");
    rest.progress.bytesDone = 2000;
    popover.sends.show(rest);
    settle();
    popover.clock.advance(1s);
    EXPECT_EQ(caption(*tab), "1 of 3 \u00B7 2 KB of 3 KB \u00B7 about 4 seconds left");
}

// The fraction is 0 when the total is 0 (no division by zero) and stops at 1 when more bytes than
// the total are reported.
TEST(FilesTabUiTests, TheProgressBarIsEmptyWithoutBytesAndNeverOverfull) {
    PopoverViews popover({phone("key-a", 1, "Pixel")});
    auto tab = popover.make<FilesTab>();
    for (const auto& [progress, fraction] :
         std::vector<std::pair<Progress, double>>{{{1, 1, 0, 0}, 0.0}, {{1, 1, 15, 10}, 1.0}, {{1, 1, 5, 10}, 0.5}}) {
        popover.sends.show(Phase::running("Pixel", progress));
        settle();
        EXPECT_DOUBLE_EQ(child<ProgressBar>(*tab->topArea(), {})->fraction(), fraction);
    }
    // The title counts the last phase's files, and one file is singular.
    EXPECT_EQ(cardTitle(*tab), "Sending 1 file to Pixel");
}

// Progress ticks and the caption's clock rewrite numbers in place without a single layout request
// or any change to the card's geometry.
TEST(FilesTabUiTests, AProgressTickShowsItsNumbersWithoutLayingTheTabOutAgain) {
    PopoverViews popover({phone("key-a", 1, "Pixel")});
    auto tab = popover.make<FilesTab>();
    popover.sends.startAt(popover.clock.now());
    popover.sends.show(Phase::running("Pixel", {1, 1, 0, 1000000000}));
    settle();
    ASSERT_EQ(topName(*tab), "progressCard");
    const QRect cardBox = tab->topArea()->geometry();
    // The counter starts after the card exists, so the layout of building it is not counted.
    const LayoutRequests requests(*tab);
    for (const std::int64_t done : {1000000, 2000000, 500000000}) {
        popover.sends.show(Phase::running("Pixel", {1, 1, done, 1000000000}));
        settle();
    }
    popover.clock.advance(std::chrono::seconds(2));
    settle();
    // 500 MB in 2 s is 250 MB/s; the 500 MB left take 2 seconds.
    EXPECT_EQ(caption(*tab), "1 of 1 \u00B7 500 MB of 1 GB \u00B7 about 2 seconds left");
    EXPECT_EQ(requests.count, 0);
    EXPECT_EQ(tab->topArea()->geometry(), cardBox);
}

// What a view shows has one writer, its owner: a view holding the send card, the view state, the clip
// history, the popover's model or the key route reads each value as a Published it may subscribe to and
// calls verbs, and can assign no value, through its accessor, the field behind it or the setters the
// services call.
template <class Field>
concept assignable = requires(Field&& field, std::remove_cvref_t<decltype(field.value())> value) {
    // Field is the type an accessor returns; the probe holds if a value of its value() type can be
    // assigned to it directly or passed to set().
    static_cast<Field&&>(field) = value;
}
|| requires(Field&& field, std::remove_cvref_t<decltype(field.value())> value) {
    static_cast<Field&&>(field).set(value);
};
// A plain Published<int>& passes the probe, so the negative checks below can't hold merely because
// the probe never matches.
static_assert(assignable<Published<int>&>, "the probe finds a value a holder may assign");

template <class Card, class State, class History, class Model, class Route>
concept valuesReadOnly = requires(Card& card, State& state, History& history, Model& model, Route& route) {
    // Each accessor must return something whose value cannot be assigned or set from here.
    requires !assignable<decltype(card.phase())>;
    requires !assignable<decltype(card.filesUnderWay())>;
    requires !assignable<decltype(card.sendsWaiting())>;
    requires !assignable<decltype(state.phones())>;
    requires !assignable<decltype(state.receiveStatus())>;
    requires !assignable<decltype(state.receiveFolderProblem())>;
    requires !assignable<decltype(state.recentFiles())>;
    requires !assignable<decltype(state.lastSelectedPeerPubkey())>;
    requires !assignable<decltype(history.clips())>;
    requires !assignable<decltype(model.clipboardText())>;
    requires !assignable<decltype(route.state())>;
    // The verbs must still compile: read-only values leave the view able to choose a phone, clear
    // the history and change the route.
    state.choosePhone(std::string());
    history.clear();
    route.change();
};

template <class Card, class State, class History, class Route>
concept writerInReach = requires(Card& card) {
    // Inside a requires-expression, naming a private member from here makes that branch false, so
    // the whole concept holds only if some listed field or setter is in reach.
    card.phase_;
}
|| requires(Card& card) {
    card.filesUnderWay_;
}
|| requires(Card& card) {
    card.sendsWaiting_;
}
|| requires(State& state) {
    state.phones_;
}
|| requires(State& state) {
    state.receiveStatus_;
}
|| requires(State& state) {
    state.receiveFolderProblem_;
}
|| requires(State& state) {
    state.recentFiles_;
}
|| requires(State& state) {
    state.lastSelectedPeerPubkey_;
}
|| requires(State& state) {
    state.setReceiveStatus(ViewState::ReceiveStatus::stopped());
}
|| requires(State& state) {
    state.setReceiveFolderProblem(std::nullopt);
}
|| requires(History& history) {
    history.clips_;
}
|| requires(Route& route) {
    route.state_;
};

// The popover's model is checked through PopoverControl, whose clipboardText() must be read-only.
static_assert(valuesReadOnly<FileSendControl, ViewState, ClipHistory, PopoverControl, KeyRoute>);
static_assert(!writerInReach<FileSendControl, ViewState, ClipHistory, KeyRoute>);
// With AppState as the state, the setters are in reach, which shows the probe would catch them on
// ViewState.
static_assert(writerInReach<FileSendControl, AppState, ClipHistory, KeyRoute>,
              "the services' setters are on the owner");
// A view takes the router's routes and cannot replace them (each is private and fixed when it is made).
static_assert(!std::is_assignable_v<AppRouter&, const AppRouter&>);

// The title says how many sends wait behind the one shown, until the next of them starts; the line under
// it names the files under way, on one line shortened to fit, whole for a screen reader. Neither lays the
// tab out again.
TEST(FilesTabUiTests, TheProgressCardSaysWhatWaitsBehindItAndNamesTheFilesUnderWay) {
    // Sends waiting behind the shown one add "then N more" to both the title and the progress
    // bar's accessible name; the files under way are joined with ", ".
    PopoverViews popover({phone("key-a", 1, "Pixel")});
    auto tab = popover.make<FilesTab>();
    popover.sends.showWaiting(1);
    popover.sends.showUnderWay({"one.jpg", "two.jpg"});
    popover.sends.show(Phase::running("Pixel", {1, 3, 0, 3000}));
    settle();
    ASSERT_EQ(topName(*tab), "progressCard");
    const auto* bar = child<ProgressBar>(*tab->topArea(), {});
    const auto* underWay = child<ostrel::ElidedLabel>(*tab->topArea(), "underWay");
    EXPECT_EQ(cardTitle(*tab), "Sending 3 files to Pixel, then 1 more");
    EXPECT_EQ(bar->accessibleName(), "Sending 3 files to Pixel, then 1 more");
    EXPECT_EQ(underWay->shownText(), "one.jpg, two.jpg");

    // Geometry and layout counting start only after the card is built, so only the updates that
    // follow are measured.
    const QRect cardBox = tab->topArea()->geometry();
    const LayoutRequests requests(*tab);
    popover.sends.showWaiting(2);
    const QString many = "A long name for a holiday film, day 3, edited.mov, two.jpg, three.jpg, four.jpg";
    popover.sends.showUnderWay(
        {"A long name for a holiday film, day 3, edited.mov", "two.jpg", "three.jpg", "four.jpg"});
    settle();
    EXPECT_EQ(cardTitle(*tab), "Sending 3 files to Pixel, then 2 more");
    EXPECT_EQ(underWay->text(), many);
    // On screen the list is cut with an ellipsis, while text() and the accessible name keep every
    // name.
    EXPECT_TRUE(underWay->shownText().endsWith(QChar(0x2026))) << underWay->shownText().toStdString();
    EXPECT_EQ(underWay->accessibleName(), many);
    // The right-to-left override is removed before the name is shown.
    popover.sends.showUnderWay({"in\u202Evoice.pdf"});
    settle();
    EXPECT_FALSE(underWay->text().contains(QChar(0x202E))) << "names are cleaned as every file name shown";
    EXPECT_EQ(requests.count, 0);
    EXPECT_EQ(tab->topArea()->geometry(), cardBox);

    // The send that waited starts: nothing more waits.
    popover.sends.showWaiting(0);
    popover.sends.showUnderWay({"notes.txt"});
    popover.sends.show(Phase::waking("Tab", {1, 1, 0, 10}));
    settle();
    EXPECT_EQ(cardTitle(*tab), "Waking Tab\u2026");
    EXPECT_EQ(bar->accessibleName(), "Waking Tab\u2026");
    EXPECT_EQ(underWay->shownText(), "notes.txt");
}

// The card's lines, in the popover as the tray shows it during a send, on a desktop with the toolkit's
// own interface font (9 pt, as where no desktop settings are read): each as tall as its font's lowest
// marks, so that "IMG_20261214_0041_beach.jpg" keeps its underscores.
TEST(FilesTabUiTests, TheCardsLinesAreAsTallAsTheirFontsLowestMarks) {
    // The application font is saved to restore at the end and set to 9 pt for every widget made
    // after it.
    const QFont desktop = QApplication::font();
    QFont toolkits = desktop;
    toolkits.setPointSizeF(9);
    QApplication::setFont(toolkits);
    PopoverViews popover({phone("key-a", 1, "Pixel")});
    auto view = std::make_unique<PopoverView>(popover.environment());
    // A reference is kept before the view moves into the host, which then owns it and keeps it
    // alive.
    const PopoverView& shown = *view;
    PopoverHost host(std::move(view));
    popover.sends.startAt(popover.clock.now());
    popover.sends.showUnderWay({"IMG_20261214_0041_beach.jpg", "IMG_20261214_0042_beach.jpg"});
    popover.sends.show(Phase::running("Pixel", {1, 2, 1000, 3000000}));
    settle();
    // An empty anchor rectangle; the host is shown and the test waits for its window to be
    // exposed, so the lines have their real heights.
    host.showAt(QRect());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, waitMs));
    settle();
    const QWidget& card = *shown.filesTab()->topArea();
    ASSERT_EQ(card.objectName(), "progressCard");
    for (const char* name : {"title", "underWay", "caption"}) {
        const QWidget* line = child(card, name);
        const QFontMetrics metrics = line->fontMetrics();
        // boundingRect's bottom is the depth below the baseline of the lowest marks; adding the
        // ascent gives the height the glyphs need, which each line must exceed.
        EXPECT_GT(line->height(), metrics.ascent() + metrics.boundingRect(QStringLiteral("_gjpqy")).bottom()) << name;
    }
    host.close();
    QApplication::setFont(desktop);
}

// Short of room, the send's words shorten and what waits behind them stays whole.
TEST(FilesTabUiTests, ATitleShortOfRoomKeepsWhatWaitsWhole) {
    // fittedTitle keeps the "then N more" part whole and shortens only the words before it. With
    // 1000 pixels both fit; with exactly the words' own width they don't, so the words end in an
    // ellipsis before ", then 2 more" and the result is no wider.
    const QFontMetrics metrics(ostrel::themeFont(Theme::bodyStrong));
    const QString words = "Sending 3 files to Ada's Pixel 8 Pro in the blue case";
    const QString more = ", then 2 more";
    EXPECT_EQ(FilesTab::fittedTitle(words, more, metrics, 1000), words + more);
    EXPECT_EQ(FilesTab::fittedTitle(words, {}, metrics, 1000), words);
    const QString fitted = FilesTab::fittedTitle(words, more, metrics, metrics.horizontalAdvance(words));
    EXPECT_TRUE(fitted.endsWith(QChar(0x2026) + more)) << fitted.toStdString();
    EXPECT_TRUE(fitted.startsWith("Sending 3 files to Ada")) << fitted.toStdString();
    EXPECT_LE(metrics.horizontalAdvance(fitted), metrics.horizontalAdvance(words));
}

TEST(FilesTabUiTests, TheDropZoneNamesTheFilesDraggedOverTheTrayIconAndThePhone) {
    // Arguments: whether something is dragged, how many files, and the phone. A count of zero
    // leaves the count out, and one file is singular.
    EXPECT_EQ(FilesTab::dropZoneText(false, 0, "Pixel"), "Drop files here to send to Pixel");
    EXPECT_EQ(FilesTab::dropZoneText(true, 0, "Pixel"), "Release to send to Pixel");
    EXPECT_EQ(FilesTab::dropZoneText(true, 1, "Pixel"), "Release to send 1 file to Pixel");

    PopoverViews popover({phone("key-a", 1, "Pixel")});
    auto tab = popover.make<FilesTab>();
    auto& zone = static_cast<QAbstractButton&>(*tab->topArea());
    EXPECT_EQ(zone.toolTip(), "Click to choose files");
    // A drag over the tray icon reaches the zone through the model: a count of 2 names the files,
    // 0 says only release, and nullopt brings back the idle prompt.
    popover.model->externalDragCount = 2;
    settle();
    EXPECT_EQ(zone.text(), "Release to send 2 files to Pixel");
    popover.model->externalDragCount = 0;
    settle();
    EXPECT_EQ(zone.text(), "Release to send to Pixel");
    popover.model->externalDragCount = std::nullopt;
    settle();
    EXPECT_EQ(zone.text(), "Drop files here to send to Pixel");

    // With no paired phone the prompt says "your phone".
    PopoverViews unpaired;
    auto lonely = unpaired.make<FilesTab>();
    EXPECT_EQ(static_cast<QAbstractButton&>(*lonely->topArea()).text(), "Drop files here to send to your phone");

    // A click runs the picker; a drop of a folder sends nothing.
    const fs::path file = testing::touch(popover.home.home.home() / "a.txt");
    // The fake picker answers the click with this one file, which becomes one job.
    popover.picker.answer = {file};
    zone.click();
    ASSERT_EQ(popover.sends.jobs.size(), 1U);
    EXPECT_EQ(popover.sends.jobs[0].files, std::vector<fs::path>{file});
    // A folder is dropped, and the job count stays at one.
    dropOn(zone, {popover.home.home.home()});
    EXPECT_EQ(popover.sends.jobs.size(), 1U);
}

// Only the four newest of five records show, newest first, and old.txt drops out. A record with a
// key shows the name saved for that key ("Work phone"), not the name it was recorded with. A
// record with neither key nor name says only Sent or Received. 1500 bytes show as 2 KB.
TEST(FilesTabUiTests, TheFourNewestRecentFilesAreListedWithTheirPhonesAndSizes) {
    PopoverViews popover({phone("key-a", 1, "Pixel")});
    popover.home.preferences->setDisplayName("Work phone", "key-a");
    auto tab = popover.make<FilesTab>();
    EXPECT_EQ(child<QLabel>(*tab, "emptyRecentFiles")->text(), "Files you send or receive show up here.");

    const auto entry = [](std::string name, FileLog::Direction direction, std::string peer,
                          std::optional<std::string> key) {
        return FileLog{.id = name,
                       .path = "/home/u/" + name,
                       .bytes = 1500,
                       .date = currentDate(),
                       .direction = direction,
                       .peerName = std::move(peer),
                       .peerPubkey = std::move(key)};
    };
    popover.state->recordFile(entry("old.txt", FileLog::Direction::sent, "Pixel", "key-a"));
    popover.state->recordFile(entry("c.txt", FileLog::Direction::received, "", std::nullopt));
    popover.state->recordFile(entry("b.txt", FileLog::Direction::sent, "", std::nullopt));
    popover.state->recordFile(entry("a.txt", FileLog::Direction::received, "Old name", "key-a"));
    popover.state->recordFile(entry("new.txt", FileLog::Direction::sent, "Pixel", "key-a"));
    // The rows appear only after tellRecordedFiles and a settle.
    popover.state->tellRecordedFiles();
    settle();
    const auto rows = tab->findChildren<HistoryRow*>();
    ASSERT_EQ(rows.size(), 4);
    QStringList lines;
    for (const HistoryRow* row : rows) lines << row->secondLine();
    EXPECT_EQ(lines,
              (QStringList{"To Work phone \u00B7 2 KB \u00B7 just now", "From Work phone \u00B7 2 KB \u00B7 just now",
                           "Sent \u00B7 2 KB \u00B7 just now", "Received \u00B7 2 KB \u00B7 just now"}));
    // The empty-list label is deleted, not hidden, since findChild no longer finds it.
    EXPECT_EQ(tab->findChild<QLabel*>("emptyRecentFiles"), nullptr);
}

// File names and peer names are cleaned for display: the override and isolate marks are removed
// and a newline becomes a space.
TEST(FilesTabUiTests, RecentFileNamesAreShownCleanedAsNotificationsShowThem) {
    PopoverViews popover({phone("key-a", 1, "Pixel")});
    auto tab = popover.make<FilesTab>();
    struct Case {
        std::string name;
        QString shown;
    };
    const std::vector<Case> cases = {
        {"invoice\u202Efdp.exe", "invoicefdp.exe"},
        {"holiday.jpg\n.desktop", "holiday.jpg .desktop"},
        {"\u2066notes\u2069.txt", "notes.txt"},
    };
    for (const Case& c : cases) {
        popover.state->recordFile({.id = c.name,
                                   .path = "/home/u/" + c.name,
                                   .bytes = 1,
                                   .date = currentDate(),
                                   .direction = FileLog::Direction::received,
                                   .peerName = "Pixel\u202E\n",
                                   .peerPubkey = std::nullopt});
    }
    popover.state->tellRecordedFiles();
    settle();
    const auto rows = tab->findChildren<HistoryRow*>();
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Rows are newest first, so the case recorded i-th is found counting from the end.
        const HistoryRow* row = rows[static_cast<qsizetype>(cases.size() - 1 - i)];  // newest first
        QStringList texts;
        for (const auto* label : row->findChildren<ostrel::ElidedLabel*>()) texts << label->text();
        EXPECT_TRUE(texts.contains(cases[i].shown)) << texts.join(" | ").toStdString();
        // The peer name recorded with an override and a newline shows as plain "Pixel".
        EXPECT_TRUE(row->secondLine().startsWith("From Pixel \u00B7")) << row->secondLine().toStdString();
    }
}

// A private session bus hosts a fake file manager, and the real opener talks to it over its own
// named connection, so the reveal goes through D-Bus end to end.
TEST(FilesTabUiTests, ShowInFinderRevealsThatFileInTheFileManager) {
    fernlatch::testing::PrivateSessionBus bus;
    fernlatch::testing::FakeFileManager fileManager(QString::fromStdString(bus.address()));
    platform::FreedesktopFileOpener opener(
        QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "files-tab-reveal"));
    PopoverViews popover({phone("key-a", 1, "Pixel")});
    const fs::path file = testing::touch(popover.home.home.home() / "Holiday photo.jpg");
    popover.state->recordFile({.id = "1",
                               .path = file,
                               .bytes = 1,
                               .date = currentDate(),
                               .direction = FileLog::Direction::received,
                               .peerName = "Pixel",
                               .peerPubkey = "key-a"});
    // The tab is given this opener in place of the popover's fake one.
    FilesTab tab(popover.environment(&opener));
    tab.setAttribute(Qt::WA_DontShowOnScreen);
    tab.show();
    settle();

    const auto rows = tab.findChildren<HistoryRow*>();
    ASSERT_EQ(rows.size(), 1);
    QAbstractButton* reveal = nullptr;
    for (QAbstractButton* button : rows[0]->findChildren<QAbstractButton*>()) {
        // The button is found by its accessible name, which includes the file's name.
        if (button->accessibleName() == "Show in Folder: Holiday photo.jpg") reveal = button;
    }
    ASSERT_NE(reveal, nullptr);
    reveal->click();
    // The D-Bus call is asynchronous, so the test waits until one reveal request arrives.
    ASSERT_TRUE(fileManager.waitForShowItems(1));
    EXPECT_EQ(fileManager.shownItems()[0].uris,
              QStringList{QString::fromStdString("file://" + file.parent_path().string() + "/Holiday%20photo.jpg")});
}

// Open Folder creates the receive folder with any missing parents before opening it. If it can't
// be created, nothing is opened and the notifier carries the error.
TEST(FilesTabUiTests, OpenFolderMakesTheReceiveFolderAndOpensIt) {
    PopoverViews popover({phone("key-a", 1, "Pixel")});
    const fs::path folder = popover.home.home.home() / "Downloads" / "FernLatch";
    popover.home.preferences->saveFolder = folder;
    auto tab = popover.make<FilesTab>();
    child<QAbstractButton>(*tab, "openFolder")->click();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(popover.opener.opened, std::vector<fs::path>{folder});

    // A folder that cannot be made is not handed to the file manager.
    const fs::path blocked = testing::touch(popover.home.home.home() / "file") / "FernLatch";
    popover.home.preferences->saveFolder = blocked;
    child<QAbstractButton>(*tab, "openFolder")->click();
    // The opener still holds only the first folder.
    EXPECT_EQ(popover.opener.opened.size(), 1U);
    EXPECT_EQ(popover.notifier.calls, std::vector<std::string>{"message Couldn't open the receive folder | " +
                                                               blocked.string() + ": Not a directory"})
        << "the user is told why nothing opened";
}

}  // namespace
}  // namespace fernlatch::menu
