/*
 * Implements the Reports service. shared() builds one never-deleted instance from the host's
 * configuration on first call. The constructor places the diary and the crash store under the
 * service folder. start() begins the diary run, the crash watch and the resend of queued reports.
 * The static note/error/warning calls only post a closure to the main thread, which then writes to
 * shared()'s diary. The window controller is made lazily on the first show.
 */
#include "OstrelReports/Reports.h"

#include <QCoreApplication>

#include <utility>

#include "DesktopPlatform/MainQueue.h"
#include "OstrelReports/CrashDiagnostics.h"
#include "OstrelReports/ReportModel.h"
#include "OstrelReports/ReportWindowController.h"

namespace ostrel::reports {

namespace fs = std::filesystem;

namespace {

// Runs `use` with the shared service on the main thread, later; never throws.
void postToShared(std::function<void(Reports&)> use) noexcept {
    // Catches failures of posting itself. An exception leaving this noexcept function would call
    // std::terminate.
    try {
        // With no application there is no event loop to run the post, so the text is dropped.
        if (QCoreApplication::instance() == nullptr) return;
        fernlatch::platform::MainQueue::post([use = std::move(use)] {
            try {
                use(Reports::shared());
            } catch (...) {
                // The diary skips what it cannot do; nothing may escape into the event loop.
            }
        });
    } catch (...) {
    }
}

}  // namespace

Reports& Reports::shared() {
    // The function-local static is initialised once, even under concurrent first calls. The
    // pointer is never deleted, so the service outlives the destruction of other statics.
    static Reports* const instance = [] {
        Config config = Config::fromHost();
        const fs::path folder = Config::folder();
        auto diagnostics = std::make_unique<CrashDiagnostics>(folder / "diagnostics", config);
        return new Reports(std::move(config), folder, std::move(diagnostics));
    }();
    return *instance;
}

Reports::Reports(Config config, fs::path folder, std::unique_ptr<DiagnosticSource> diagnostics)
    : config_(std::move(config)), folder_(std::move(folder)), diagnostics_(std::move(diagnostics)), diary_(folder_),
      crashes_(folder_ / "crashes", *diagnostics_) {}

Reports::~Reports() = default;

void Reports::start() {
    diary_.startRun();
    crashes_.start([this](std::chrono::system_clock::time_point newest) {
        // onCrashFound is read when the store calls back, not when start() runs, so an empty hook
        // just skips the call.
        if (onCrashFound) onCrashFound(newest);
    });
    // The sender is captured by value: a copy of the configuration and the outbox path, so the
    // background work reads none of this service's members.
    runInBackground([sender = sender()] { sender.sendWaiting(); });
}

void Reports::showWindow() {
    show(ReportModel::make(*this));
}

void Reports::showReceiptPreview(const std::string& reference) {
    auto model = ReportModel::make(*this);
    // The state is set before the view exists, so the window opens directly on the receipt and not
    // on the form.
    model->setState(ReportModel::State::sent(reference));
    show(std::move(model));
}

void Reports::show(std::shared_ptr<ReportModel> model) {
    if (!window_) window_ = std::make_unique<ReportWindowController>();
    window_->show(std::move(model));
}

void Reports::runInBackground(std::function<void()> work) {
    background_.post(std::move(work));
}

void Reports::note(std::string text) noexcept {
    postToShared([text = std::move(text)](Reports& reports) { reports.diary().note(text); });
}

void Reports::error(std::string text) noexcept {
    postToShared([text = std::move(text)](Reports& reports) { reports.diary().log(Diary::Level::error, text, true); });
}

void Reports::warning(std::string text) noexcept {
    postToShared(
        [text = std::move(text)](Reports& reports) { reports.diary().log(Diary::Level::warning, text, false); });
}

ReportSender Reports::sender() const {
    // Each call makes a new uploader; none is kept by the service.
    return ReportSender(config_, folder_ / "outbox");
}

}  // namespace ostrel::reports
