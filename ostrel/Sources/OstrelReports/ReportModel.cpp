/*
 * Builds and drives one problem report for the report window. make() creates the model and
 * attaches the newest stored crash. The setters store a value and emit changed, while details(),
 * preview() and outgoingReport() rebuild their results from the Reports service on every call.
 * send() sets the sending state, builds the report on the calling thread and hands it, with a copy
 * of the sender, to the service's background runner. The outcome is posted back to the main queue,
 * where finishSending() deletes a stored crash that went out and sets the final state; the
 * captured shared pointer keeps the model alive until then.
 */
#include "OstrelReports/ReportModel.h"

#include <QString>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <string_view>
#include <utility>

#include "DesktopPlatform/MainQueue.h"
#include "OstrelReports/CrashDiagnostics.h"
#include "OstrelReports/IsoTime.h"
#include "OstrelReports/Reports.h"
#include "Platform/Paths.h"
#include "Platform/SecureFile.h"
#include "Platform/UserLocale.h"

namespace ostrel::reports {

namespace fs = std::filesystem;
using fernlatch::Bytes;
using fernlatch::platform::FileError;
using fernlatch::platform::SecureFile;

namespace {

// The model's own texts.
constexpr std::string_view tooLargeText = "That crash report is too large to send (over 512 KB).";
constexpr std::string_view pickerTitle = "Choose a Crash Report";
constexpr std::string_view noDetailsText = "No technical details.";
// Only this many of the last non-empty log lines are shown in the preview, while the count in its
// heading still covers every line.
constexpr std::size_t previewLogLines = 20;

// The crash handler's diagnostics are JSON; ".ips" is the form the report's upload names.
const std::vector<std::string> crashFilePatterns{"*.ips", "*.json"};

// "on " and the date as the user's locale writes it: relative where it can ("Today", "Yesterday"),
// else the medium date style, then the short time style.
std::string describe(CrashStore::Date date) {
    // The locale comes from the platform's time locale name, normalised by createCanonical into a
    // form ICU accepts.
    const icu::Locale locale = icu::Locale::createCanonical(fernlatch::platform::timeLocaleName().c_str());
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMediumRelative, icu::DateFormat::kShort, locale));
    // When ICU cannot build the formatter, the date falls back to ISO text, so the attachment
    // still gets a name.
    if (!format) return "on " + isoTimeText(date);
    UErrorCode status = U_ZERO_ERROR;
    format->setContext(UDISPCTX_CAPITALIZATION_FOR_STANDALONE, status);
    // UDate counts milliseconds since the Unix epoch as a double, and system_clock counts from the
    // same epoch, so only the unit has to change.
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch());
    icu::UnicodeString text;
    format->format(static_cast<UDate>(milliseconds.count()), text);
    std::string result = "on ";
    // toUTF8String appends to its argument, so the "on " already in result stays in front of the
    // date.
    text.toUTF8String(result);
    return result;
}

// White space and line breaks (Unicode's) trimmed from both ends.
std::string trimmed(const std::string& text) {
    // The text goes through QString so that QString's Unicode notion of white space decides what
    // is trimmed.
    return QString::fromStdString(text).trimmed().toStdString();
}

// The details as JSON text (indented or compact); nothing when there are none or they do not encode.
std::optional<std::string> encoded(const nlohmann::json& details, bool indented) {
    // An empty object gives nullopt, so the preview and the report leave the details out entirely
    // instead of showing {}.
    if (details.empty()) return std::nullopt;
    try {
        // dump(2) indents by two spaces for the preview, and dump(-1) gives one compact line for
        // the form field; dump throws for a string that is not valid UTF-8.
        return details.dump(indented ? 2 : -1);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // text that is not UTF-8
    }
}

// The crash report with the home folder in its paths written as "~"; as it is when there is no home.
Bytes withHomeAsTilde(const Bytes& content) {
    try {
        // homeDir throws PathError when no home folder can be found, and the bytes are then sent
        // unchanged.
        return CrashDiagnostics::withHomeAsTilde(content, fernlatch::platform::homeDir());
    } catch (const fernlatch::platform::PathError&) {
        return content;
    }
}

// Up to `limit` bytes and one more, so that a longer file is known to be too long; nothing when unreadable.
std::optional<Bytes> readUpTo(const fs::path& file, std::size_t limit) {
    try {
        // One byte over the limit is enough to tell: with a limit of 524,288, a result of 524,289
        // bytes shows the file is too long without reading it all, while exactly 524,288 still
        // fits.
        return SecureFile::readPrefix(file, limit + 1);
    } catch (const FileError&) {
        return std::nullopt;
    }
}

}  // namespace

