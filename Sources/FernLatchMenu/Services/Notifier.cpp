/*
 * Turns the program's events into desktop notifications through the NotificationCenter and answers
 * the user's clicks on them. Each kind gets an identifier with its own prefix, and handle() routes
 * an answer by that prefix: to the Clips callback, the report window, a stored retry or a group's
 * files. Received files that arrive within groupWindow of the last one from the same phone join
 * one group, which is shown under one identifier and updated through groupNews_. replace() reuses
 * an identifier so that a later notification takes the place of the earlier one, and stays silent
 * inside groupWindow.
 */
#include "FernLatchMenu/Services/Notifier.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "DesktopPlatform/OpenPolicy.h"
#include "FernLatchMenu/Models/DesktopWords.h"
#include "FernLatchMenu/Models/FileSize.h"
#include "FernLatchMenu/Models/ProductTexts.h"
#include "FernLatchMenu/Services/ShownText.h"
#include "Platform/MimeTypes.h"
#include "Platform/UnicodeText.h"
#include "Platform/Uuid.h"

namespace fernlatch::menu {

namespace fs = std::filesystem;
using platform::NotificationAction;
using platform::NotificationContent;

namespace {

// The identifiers' prefixes tell the kinds apart when the user answers.
constexpr char messagePrefix[] = "fernlatch.msg.";
constexpr char textPrefix[] = "fernlatch.text.";
constexpr char failedPrefix[] = "fernlatch.failed.";
constexpr char filesPrefix[] = "fernlatch.files.";
constexpr char summaryPrefix[] = "fernlatch.share.";
// A fixed identifier, so a later crash notice replaces an earlier one.
constexpr char crashIdentifier[] = "fernlatch.crashed";

// The desktop's kinds of notification, or ours where none fits.
constexpr char filesCategory[] = "transfer.complete";
constexpr char textCategory[] = "im.received";
constexpr char failedCategory[] = "transfer.error";
constexpr char crashCategory[] = "x-fernlatch.app.crashed";

// The id of a click on the notification body; it is offered with an empty label.
const QString defaultAction = QStringLiteral("default");
const QString openAction = QStringLiteral("open");
const QString retryAction = QStringLiteral("retry");

QString newIdentifier(const char* prefix) {
    // A fresh UUID on every call keeps each such notification separate, so none replaces another.
    return QString::fromLatin1(prefix) + QString::fromUtf8(platform::randomUuidString());
}

bool isLineBreak(char32_t c) {
    // LF, VT, FF, CR, NEL and the Unicode line and paragraph separators all end a line.
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// What a group of files is called for one of them: a name whose type is not known
// ("application/octet-stream") makes it "files".
std::string_view kindOf(const fs::path& file) {
    const std::string type = platform::mimeTypeForPath(file);
    return type.starts_with("image/") ? "photos" : type.starts_with("video/") ? "videos" : "files";
}

// What a group of files is called once `file` joins the group of `kind`.
std::string_view joinedKind(std::string_view kind, const fs::path& file) {
    if (kind == "files") return kind;  // a mixed group stays mixed, and its type need not be looked up
    // For example, a group of photos joined by a video becomes files, and stays files for every
    // file after it.
    return kindOf(file) == kind ? kind : "files";
}

// "3 photos from Pixel"; one file is named.
std::string groupTitle(std::size_t count, std::string_view kind, const std::string& firstName,
                       const std::string& peerName) {
    const std::string from = " from " + shownName(peerName);
    if (count == 1) return firstName + from;
    return std::to_string(count) + " " + std::string(kind) + from;
}

}  // namespace

Notifier::Notifier(platform::NotificationCenter& center, platform::FileOpener& opener, const Preferences& preferences,
                   ReportHooks reports, platform::Clock& clock)
    : center_(center), opener_(opener), preferences_(preferences), reports_(std::move(reports)), clock_(clock) {}

void Notifier::setUp() {
    // Until setUp() runs, answers from the center are not handled.
    connect(&center_, &platform::NotificationCenter::actionInvoked, this, &Notifier::handle);
}

void Notifier::setOnShowClips(std::function<void()> showClips) {
    onShowClips_ = std::move(showClips);
}

std::optional<platform::EventSound> Notifier::sound() const {
    // The playSound setting is read on each call, so a changed setting applies to the next
    // notification.
    if (!preferences_.playSound.value()) return std::nullopt;
    return platform::EventSound::message;
}

void Notifier::message(const std::string& title, const std::string& body) {
    // Plain messages never replace each other and carry no actions.
    center_.show(newIdentifier(messagePrefix),
                 {.title = QString::fromUtf8(title), .body = QString::fromUtf8(body), .sound = sound()});
}

void Notifier::shareSummary(const std::string& phones, const std::string& title, const std::string& body) {
    // Unlike message(), this goes through replace(), so the same batch reported again within
    // groupWindow is silent.
    replace(QString::fromLatin1(summaryPrefix) + QString::fromUtf8(phones),
            {.title = QString::fromUtf8(title), .body = QString::fromUtf8(body)});
}

void Notifier::replace(const QString& identifier, NotificationContent content) {
    const auto now = clock_.now();
    const auto previous = lastReplacedAt_.find(identifier);
    // Silent only when the same identifier was shown less than groupWindow ago. For example, if
    // the window is longer than one second, texts from one phone at 0 s and 1 s sound once.
    const bool quiet = previous != lastReplacedAt_.end() && now - previous->second < groupWindow;
    // Recorded even when silent, so a steady stream stays silent as long as every gap is shorter
    // than the window.
    lastReplacedAt_[identifier] = now;
    // Any sound the caller set in `content` is overwritten here.
    content.sound = quiet ? std::optional<platform::EventSound>() : sound();
    center_.show(identifier, content);
}

std::string Notifier::firstLine(const std::string& text) {
    const QString whole = QString::fromUtf8(platform::utf8Lossy(text));
    QString line;
    // Leading line breaks are skipped, and the first break after some text ends the line:
    // "\n\nHi\nthere" gives "Hi".
    for (const char32_t c : whole.toUcs4()) {
        if (isLineBreak(c)) {
            if (!line.isEmpty()) break;
        } else if (c != 0) {  // a NUL would end the body on its way to the notification server
            line += QString::fromUcs4(&c, 1);
        }
    }
    const std::string full = line.toStdString();
    // The cut is bounded by both characters and bytes, and the ellipsis is added only when
    // something was actually dropped.
    const std::string cut = platform::characterPrefix(full, firstLineLimit, firstLineByteLimit);
    return cut.size() < full.size() ? cut + "\u2026" : full;
}

void Notifier::textReceived(const std::string& text, const std::string& peerName, bool copied) {
    reports_.note("Received text");
    // The report note is written before this check, so it is kept even when notifications are off.
    if (!preferences_.notifyOnReceive.value()) return;
    const std::string name = shownName(peerName);
    const std::string title = (copied ? "Copied from " : "Text from ") + name;
    const std::string body =
        firstLine(text) + (copied ? "\nOn your clipboard. Press " + std::string(words::pasteKeys) + " to paste."
                                  : "\nSaved in Clips, where Copy puts it on your clipboard.");
    // One notification per phone, replaced by its next text: a phone that sends a flood of texts shows one.
    replace(QString::fromLatin1(textPrefix) + QString::fromUtf8(peerName),
            {.title = QString::fromUtf8(title),
             .body = QString::fromUtf8(body),
             .actions = {{defaultAction, QString()}},
             .category = QString::fromLatin1(textCategory)});
}

void Notifier::fileReceived(const fs::path& file, std::int64_t bytes, const std::string& peerName) {
    const auto now = clock_.now();
    // A file joins only when it comes from the same phone within groupWindow of the group's last
    // file; each file restarts the window.
    const bool joins = group_ && group_->peerName == peerName && now - group_->last < groupWindow;
    if (!joins) {
        // The group that ends is told as it ended.
        groupNews_.flush();
        reports_.note("Received a file");
        group_ = Group{.identifier = newIdentifier(filesPrefix),
                       .peerName = peerName,
                       .firstName = shownFileName(file.filename().string()),
                       .kind = kindOf(file)};
        groupFiles_.emplace_back(group_->identifier, std::vector<fs::path>());
        // Only the newest fileGroupLimit groups keep their paths; a click on an older group's
        // notification finds nothing in handleFiles().
        if (groupFiles_.size() > fileGroupLimit) groupFiles_.pop_front();
    } else {
        group_->kind = joinedKind(group_->kind, file);
    }
    // Paths, count and size are updated even when notifications are off, so a later click or a
    // joining file still sees them.
    groupFiles_.back().second.push_back(file);
    ++group_->count;
    group_->bytes += bytes;
    group_->last = now;
    if (!preferences_.notifyOnReceive.value()) return;
    if (joins) {
        groupNews_.changed();
    } else {
        groupNews_.tellNow();
    }
}

void Notifier::showGroup() {
    // Dereferenced without a check, so this must only run while a group exists.
    Group& group = *group_;
    // A burst sounds once, when it starts; its updates arrive quietly.
    const std::optional<platform::EventSound> sounding = std::exchange(group.shown, true) ? std::nullopt : sound();
    const std::size_t more = group.count - 1;
    const std::string body =
        group.firstName + (more == 0 ? " · " : " and " + std::to_string(more) + " more · ") + fileSizeText(group.bytes);
    center_.show(
        group.identifier,
        {.title = QString::fromUtf8(groupTitle(group.count, group.kind, group.firstName, group.peerName)),
         .body = QString::fromUtf8(body),
         .actions = {{defaultAction, QString()}, {openAction, QString::fromUtf8(texts::notificationOpenTitle)}},
         .category = QString::fromLatin1(filesCategory),
         .sound = sounding});
}

std::string Notifier::filesTitle(const std::vector<fs::path>& files, const std::string& peerName) {
    // An empty list gives a title with a count of 0 and the kind files.
    if (files.empty()) return groupTitle(0, "files", {}, peerName);
    std::string_view kind = kindOf(files.front());
    // The kind is folded over the list as the live group folds it, so this title matches the one
    // that was shown.
    for (auto file = std::next(files.begin()); file != files.end(); ++file) kind = joinedKind(kind, *file);
    return groupTitle(files.size(), kind, shownFileName(files.front().filename().string()), peerName);
}

void Notifier::sendFailed(const std::string& peerName, sendTexts::OutOfReach why, std::function<void()> retry) {
    reports_.error("A send to a paired phone failed");
    const QString identifier = newIdentifier(failedPrefix);
    NotificationContent content{.title = QString::fromUtf8(sendTexts::outOfReachTitle(why, shownName(peerName))),
                                .body = QString::fromUtf8(sendTexts::outOfReachBody(why)),
                                .sound = sound()};
    // Without a retry the notification has no actions and no category, and a click on it finds no
    // entry in handleRetry().
    if (retry) {
        content.actions = {{defaultAction, QString()}, {retryAction, QStringLiteral("Try Again")}};
        content.category = QString::fromLatin1(failedCategory);
        retries_[identifier] = std::move(retry);
        retryOrder_.push_back(identifier);
        // Past retryLimit the oldest retry is forgotten, and its notification's buttons then do
        // nothing.
        if (retryOrder_.size() > retryLimit) {
            retries_.erase(retryOrder_.front());
            retryOrder_.pop_front();
        }
    }
    center_.show(identifier, std::move(content));
}

void Notifier::crashFound() {
    center_.show(QString::fromLatin1(crashIdentifier),
                 {.title = QStringLiteral("FernLatch quit unexpectedly"),
                  .body = QStringLiteral("Click to tell us about it. Nothing is sent until you choose to."),
                  .actions = {{defaultAction, QString()}},
                  .category = QString::fromLatin1(crashCategory)});
}

void Notifier::handle(const QString& identifier, const QString& action) {
    // Identifiers with any other prefix, including message and share-summary ones, are ignored.
    if (identifier.startsWith(QLatin1String(filesPrefix))) {
        handleFiles(identifier, action);
    } else if (identifier.startsWith(QLatin1String(textPrefix))) {
        if (action == defaultAction && onShowClips_) onShowClips_();
    } else if (identifier == QLatin1String(crashIdentifier)) {
        if (action == defaultAction && reports_.showWindow) reports_.showWindow();
    } else if (identifier.startsWith(QLatin1String(failedPrefix))) {
        // A click on the body retries too, just as the Try Again button does.
        if (action == retryAction || action == defaultAction) handleRetry(identifier);
    }
}

void Notifier::handleFiles(const QString& identifier, const QString& action) {
    if (action != openAction && action != defaultAction) return;
    // Matches the identifier against the kept groups only.
    const auto group = std::ranges::find(groupFiles_, identifier, &decltype(groupFiles_)::value_type::first);
    if (group == groupFiles_.end()) return;
    std::vector<fs::path> existing;
    std::ranges::copy_if(group->second, std::back_inserter(existing), [](const fs::path& file) {
        std::error_code ignored;
        // symlink_status counts a dangling symlink as existing; a failed status reads as missing.
        return fs::exists(fs::symlink_status(file, ignored));
    });
    if (existing.empty()) return;
    // A click on the body, or more than openLimit files, reveals them all instead of opening each
    // one.
    if (action == defaultAction || existing.size() > openLimit) {
        opener_.reveal(existing);
        return;
    }
    std::vector<fs::path> toReveal;
    for (const fs::path& file : existing) {
        // Files that isSafeToOpen accepts are opened, and the rest are revealed together.
        if (platform::isSafeToOpen(file)) {
            opener_.open(file);
        } else {
            toReveal.push_back(file);
        }
    }
    if (!toReveal.empty()) opener_.reveal(toReveal);
}

void Notifier::handleRetry(const QString& identifier) {
    const auto entry = retries_.find(identifier);
    if (entry == retries_.end()) return;
    // Moved out and erased before the call, so each retry runs at most once and retry() may call
    // sendFailed() without touching a live entry.
    const std::function<void()> retry = std::move(entry->second);
    retries_.erase(entry);
    std::erase(retryOrder_, identifier);
    retry();
}

}  // namespace fernlatch::menu
