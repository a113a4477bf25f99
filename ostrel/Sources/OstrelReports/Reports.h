// The front door of the report module: the host program hands over two hooks and starts the service once
// at launch, and records breadcrumbs, errors and warnings from anywhere.
//
//     auto& reports = ostrel::reports::Reports::shared();
//     reports.settingsSummary = [&state] { return settingsSummary(state); };
//     reports.onCrashFound = [&notifier](auto newest) { notifier.crashFound(); };
//     reports.start();                          // main thread, once, after the hooks are set
//
//     Reports::note("Sent a file");             // any thread, also before start()
//     Reports::error("Couldn't reach Pixel 8");  // an error the user was shown
//     Reports::warning("Retrying the wake");     // one the user was not shown
//
// The service owns the module's configuration, the breadcrumb diary, the crash store and the offline
// queue, all below one folder: the diary's files directly in it, stored crashes in "crashes", the crash
// handler's files in "diagnostics", queued reports in "outbox". start() begins a diary run (the previous
// run's steps and the last error are kept aside for a report), installs the crash handler, stores the
// crashes of earlier runs (calling onCrashFound once with the newest date when any was new), and resends
// the queued reports on the service's background thread, the one thread on which every upload runs, one
// after another. An incomplete configuration stops none of this; only sending
// then fails with "Reporting isn't set up in this build."
//
// showWindow() opens the "Report a Problem" window on a fresh ReportModel (a new report, prefilled again
// each time); showReceiptPreview() opens it on the receipt of a report sent with the given reference. The
// window is made on the first show and kept, centred again on every show.
//
// Nothing here throws to the caller, logs or shows anything of its own. The static calls return at once:
// each posts its text to the main thread (MainQueue), where it reaches shared()'s diary; without a Qt
// application they do nothing. Everything else belongs to the main thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OstrelReports/Config.h"
#include "OstrelReports/CrashStore.h"
#include "OstrelReports/DiagnosticSource.h"
#include "OstrelReports/Diary.h"
#include "OstrelReports/ReportSender.h"
#include "Platform/BackgroundWriter.h"

namespace ostrel::reports {

class ReportModel;
class ReportWindowController;

class Reports {
public:
    using SettingsSummary = std::function<std::map<std::string, std::string>()>;
    using CrashAction = std::function<void(std::chrono::system_clock::time_point newest)>;

    // The process's service, made on first use from Config::fromHost() and Config::folder(), with the
    // crash handler as its source of diagnostics; never destroyed.
    static Reports& shared();

    // A service over `folder`; shared() is one of these. Touches no file until start().
    Reports(Config config, std::filesystem::path folder, std::unique_ptr<DiagnosticSource> diagnostics);
    // Waits for the resends and uploads still running or waiting.
    ~Reports();

    Reports(const Reports&) = delete;
    Reports& operator=(const Reports&) = delete;

    // The host's settings as name/value pairs, for a report's technical details.
    SettingsSummary settingsSummary = [] { return std::map<std::string, std::string>(); };
    // Called on the main thread with the newest date of newly stored crashes; set it before start().
    CrashAction onCrashFound;

    void start();

    void showWindow();
    void showReceiptPreview(const std::string& reference);

    static void note(std::string text) noexcept;
    static void error(std::string text) noexcept;
    static void warning(std::string text) noexcept;

    const Config& config() const { return config_; }
    Diary& diary() { return diary_; }
    CrashStore& crashes() { return crashes_; }

    // An uploader with a copy of the configuration and this service's queue.
    ReportSender sender() const;

    // Runs `work` on the service's background thread, after the work handed over before it.
    void runInBackground(std::function<void()> work);

    // The report window's controller once a show made it, else null.
    ReportWindowController* window() const { return window_.get(); }

private:
    void show(std::shared_ptr<ReportModel> model);

    Config config_;
    std::filesystem::path folder_;
    std::unique_ptr<DiagnosticSource> diagnostics_;
    Diary diary_;
    CrashStore crashes_;
    std::unique_ptr<ReportWindowController> window_;
    fernlatch::platform::BackgroundWriter background_;  // finished first when the service goes
};

}  // namespace ostrel::reports