std::shared_ptr<ReportModel> ReportModel::make(Reports& reports, FilePicker picker) {
    // The constructor is private and send() calls shared_from_this, so the model must be owned by
    // a shared_ptr from the start; new is used because make_shared cannot reach a private
    // constructor.
    std::shared_ptr<ReportModel> model(new ReportModel(reports, std::move(picker)));
    // The crash is attached before any caller sees the model, so the first preview already
    // includes it.
    model->attachNewestStoredCrash();
    return model;
}

ReportModel::ReportModel(Reports& reports, FilePicker picker)
    : reports_(reports), picker_(picker ? std::move(picker) : FilePicker(chooseCrashFile)) {}

void ReportModel::attachNewestStoredCrash() {
    const std::vector<CrashStore::Crash> stored = reports_.crashes().all();
    if (stored.empty()) return;
    // front() is taken as the newest crash.
    const CrashStore::Crash& newest = stored.front();
    std::optional<Bytes> content = readUpTo(newest.file, attachmentLimit);
    // A crash that cannot be read or is too large is simply not attached, and no failure state is
    // set.
    if (!content || content->size() > attachmentLimit) return;
    // A stored crash keeps its CrashStore entry so it can be deleted after it is sent or
    // dismissed.
    crash_ = CrashAttachment{describe(newest.date), withHomeAsTilde(*content), "crash.json", newest};
}

void ReportModel::setMessage(std::string message) {
    message_ = std::move(message);
    emit changed();
}

void ReportModel::setEmail(std::string email) {
    email_ = std::move(email);
    emit changed();
}

void ReportModel::setIncludeDetails(bool include) {
    includeDetails_ = include;
    emit changed();
}

void ReportModel::setShowDetails(bool show) {
    showDetails_ = show;
    emit changed();
}

void ReportModel::setState(State state) {
    state_ = std::move(state);
    emit changed();
}

const std::vector<std::string>& ReportModel::detailSteps() const {
    const Diary& diary = reports_.diary();
    // A stored crash happened in an earlier run, so that run's steps describe it; otherwise this
    // run's steps are used. The reference points into the diary.
    return crash_ && crash_->stored ? diary.previousSteps() : diary.steps();
}

nlohmann::json ReportModel::details() const {
    nlohmann::json details = nlohmann::json::object();
    // Each key is added only when it has content, so a run with no steps, no error and no settings
    // gives an empty object, which encoded() then drops.
    if (const auto& steps = detailSteps(); !steps.empty()) details["steps"] = steps;
    if (const auto& lastError = reports_.diary().lastError()) {
        details["lastError"] = {{"at", isoTimeText(lastError->at)}, {"text", lastError->text}};
    }
    // settingsSummary is an optional callback, and an unset one is skipped rather than called.
    if (reports_.settingsSummary) {
        if (auto settings = reports_.settingsSummary(); !settings.empty()) details["settings"] = std::move(settings);
    }
    return details;
}

std::string ReportModel::preview() const {
    const Config& config = reports_.config();
    std::string text = config.appName + " " + config.version + " (" + config.build + ")\n" + Config::osVersion() +
                       " \u00B7 " + Config::model();
    // With details off, the preview shows only the header and the fixed text, just as
    // outgoingReport() then sends no details, crash or log.
    if (!includeDetails_) return text + "\n\n" + std::string(noDetailsText);

    if (auto json = encoded(details(), true)) text += "\n\n" + *json;
    if (crash_) {
        // Size is counted in started kilobytes: 0 or 1,023 bytes give 1 KB, and 1,024 bytes give 2
        // KB.
        text += "\n\nCrash report: " + crash_->filename + ", " + std::to_string(crash_->data.size() / 1024 + 1) + " KB";
        for (const std::string& image : CrashDiagnostics::images(crash_->data)) text += "\n  " + image;
    }
    if (auto log = reports_.diary().errorLog()) {
        std::vector<std::string_view> lines;
        std::string_view rest = *log;
        // The log is split on '\n' without copying, and empty lines are dropped, so "a\n\nb\n"
        // gives two lines; when no newline is left, the rest is the last line.
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            const std::string_view line = rest.substr(0, end);
            if (!line.empty()) lines.push_back(line);
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        }
        text += "\n\nerrors.log (" + std::to_string(lines.size()) + " lines):";
        const std::size_t first = lines.size() > previewLogLines ? lines.size() - previewLogLines : 0;
        for (std::size_t i = first; i < lines.size(); ++i) text += "\n" + std::string(lines[i]);
    }
    return text;
}

