/*
 * Tests Notifier, which turns received files and texts, share summaries, failed sends, messages
 * and a crash notice into notifications on a NotificationCenter, lines in a diary through
 * callbacks, and open or reveal calls on an opener. The fixture wires in a center that records
 * every show and replays clicks as actionInvoked signals. It also wires in a recording opener, the
 * preferences of a temporary MenuHome, and a manual clock that the tests advance to cross the
 * grouping and pacing windows. Shows that share an identifier stand for one notification replaced
 * in place, so the tests compare identifiers to tell updates from new notifications.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "FernLatchMenu/Services/Notifier.h"
#include "FernLatchMenuTests/FalseWords.h"
#include "FernLatchMenuTests/MenuTesting.h"
#include "SupportMenu/RecordingOpener.h"
#include "SupportQt/ManualClock.h"

namespace fernlatch::menu {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::EventSound;
using platform::NotificationContent;

class RecordingCenter : public platform::NotificationCenter {
public:
    struct Shown {
        QString identifier;
        NotificationContent content;
    };

    void show(const QString& identifier, const NotificationContent& content) override {
        // Every call is kept, updates included, so shown.size() counts shows and not distinct
        // notifications.
        shown.push_back({identifier, content});
    }

    const Shown& last() const { return shown.back(); }
    std::string lastTitle() const { return last().content.title.toStdString(); }
    std::string lastBody() const { return last().content.body.toStdString(); }

    // Emits the signal that the notifier answers, as a press on a notification or one of its
    // buttons would.
    void click(const QString& identifier, const QString& action) { emit actionInvoked(identifier, action); }

    std::vector<Shown> shown;
};

class NotifierTests : public ::testing::Test {
protected:
    // Each diary callback prefixes its line with its kind, so tests can tell notes from errors.
    // showWindow stands in for opening the report window.
    NotifierTests()
        : notifier_(center_, opener_, *home_.preferences,
                    {.note = [this](std::string line) { diary_.push_back("note " + line); },
                     .error = [this](std::string line) { diary_.push_back("error " + line); },
                     .showWindow = [this] { diary_.push_back("report window"); }},
                    clock_) {
        notifier_.setUp();
    }

    // A file of `size` bytes in the receive folder, with `content` at its start.
    fs::path received(const std::string& name, const std::string& content = "x") const {
        // Creates a real file in the temporary home, so the opener is handed paths that exist,
        // with the given first bytes.
        const fs::path file = home_.home.home() / name;
        std::ofstream(file) << content;
        return file;
    }

    testing::MenuHome home_;
    RecordingCenter center_;
    testing::RecordingOpener opener_;
    fernlatch::testing::ManualClock clock_;
    std::vector<std::string> diary_;
    // Declared last so that the members it takes by reference are built first and destroyed after
    // it.
    Notifier notifier_;
};

TEST_F(NotifierTests, FilesFromOnePhoneWithinTwoSecondsOfTheLastOneShareOneNotification) {
    // The sizes add up to 4,234,567 bytes, which shows as 4.2 MB. The .jpeg and .PNG names count
    // as photos too, so the case of the extension does not matter.
    notifier_.fileReceived("/r/IMG_1.jpg", 1'500'000, "Pixel");
    clock_.advance(1s);
    notifier_.fileReceived("/r/IMG_2.jpeg", 1'500'000, "Pixel");
    EXPECT_EQ(center_.lastTitle(), "2 photos from Pixel");
    clock_.advance(1s);
    notifier_.fileReceived("/r/IMG_3.PNG", 1'234'567, "Pixel");

    ASSERT_EQ(center_.shown.size(), 3U);
    EXPECT_EQ(center_.shown[0].identifier, center_.shown[2].identifier);
    EXPECT_EQ(center_.shown[1].identifier, center_.shown[2].identifier);
    EXPECT_TRUE(center_.last().identifier.startsWith("fernlatch.files."));
    EXPECT_EQ(center_.shown[0].content.title.toStdString(), "IMG_1.jpg from Pixel");
    EXPECT_EQ(center_.shown[0].content.body.toStdString(), "IMG_1.jpg · 1.5 MB");
    EXPECT_EQ(center_.lastTitle(), "3 photos from Pixel");
    EXPECT_EQ(center_.lastBody(), "IMG_1.jpg and 2 more · 4.2 MB");
    EXPECT_EQ(center_.last().content.category, "transfer.complete");
    EXPECT_EQ(center_.shown[0].content.sound, EventSound::message);
    // Only the group's first show plays a sound.
    EXPECT_EQ(center_.last().content.sound, std::nullopt) << "an update of the group is quiet";
    ASSERT_EQ(center_.last().content.actions.size(), 2U);
    EXPECT_EQ(center_.last().content.actions[1].key, "open");
    EXPECT_EQ(center_.last().content.actions[1].label, "Open");
    EXPECT_EQ(diary_, std::vector<std::string>{"note Received a file"}) << "one line for the group";
}

TEST_F(NotifierTests, AnotherPhoneOrAPauseOfTwoSecondsStartsANewNotification) {
    // a and b come from different phones, so they start two groups. c comes 1999ms after b and
    // joins b's group. d comes exactly 2000ms after c, so a gap of the full window starts a new
    // group. e joins d's group, and 10 + 1000 bytes shows as 1 KB.
    notifier_.fileReceived("/r/a.mp4", 10, "Pixel");
    notifier_.fileReceived("/r/b.mov", 10, "Galaxy");
    clock_.advance(1999ms);
    notifier_.fileReceived("/r/c.mp4", 10, "Galaxy");
    clock_.advance(2000ms);
    notifier_.fileReceived("/r/d.mp4", 10, "Galaxy");
    clock_.advance(1s);
    notifier_.fileReceived("/r/e.mkv", 1000, "Galaxy");

    ASSERT_EQ(center_.shown.size(), 5U);
    EXPECT_NE(center_.shown[0].identifier, center_.shown[1].identifier);
    EXPECT_EQ(center_.shown[1].identifier, center_.shown[2].identifier);
    EXPECT_NE(center_.shown[2].identifier, center_.shown[3].identifier);
    EXPECT_EQ(center_.shown[3].identifier, center_.shown[4].identifier);
    EXPECT_EQ(center_.shown[2].content.title.toStdString(), "2 videos from Galaxy");
    EXPECT_EQ(center_.lastTitle(), "2 videos from Galaxy");
    EXPECT_EQ(center_.lastBody(), "d.mp4 and 1 more · 1 KB");
}

// A phone's burst of photos sounds once, however many come and however long it lasts; a burst from
// another phone, or after a pause, sounds again.
TEST_F(NotifierTests, ABurstOfFilesSoundsOnceForItsFirstFile) {
    // Counts the shows that carry any sound.
    const auto sounded = [&] {
        return std::count_if(center_.shown.begin(), center_.shown.end(),
                             [](const RecordingCenter::Shown& shown) { return shown.content.sound.has_value(); });
    };
    // Each file comes 1ms inside the window, so all 200 files stay in one group about 400s long.
    // Because they are that far apart, pacing lets every one of them show.
    for (int i = 0; i < 200; ++i) {
        notifier_.fileReceived("/r/IMG_" + std::to_string(i) + ".jpg", 3'000'000, "Pixel");
        clock_.advance(Notifier::groupWindow - 1ms);
    }
    ASSERT_EQ(center_.shown.size(), 200U);
    EXPECT_EQ(center_.lastTitle(), "200 photos from Pixel");
    EXPECT_EQ(sounded(), 1);
    EXPECT_EQ(center_.shown[0].content.sound, EventSound::message);

    notifier_.fileReceived("/r/scan.pdf", 10, "Galaxy");
    EXPECT_EQ(center_.last().content.sound, EventSound::message) << "another phone's burst";
    // A gap of exactly the window ends Galaxy's group, so the next file starts a new burst with
    // its own sound.
    clock_.advance(Notifier::groupWindow);
    notifier_.fileReceived("/r/IMG_200.jpg", 10, "Galaxy");
    EXPECT_EQ(center_.last().content.sound, EventSound::message) << "a burst after a pause";
    notifier_.fileReceived("/r/IMG_201.jpg", 10, "Galaxy");
    // The three sounds are Pixel's burst, Galaxy's first file and Galaxy's burst after the pause.
    EXPECT_EQ(sounded(), 3);
}

// However fast a phone's files come, its notification shows a few times a second, and its last show tells
// the whole burst, with the burst's one sound: once the files stop, or at once when another group starts.
TEST_F(NotifierTests, AFastBurstShowsAFewTimesASecondAndEndsWithItsTrueCountAndOneSound) {
    const auto photos = [&](int count) {
        for (int i = 0; i < count; ++i) {
            notifier_.fileReceived("/r/IMG_" + std::to_string(i) + ".jpg", 1000, "Pixel");
            clock_.advance(5ms);
        }
    };
    const auto sounded = [&] {
        return std::ranges::count_if(
            center_.shown, [](const RecordingCenter::Shown& shown) { return shown.content.sound.has_value(); });
    };
    // 400 files 5ms apart take two seconds, so at most one show per spacing, plus the first, may
    // reach the center.
    photos(400);  // two seconds
    EXPECT_LE(center_.shown.size(), 1 + std::chrono::milliseconds(2s) / PacedNews::spacing);
    // Waiting one spacing after the last file lets the pending show come out with the true count:
    // 400 files of 1000 bytes are 400 KB.
    clock_.advance(PacedNews::spacing);
    EXPECT_EQ(center_.lastTitle(), "400 photos from Pixel");
    EXPECT_EQ(center_.lastBody(), "IMG_0.jpg and 399 more · 400 KB");
    EXPECT_EQ(sounded(), 1);
    EXPECT_EQ(diary_, std::vector<std::string>{"note Received a file"});
    const std::size_t told = center_.shown.size();
    clock_.advance(Notifier::groupWindow);
    EXPECT_EQ(center_.shown.size(), told) << "nothing is shown again";

    // Pixel's new burst comes after a full window, so it is a new group. Galaxy's file then makes
    // the pending "3 photos" show at once, ahead of Galaxy's own show.
    photos(3);
    notifier_.fileReceived("/r/scan.pdf", 10, "Galaxy");
    ASSERT_EQ(center_.shown.size(), told + 3);
    EXPECT_EQ(center_.shown[told].content.title, "IMG_0.jpg from Pixel");
    EXPECT_EQ(center_.shown[told + 1].content.title, "3 photos from Pixel") << "the burst's end, before the next";
    EXPECT_EQ(center_.lastTitle(), "scan.pdf from Galaxy");
    // One sound for each of the three bursts: Pixel's first burst, Pixel's second burst and
    // Galaxy's file.
    EXPECT_EQ(sounded(), 3);
    clock_.advance(Notifier::groupWindow);
    EXPECT_EQ(center_.shown.size(), told + 3);
}

TEST_F(NotifierTests, AGroupIsCalledFilesUnlessEveryNameGivesAPictureOrEveryNameAVideo) {
    const std::vector<std::pair<std::vector<fs::path>, std::string>> cases = {
        {{"a.jpg", "b.png", "c.heic"}, "3 photos from Pixel"},
        {{"a.mp4", "b.webm"}, "2 videos from Pixel"},
        {{"a.jpg", "b.mp4"}, "2 files from Pixel"},
        {{"a.jpg", "b"}, "2 files from Pixel"},
        {{"a.jpg", "b.qqq"}, "2 files from Pixel"},
        {{"a.pdf", "b.txt"}, "2 files from Pixel"},
        {{"only.qqq"}, "only.qqq from Pixel"},
    };
    // A single file is titled by its own name whatever its extension. A missing or unknown
    // extension makes the group files.
    for (const auto& [files, title] : cases) EXPECT_EQ(Notifier::filesTitle(files, "Pixel"), title);
}

TEST_F(NotifierTests, NamesFromPhonesAreShownWithoutControlsOrDirectionMarks) {
    // The right-to-left override and the BEL leave nothing, the tab between the words ends as one
    // space, and the outer spaces are trimmed. The body keeps the markup exactly as it was sent.
    notifier_.fileReceived("/r/invoice\u202Efdp.exe", 10, "  My\u202E\tPhone\x07 ");
    EXPECT_EQ(center_.lastTitle(), "invoicefdp.exe from My Phone");
    EXPECT_EQ(center_.lastBody(), "invoicefdp.exe · 10 bytes");
    notifier_.textReceived("<b>bold</b> & more", "Pixel\u2067", false);
    EXPECT_EQ(center_.lastTitle(), "Text from Pixel");
    EXPECT_EQ(center_.lastBody(), "<b>bold</b> & more\nSaved in Clips, where Copy puts it on your clipboard.")
        << "the center escapes it for the server";
}

TEST_F(NotifierTests, AReceivedTextShowsItsFirstLineAndWhereItWent) {
    // Blank lines made of line feeds, a CR or U+2028 are skipped, but the line's own leading
    // spaces stay. clipboard set to true gives the Copied title and the Ctrl+V hint.
    notifier_.textReceived("\n\r\n\u2028  first line\nsecond", "Pixel", true);
    EXPECT_EQ(center_.lastTitle(), "Copied from Pixel");
    EXPECT_EQ(center_.lastBody(), "  first line\nOn your clipboard. Press Ctrl+V to paste.");
    EXPECT_TRUE(center_.last().identifier.startsWith("fernlatch.text."));
    EXPECT_EQ(center_.last().content.category, "im.received");
    EXPECT_EQ(diary_, std::vector<std::string>{"note Received text"});

    const std::string eighty(80, 'a');
    const std::string emoji = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    std::string eightyOneEmoji;
    for (int i = 0; i < 81; ++i) eightyOneEmoji += emoji;
    std::string eightyEmoji;
    for (int i = 0; i < 80; ++i) eightyEmoji += emoji;
    EXPECT_EQ(Notifier::firstLine(eighty), eighty);
    // The limit is 80 characters as shown: a family emoji of three people, joined by zero-width
    // joiners, counts as one. So 81 of them are cut to 80 plus an ellipsis, while exactly 80 a's
    // are kept whole.
    EXPECT_EQ(Notifier::firstLine(eighty + "b"), eighty + "\u2026");
    EXPECT_EQ(Notifier::firstLine(eightyOneEmoji + "\n"), eightyEmoji + "\u2026");
    // NEL ends a line, and a text made only of vertical tab, form feed and paragraph separator has
    // no line to show.
    EXPECT_EQ(Notifier::firstLine("a\u0085b"), "a");
    EXPECT_EQ(Notifier::firstLine("\v\f\u2029"), "");

    // NUL bytes are dropped. "\0\n\0x" gives "x" because its first line is empty once the NUL goes
    // and is skipped.
    notifier_.textReceived(std::string("before\0after\0", 13) + "\nnext", "Pixel", false);
    EXPECT_EQ(center_.lastBody(), "beforeafter\nSaved in Clips, where Copy puts it on your clipboard.");
    EXPECT_EQ(Notifier::firstLine(std::string("\0\n\0x", 4)), "x");
}

// A flood of texts from a phone, or of share summaries about the same phones, shows one notification
// each, sounding once, and a plain message beside them stays.
TEST_F(NotifierTests, AFloodOfTextsOrShareSummariesReplacesOneNotificationPerPhoneAndSoundsOnce) {
    struct Kind {
        std::string name;
        std::function<void(const std::string& phone, const std::string& what)> post;
        std::string lastBody;  // of the post of "later" to Pixel
    };
    // The text body adds the note about Clips, while a share summary's body is only the text that
    // was passed in.
    const std::vector<Kind> kinds = {
        {"texts",
         [&](const std::string& phone, const std::string& what) { notifier_.textReceived(what, phone, false); },
         "later\nSaved in Clips, where Copy puts it on your clipboard."},
        {"share summaries",
         [&](const std::string& phone, const std::string& what) { notifier_.shareSummary(phone, "Sent", what); },
         "later"},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        center_.shown.clear();
        // Waiting a full window ends the previous kind's groups, so this kind starts with fresh,
        // sounding groups.
        clock_.advance(Notifier::groupWindow);
        // 1500 posts 1ms apart all fall inside one window, so Pixel keeps one notification that is
        // replaced each time, with one sound.
        for (int i = 0; i < 1500; ++i) {
            kind.post("Pixel", "text " + std::to_string(i));
            clock_.advance(1ms);
        }
        kind.post("Work phone", "hello");
        notifier_.message("a", "b");
        std::set<QString> identifiers;
        int sounded = 0;
        for (const auto& shown : center_.shown) {
            identifiers.insert(shown.identifier);
            sounded += shown.content.sound ? 1 : 0;
        }
        EXPECT_EQ(identifiers.size(), 3u) << "one notification per phone, and the message";
        EXPECT_EQ(sounded, 3);

        clock_.advance(Notifier::groupWindow);
        kind.post("Pixel", "later");
        EXPECT_NE(center_.last().content.sound, std::nullopt) << "a post after a pause sounds again";
        // After the pause, Pixel's post sounds again but reuses the same notification.
        EXPECT_EQ(center_.last().identifier, center_.shown.front().identifier);
        EXPECT_EQ(center_.lastBody(), kind.lastBody);
    }
}

TEST_F(NotifierTests, EveryNotificationSpeaksTheDesktopsWords) {
    notifier_.fileReceived(received("IMG_1.jpg"), 1'500'000, "Pixel");
    notifier_.textReceived("first line", "Pixel", true);
    notifier_.textReceived("first line", "Pixel", false);
    notifier_.sendFailed("Pixel", sendTexts::OutOfReach::unreached, [] {});
    notifier_.crashFound();
    ASSERT_EQ(center_.shown.size(), 5u);
    // Each of the five shows has its title, body and every action label checked, and the
    // identifier names the failing show.
    for (const auto& [identifier, content] : center_.shown) {
        testing::expectNoFalseWords(content.title, identifier.toStdString());
        testing::expectNoFalseWords(content.body, identifier.toStdString());
        for (const auto& [action, label] : content.actions)
            testing::expectNoFalseWords(label, identifier.toStdString());
    }
}

TEST_F(NotifierTests, WithNotificationsForReceivingOffOnlyTheDiaryHearsOfReceivedThings) {
    // With receive notifications off, received texts and files still reach the diary. Messages and
    // failed sends are still shown.
    home_.preferences->notifyOnReceive = false;
    notifier_.textReceived("hello", "Pixel", true);
    notifier_.fileReceived("/r/a.jpg", 1, "Pixel");
    EXPECT_TRUE(center_.shown.empty());
    EXPECT_EQ(diary_, (std::vector<std::string>{"note Received text", "note Received a file"}));

    notifier_.message("FernLatch 2.1 is available", "Install it from Settings › Updates.");
    notifier_.sendFailed("Pixel", sendTexts::OutOfReach::unreached, {});
    ASSERT_EQ(center_.shown.size(), 2U);
    EXPECT_EQ(center_.shown[0].content.title, "FernLatch 2.1 is available");
    EXPECT_EQ(center_.shown[0].content.body, "Install it from Settings › Updates.");
    EXPECT_TRUE(center_.shown[0].identifier.startsWith("fernlatch.msg."));
    EXPECT_TRUE(center_.shown[0].content.actions.empty());
    EXPECT_EQ(center_.shown[0].content.category, "");
}

TEST_F(NotifierTests, WithSoundsOffEveryNotificationIsSilentAndTheCrashNoticeAlwaysIs) {
    // The crash notice is silent even while sounds are on.
    notifier_.crashFound();
    EXPECT_EQ(center_.last().identifier, "fernlatch.crashed");
    EXPECT_EQ(center_.lastTitle(), "FernLatch quit unexpectedly");
    EXPECT_EQ(center_.lastBody(), "Click to tell us about it. Nothing is sent until you choose to.");
    EXPECT_EQ(center_.last().content.sound, std::nullopt);

    home_.preferences->playSound = false;
    notifier_.message("a", "b");
    notifier_.textReceived("t", "Pixel", false);
    notifier_.fileReceived("/r/a.jpg", 1, "Pixel");
    notifier_.sendFailed("Pixel", sendTexts::OutOfReach::unreached, [] {});
    notifier_.shareSummary("Pixel", "Sent a.jpg to Pixel", "");
    // Starts at 1 to skip the crash notice. The six shows are the crash notice and the five posts
    // after it.
    for (std::size_t i = 1; i < center_.shown.size(); ++i) EXPECT_EQ(center_.shown[i].content.sound, std::nullopt);
    EXPECT_EQ(center_.shown.size(), 6U);

    notifier_.crashFound();
    EXPECT_EQ(center_.last().identifier, "fernlatch.crashed");
    // A default click on the crash notice reaches showWindow.
    center_.click("fernlatch.crashed", "default");
    EXPECT_EQ(diary_.back(), "report window");
}

// A phone never reached and one that stopped answering once reached read differently, both with Try Again.
TEST_F(NotifierTests, AFailedSendSaysWhetherThePhoneWasReached) {
    struct Case {
        sendTexts::OutOfReach why;
        const char* title;
        const char* body;
    };
    const Case cases[] = {
        {sendTexts::OutOfReach::unreached, "Couldn't reach Pixel",
         "Check that it's on the same Wi-Fi, then try again."},
        {sendTexts::OutOfReach::stoppedAnswering, "Pixel stopped answering",
         "Check that it's still on the same Wi-Fi, then try again."},
    };
    for (const Case& c : cases) {
        notifier_.sendFailed("Pixel", c.why, [] {});
        EXPECT_EQ(center_.lastTitle(), c.title);
        EXPECT_EQ(center_.lastBody(), c.body);
        ASSERT_EQ(center_.last().content.actions.size(), 2U);
        EXPECT_EQ(center_.last().content.actions[1].label, "Try Again");
    }
}

// Each Pixel failure registers a retry. Galaxy's empty retry gives it no buttons. Every failure
// writes the same error line, ten in all.
TEST_F(NotifierTests, OfNineFailedSendsTheLastEightCanBeRetriedOnceEach) {
    std::vector<int> runs(9, 0);
    for (int i = 0; i < 9; ++i)
        notifier_.sendFailed("Pixel", sendTexts::OutOfReach::unreached, [&runs, i] { ++runs[i]; });
    notifier_.sendFailed("Galaxy", sendTexts::OutOfReach::unreached, {});

    const auto& first = center_.shown[0];
    EXPECT_EQ(first.content.title, "Couldn't reach Pixel");
    EXPECT_EQ(first.content.body, "Check that it's on the same Wi-Fi, then try again.");
    EXPECT_EQ(first.content.category, "transfer.error");
    ASSERT_EQ(first.content.actions.size(), 2U);
    EXPECT_EQ(first.content.actions[1].key, "retry");
    EXPECT_EQ(first.content.actions[1].label, "Try Again");
    EXPECT_TRUE(center_.last().content.actions.empty()) << "no retry, no button";
    EXPECT_EQ(diary_, std::vector<std::string>(10, "error A send to a paired phone failed"));

    // Even-numbered failures are retried twice and odd-numbered ones are clicked once with default
    // and then retried. Each of the last eight runs exactly once, so default never retries, a
    // retry runs at most once and the first failure's retry never runs.
    for (int i = 0; i < 9; ++i) center_.click(center_.shown[i].identifier, i % 2 == 0 ? "retry" : "default");
    for (int i = 0; i < 9; ++i) center_.click(center_.shown[i].identifier, "retry");
    center_.click(center_.last().identifier, "default");
    EXPECT_EQ(runs, (std::vector<int>{0, 1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST_F(NotifierTests, OpenOpensWhatMayBeOpenedAndRevealsTheRestTogether) {
    const fs::path photo = received("photo.jpg", "\xFF\xD8\xFF");
    const fs::path script = received("run.sh", "#!/bin/sh\n");
    const fs::path page = received("page.html", "<html></html>");
    const fs::path launcher = received("app.desktop", "[Desktop Entry]\n");
    const fs::path gone = home_.home.home() / "gone.jpg";
    // gone.jpg does not exist, so it is joined to the group but never handed to the opener.
    for (const fs::path& file : {photo, script, page, launcher, gone}) notifier_.fileReceived(file, 1, "Pixel");
    const QString group = center_.last().identifier;

    center_.click(group, "open");
    // The photo is opened. The script, the page and the launcher are revealed together in one call
    // instead.
    EXPECT_EQ(opener_.calls, (std::vector<std::string>{"open photo.jpg", "reveal run.sh page.html app.desktop"}));
    opener_.calls.clear();
    center_.click(group, "default");
    // The default action reveals every file that exists, in the order received.
    EXPECT_EQ(opener_.calls, (std::vector<std::string>{"reveal photo.jpg run.sh page.html app.desktop"}));

    opener_.calls.clear();
    clock_.advance(5s);
    // After 5s this file starts its own group, and since the file is missing, clicking open or
    // default does nothing. An unknown action on the older group does nothing either.
    notifier_.fileReceived(gone, 1, "Pixel");
    center_.click(center_.last().identifier, "open");
    center_.click(center_.last().identifier, "default");
    center_.click(group, "other");
    EXPECT_TRUE(opener_.calls.empty());
}

TEST_F(NotifierTests, OpenOnMoreThanFiveFilesRevealsThemAllInOneCallInsteadOfOpeningEach) {
    struct Case {
        std::size_t files;
        std::size_t opens;
        std::size_t reveals;
    };
    // Up to five files are opened one by one. From six on, there is a single reveal call.
    for (const Case& c : {Case{5, 5, 0}, Case{6, 0, 1}, Case{200, 0, 1}}) {
        SCOPED_TRACE(c.files);
        clock_.advance(5s);  // a group of its own
        for (std::size_t i = 0; i < c.files; ++i) {
            notifier_.fileReceived(received("IMG_" + std::to_string(i) + ".jpg", "\xFF\xD8\xFF"), 1, "Pixel");
        }
        opener_.calls.clear();
        center_.click(center_.last().identifier, "open");
        const auto count = [&](std::string_view kind) {
            return static_cast<std::size_t>(
                std::ranges::count_if(opener_.calls, [&](const std::string& call) { return call.starts_with(kind); }));
        };
        EXPECT_EQ(count("open "), c.opens);
        EXPECT_EQ(count("reveal "), c.reveals);
        if (c.reveals == 1) {
            // The reveal call lists each file after a space, so the number of spaces equals the
            // number of files.
            EXPECT_EQ(std::ranges::count(opener_.calls.back(), ' '), static_cast<long>(c.files));
        }
    }
}

TEST_F(NotifierTests, AClickOnAReceivedTextShowsTheClips) {
    int shown = 0;
    notifier_.textReceived("t", "Pixel", false);
    // This click does nothing because no show-clips callback is set yet, so the count stays at 0.
    center_.click(center_.last().identifier, "default");  // nothing set yet
    notifier_.setOnShowClips([&] { ++shown; });
    center_.click(center_.last().identifier, "default");
    // The open action on a text does not show the clips, so only the default click counted.
    center_.click(center_.last().identifier, "open");
    EXPECT_EQ(shown, 1);
}

}  // namespace
}  // namespace fernlatch::menu
