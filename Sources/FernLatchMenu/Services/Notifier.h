// The program's desktop notifications: what it tells the user outside its windows, and what the user
// chooses in a notification (open or reveal received files, show the clips, report a crash, send again).
//
//     FreedesktopNotificationCenter center(QDBusConnection::sessionBus());
//     FreedesktopFileOpener opener(QDBusConnection::sessionBus());
//     Notifier notifier(center, opener, preferences, {.note = &Reports::note, .error = &Reports::error,
//                                                    .showWindow = [&] { reports.showWindow(); }});
//     notifier.setUp();
//     notifier.fileReceived(file, bytes, "Pixel");   // "IMG_1.jpg from Pixel"
//     notifier.fileReceived(next, bytes, "Pixel");   // the same notification: "2 photos from Pixel"
//
// Files that one phone sends less than groupWindow after its previous one join that phone's notification,
// which is replaced in place ("3 photos from Pixel", "IMG_1.jpg and 2 more · 4.2 MB") without a sound of
// its own: a burst of files sounds once, for its first file. It shows at once for a group's first file and
// then at the pace of PacedNews, however fast the files come; the group as it stands when its last file came
// is always shown, PacedNews::spacing after the show before at the latest, or at once when another group
// starts. "Open" opens the
// group's files that may be opened directly (platform::isSafeToOpen) and reveals the others together, a
// click reveals them all; files that no longer exist are left out. A group of more than openLimit files
// is revealed whole by "Open" too: a phone's files never start more than openLimit applications. A received text names
// its first line, in the phone's one text notification, which its next text replaces (with the sound only after
// groupWindow without one); a share's summary replaces the last one about the same phones alike. A failed send may
// carry a retry: "Try Again" (or a click) runs it once; only the retries of the last retryLimit failures are kept. The
// crash notice always replaces the one shown and opens the report window when clicked.
//
// Received texts and files are announced only while Preferences::notifyOnReceive is on; every notification
// but the crash notice and the quiet replacements above plays the notification sound while
// Preferences::playSound is on. Received texts, each group of received files and failed sends also leave a
// line in the report diary. Phone and file names are shown
// as ShownText.h makes them; bodies reach the server escaped for markup (NotificationCenter).
//
// Main thread only; the center, the opener, the preferences and the clock must outlive the notifier.
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DesktopPlatform/Clock.h"
#include "DesktopPlatform/FileOpener.h"
#include "DesktopPlatform/NotificationCenter.h"
#include "FernLatchMenu/Models/Preferences.h"
#include "FernLatchMenu/Services/NotificationSink.h"
#include "FernLatchMenu/Services/PacedNews.h"

namespace fernlatch::menu {

class Notifier : public QObject, public NotificationSink {
public:
    // The report module's parts the notifier uses.
    struct ReportHooks {
        std::function<void(std::string)> note;   // a line in the breadcrumb diary
        std::function<void(std::string)> error;  // an error shown to the user, for the diary
        std::function<void()> showWindow;        // the "Report a Problem" window
    };

    static constexpr std::chrono::seconds groupWindow{2};
    static constexpr std::size_t retryLimit = 8;
    // The file groups whose files an "Open" still finds; older notifications are left without it.
    static constexpr std::size_t fileGroupLimit = 50;
    static constexpr std::size_t firstLineLimit = 80;
    // The most files one "Open" opens, each in its application; a larger group is revealed in one call.
    static constexpr std::size_t openLimit = 5;
    static constexpr std::size_t firstLineByteLimit = 2048;  // room for 80 emoji of several code points

    Notifier(platform::NotificationCenter& center, platform::FileOpener& opener, const Preferences& preferences,
             ReportHooks reports, platform::Clock& clock = platform::Clock::system());

    void setUp() override;
    void setOnShowClips(std::function<void()> showClips) override;

    void message(const std::string& title, const std::string& body) override;
    void shareSummary(const std::string& phones, const std::string& title, const std::string& body) override;
    void textReceived(const std::string& text, const std::string& peerName, bool copied) override;
    void fileReceived(const std::filesystem::path& file, std::int64_t bytes, const std::string& peerName) override;
    void sendFailed(const std::string& peerName, sendTexts::OutOfReach why, std::function<void()> retry) override;
    void crashFound() override;

    // "3 photos from Pixel", "2 videos from Pixel", "2 files from Pixel"; one file is named.
    static std::string filesTitle(const std::vector<std::filesystem::path>& files, const std::string& peerName);
    // The first line of `text` that is not empty, without NUL characters, cut to firstLineLimit characters
    // (firstLineByteLimit bytes) and "…".
    static std::string firstLine(const std::string& text);

private:
    // The newest group of received files; its files are the last entry of groupFiles_.
    struct Group {
        QString identifier;
        std::string peerName;
        std::string firstName;  // as shown
        std::string_view kind;  // what its files are: "photos", "videos" or "files"
        std::size_t count = 0;
        std::int64_t bytes = 0;
        platform::Clock::TimePoint last;  // when its latest file came
        bool shown = false;
    };

    std::optional<platform::EventSound> sound() const;
    // Shows the group as it stands now, with the sound only the first time.
    void showGroup();
    // Shows the notification that replaces the one shown under `identifier`, with the sound only when that
    // one was shown groupWindow ago or longer.
    void replace(const QString& identifier, platform::NotificationContent content);
    void handle(const QString& identifier, const QString& action);
    void handleFiles(const QString& identifier, const QString& action);
    void handleRetry(const QString& identifier);

    platform::NotificationCenter& center_;
    platform::FileOpener& opener_;
    const Preferences& preferences_;
    const ReportHooks reports_;
    platform::Clock& clock_;
    std::function<void()> onShowClips_;
    std::optional<Group> group_;
    PacedNews groupNews_{clock_, this, [this] { showGroup(); }};
    std::map<QString, platform::Clock::TimePoint> lastReplacedAt_;  // by identifier
    // The files of the latest groups by identifier, oldest first; the newest is group_'s.
    std::deque<std::pair<QString, std::vector<std::filesystem::path>>> groupFiles_;
    std::map<QString, std::function<void()>> retries_;
    std::deque<QString> retryOrder_;  // the keys of retries_, oldest first
};

}  // namespace fernlatch::menu