bool ReportModel::sendsStoredCrash() const {
    // A stored crash counts as sent only when details are on, because only then does it go into
    // the report; with details off it stays in the store.
    return includeDetails_ && crash_ && crash_->stored;
}

OutgoingReport ReportModel::outgoingReport() const {
    const Config& config = reports_.config();
    OutgoingReport report;
    // These five fields are always present. kind is "crash" whenever any crash is attached, even
    // with details off, when the crash itself is not sent.
    report.fields = {{"version", config.version},
                     {"build", config.build},
                     {"os", Config::osVersion()},
                     {"model", Config::model()},
                     {"kind", crash_ ? "crash" : "problem"}};
    // The message and the e-mail are trimmed and left out when nothing remains, so input made only
    // of white space sends no field.
    if (std::string text = trimmed(message_); !text.empty()) report.fields["message"] = std::move(text);
    if (std::string address = trimmed(email_); !address.empty()) report.fields["email"] = std::move(address);
    if (!includeDetails_) return report;

    if (auto json = encoded(details(), false)) report.fields["details"] = std::move(*json);
    // The crash goes in the "crash" part under its upload name and the log in the "errors" part;
    // files keep this order, while fields follow the map's key order.
    if (crash_) report.files.push_back({"crash", crash_->filename, crash_->data});
    if (auto log = reports_.diary().errorLog()) {
        report.files.push_back({"errors", "errors.log", fernlatch::toBytes(*log)});
    }
    return report;
}

void ReportModel::attachCrashReport() {
    // The dialog opens in the crash store's folder and offers the .ips and .json patterns.
    const CrashFileRequest request{std::string(pickerTitle),
                                   "Crash reports for " + reports_.config().appName + " end in .ips.",
                                   crashFilePatterns, reports_.crashes().folder()};
    const std::optional<fs::path> file = picker_(request);
    // Cancelling changes nothing and emits nothing; an unreadable file below is ignored in the
    // same way.
    if (!file) return;
    std::optional<Bytes> content = readUpTo(*file, attachmentLimit);
    if (!content) return;
    if (content->size() > attachmentLimit) {
        // setState emits changed for the refusal, and the current attachment is kept.
        setState(State::failed(std::string(tooLargeText)));
        return;
    }
    // A picked file shows its own name, uploads as crash.ips and has no stored entry, so it is
    // never deleted from disk.
    crash_ = CrashAttachment{file->filename().string(), withHomeAsTilde(*content), "crash.ips", std::nullopt};
    // crash_ is assigned directly rather than through a setter, so changed has to be emitted here.
    emit changed();
}

void ReportModel::dismissCrash() {
    // Only a stored crash is deleted, and it is deleted at once, whether or not the report is ever
    // sent.
    if (crash_ && crash_->stored) reports_.crashes().remove(*crash_->stored);
    crash_.reset();
    emit changed();
}

void ReportModel::send() {
    setState(State::sending());
    // Which crash to delete is decided now, from the attachment and the details switch as they are
    // at send time, so later edits to the model do not change it.
    std::optional<CrashStore::Crash> sentCrash = sendsStoredCrash() ? crash_->stored : std::nullopt;
    reports_.runInBackground(
        [self = shared_from_this(), sender = reports_.sender(), report = outgoingReport(), sentCrash]() mutable {
            State outcome;
            try {
                outcome = State::sent(sender.send(report));
            } catch (const ReportSendError& error) {
                // offline means the report went into the queue, so it maps to waiting; every other
                // send error maps to failed with its text.
                outcome =
                    error.errorCase() == ReportSendErrorCase::offline ? State::waiting() : State::failed(error.what());
            }
            // The model goes back to the main thread with the outcome, so it is never released here.
            fernlatch::platform::MainQueue::post(
                [self = std::move(self), sentCrash, outcome] { self->finishSending(sentCrash, outcome); });
        });
}

void ReportModel::finishSending(std::optional<CrashStore::Crash> sentCrash, State outcome) {
    // The crash is deleted on sent and on waiting, because the queued report already holds its
    // bytes; on failed it stays in the store.
    if (sentCrash && outcome.is != State::Case::failed) reports_.crashes().remove(*sentCrash);
    setState(std::move(outcome));
}

}  // namespace ostrel::reports
