// One problem report while the user writes, sends or has sent it: the logic behind the "Report a Problem"
// window.
//
//     auto model = ReportModel::make(Reports::shared());    // with the newest stored crash attached
//     QObject::connect(model.get(), &ReportModel::changed, view, [view] { view->refresh(); });
//     model->setMessage("It stopped receiving");
//     std::string shown = model->preview();                  // exactly what goes out, for the user
//     model->send();                                         // returns at once; state() follows the upload
//
// A crash report goes out with the home folder in its paths written as "~", so it does not carry the
// user's login name; the preview lists the program files of its call stack as they are sent.
//
// A new model attaches the newest stored crash when it is at most 524,288 bytes; its message starts empty,
// as the user's to write: what the program knows (the crash, the steps, the last error the user saw) goes
// in the technical details, never in the user's words. details(), preview() and
// outgoingReport() are built afresh from the service's diary, crash store, configuration and settings
// summary on every call. With technical details off, the report carries only the text fields (version,
// build, os, model, kind, and the trimmed message and e-mail when not empty).
//
// send() moves to `sending` and uploads on the service's background thread; the outcome comes back on
// the main thread as `sent` (with the endpoint's reference, possibly empty), `waiting` (queued while
// offline) or `failed` (the error's text). A stored crash that went out with the report, or into the queue, is then
// deleted from the crash store; one that was dismissed is deleted at once; a picked file is never touched.
// The upload holds the model, so a report whose window moved on still finishes and still deletes its crash.
//
// Every setter notifies `changed` after the value is stored, equal or not. Main thread only; make it with
// make() (the upload keeps it alive through shared ownership).
#pragma once

#include <QObject>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OstrelReports/CrashFileDialog.h"
#include "OstrelReports/CrashStore.h"
#include "OstrelReports/OutgoingReport.h"
#include "Platform/Bytes.h"

namespace ostrel::reports {

class Reports;

// The one crash report attached to a report.
struct CrashAttachment {
    // For a stored crash "on " and its date; for a picked file its last path component.
    std::string name;
    // What is uploaded: the file's content with the home folder in its paths written as "~".
    fernlatch::Bytes data;
    // The upload's file name: "crash.json" for a stored crash, "crash.ips" for a picked file.
    std::string filename;
    // The stored crash the bytes came from; absent for a picked file.
    std::optional<CrashStore::Crash> stored;
};

class ReportModel : public QObject, public std::enable_shared_from_this<ReportModel> {
    Q_OBJECT
public:
    struct State {
        enum class Case { sent, failed, editing, sending, waiting };

        Case is = Case::editing;
        // The reference of `sent` (possibly empty), the message of `failed`; empty otherwise.
        std::string text;

        static State sent(std::string ref) { return {Case::sent, std::move(ref)}; }
        static State failed(std::string message) { return {Case::failed, std::move(message)}; }
        static State editing() { return {}; }
        static State sending() { return {Case::sending, {}}; }
        static State waiting() { return {Case::waiting, {}}; }

        bool operator==(const State&) const = default;
    };

    // Asks the user for a crash report file (modally) and returns it, or nothing when they cancelled.
    using FilePicker = std::function<std::optional<std::filesystem::path>(const CrashFileRequest&)>;

    static constexpr std::size_t attachmentLimit = 524'288;

    // `picker` defaults to the file dialog of chooseCrashFile().
    static std::shared_ptr<ReportModel> make(Reports& reports, FilePicker picker = {});

    ReportModel(const ReportModel&) = delete;
    ReportModel& operator=(const ReportModel&) = delete;

    const std::string& message() const { return message_; }
    void setMessage(std::string message);
    const std::string& email() const { return email_; }
    void setEmail(std::string email);
    bool includeDetails() const { return includeDetails_; }
    void setIncludeDetails(bool include);
    bool showDetails() const { return showDetails_; }
    void setShowDetails(bool show);
    const State& state() const { return state_; }
    void setState(State state);
    const std::optional<CrashAttachment>& crash() const { return crash_; }

    Reports& reports() const { return reports_; }

    // "steps" (the previous run's for a stored crash, else this run's), "lastError" ({"at", "text"}) and
    // "settings", each only when it has something to say.
    nlohmann::json details() const;

    // The two header lines, then either "No technical details." or the details as indented JSON, the
    // crash report's file name and size in started kilobytes with the images of its call stack (one a
    // line, indented), and the last 20 lines of the error log.
    std::string preview() const;

    // The report send() would send now.
    OutgoingReport outgoingReport() const;

    // Asks the picker for a crash report and attaches it; a file over 524,288 bytes is refused with
    // `failed` and leaves the attachment as it was.
    void attachCrashReport();

    // Takes the attachment off the report; a stored crash is deleted from the crash store.
    void dismissCrash();

    // Starts the upload of outgoingReport() and returns at once.
    void send();

signals:
    void changed();

private:
    ReportModel(Reports& reports, FilePicker picker);

    void attachNewestStoredCrash();
    const std::vector<std::string>& detailSteps() const;
    bool sendsStoredCrash() const;
    void finishSending(std::optional<CrashStore::Crash> sentCrash, State outcome);

    Reports& reports_;
    FilePicker picker_;
    std::string message_;
    std::string email_;
    bool includeDetails_ = true;
    bool showDetails_ = false;
    State state_;
    std::optional<CrashAttachment> crash_;
};

}  // namespace ostrel::reports
